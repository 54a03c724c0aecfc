// The commands that only read, on stores the user may read but not write, and on a mistyped
// path: they answer, write nothing, make nothing and leave nothing the store's owner cannot
// write or remove.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/lnp/run_lnp.h"

namespace {

namespace fs = std::filesystem;
using Testing::Environment;
using ::testing::HasSubstr;
using Testing::LnpResult;
using Testing::RunLnp;
using Testing::TemporaryStore;

// Two different non-root user ids that the child switches to: kOwner creates and owns each store,
// while kReader is a second user who may only read another user's store.
constexpr uid_t kOwner = 65534;
constexpr uid_t kReader = 65533;

// Each case runs every one of these commands, and each one must exit 0 on a store the running user
// cannot write; `list` is run again separately so its output can be checked.
const std::vector<std::vector<std::string>> kReadingCommands = {
    {"list", "--times"}, {"ids"}, {"get", "1"}, {"type", "1"}, {"permission"}, {"status"}, {"activations"},
};

// A missing or unreadable file gives an empty string, because the stream fails and the iterator
// range is empty.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs lnp as the user uid (the test runs as root), its output kept in files of the folder.
LnpResult RunAs(uid_t uid, const std::vector<std::string>& args, const Environment& environment,
                const fs::path& outputs) {
  std::vector<std::string> arguments{LNP_BINARY};
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::vector<std::string> variables = Testing::ChildEnvironment(environment);
  // argv and envp hold pointers into the strings of arguments and variables, so neither vector may
  // change after this point or the pointers given to execve would dangle.
  std::vector<char*> argv, envp;
  for (std::string& text : arguments) argv.push_back(text.data());
  argv.push_back(nullptr);
  for (std::string& text : variables) envp.push_back(text.data());
  envp.push_back(nullptr);
  const std::string out = (outputs / "out").string(), err = (outputs / "err").string();
  const pid_t child = ::fork();
  if (child == 0) {
    // The output files are opened while the child is still root, before it switches user, so they
    // can always be created and the parent, also root, reads them back.
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nullFd = ::open("/dev/null", O_RDONLY);
    // The order matters: supplementary groups and the gid must be dropped before setresuid,
    // because once the uid is dropped the process can no longer change them. A failed setup exits
    // with 126, which keeps it apart from 127 for a failed execve.
    if (outFd < 0 || errFd < 0 || nullFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0 || ::dup2(nullFd, 0) < 0 ||
        ::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  LnpResult result;
  // A child killed by a signal has no exit status and is reported as -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  return result;
}

class LnpReading : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switching to other users needs root, so the test is skipped otherwise; 0755 lets the other
    // users pass through the temporary folder.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run lnp as other users";
    fs::permissions(store.Folder(), fs::perms(0755));
    outputs = store.Folder() / "outputs";
    fs::create_directory(outputs);
  }

  Environment Variables(const fs::path& file) const {
    Environment variables = store.Variables();
    // Points lnp at the file of the case instead of the store's default file.
    variables["LNP_TOAST_STORE"] = file.string();
    return variables;
  }

  TemporaryStore store;
  fs::path outputs;
};

// Each reading command answers on a store it may read but not write, whoever owns it, and
// leaves every file beside the store its owner's, so that the owner schedules on as before.
TEST_F(LnpReading, CommandsAnswerOnAStoreTheyMayNotWriteAndLeaveItTheOwners) {
  const struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    mode_t fileMode;
    uid_t reader;
  } cases[] = {
      {"a read-only store file", 0755, kOwner, 0444, kOwner},
      {"a store in a read-only folder", 0555, kOwner, 0644, kOwner},
      {"another user's store in a shared sticky folder", 01777, 0, 0644, kReader},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder, so no case sees a store or leftover files from an earlier
    // one.
    const fs::path folder = store.Folder() / ("case" + std::to_string(++number));
    fs::create_directory(folder);
    // The owner must be able to create the store while running as itself; the case's own owner and
    // modes are applied only after the store exists.
    ASSERT_EQ(::chown(folder.c_str(), kOwner, kOwner), 0);
    const fs::path file = folder / "toasts.db";
    const fs::path records = outputs / "records.json";
    std::ofstream(records) << R"({"id": 1, "title": "Tea", "trigger": {"at": "2099-06-01T09:00:00Z"}})";
    fs::permissions(records, fs::perms(0644));
    fs::permissions(outputs, fs::perms(0777));
    const LnpResult made = RunAs(kOwner, {"schedule", records.string()}, Variables(file), outputs);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);

    for (const auto& command : kReadingCommands) {
      SCOPED_TRACE("lnp " + command.front());
      const LnpResult read = RunAs(c.reader, command, Variables(file), outputs);
      EXPECT_EQ(read.exitCode, 0) << read.err;
      EXPECT_THAT(read.err, ::testing::Not(HasSubstr("readonly")));
    }
    const LnpResult listed = RunAs(c.reader, {"list"}, Variables(file), outputs);
    EXPECT_THAT(listed.out, HasSubstr(R"("id": 1)"));

    // A journal, lock or other file created by a reader would belong to that reader, so every
    // entry must still belong to kOwner.
    for (const auto& entry : fs::directory_iterator(folder)) {
      struct stat info;
      ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, kOwner) << entry.path() << " belongs to another user";
    }
    // Adding 0200 gives the owner write access again, so that it can schedule on the same store;
    // 0644 restores the file's write bit.
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode | 0200), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const LnpResult again = RunAs(kOwner, {"schedule", records.string()}, Variables(file), outputs);
    EXPECT_EQ(again.exitCode, 0) << again.err;
  }
}

// A reading command on a path that names no store says so and makes nothing on the way.
TEST_F(LnpReading, MistypedStorePathIsAnErrorAndMakesNothing) {
  // Both parent folders are missing, so any creation of parent folders on the way would leave
  // "typo" behind.
  const fs::path typo = store.Folder() / "typo" / "deeper" / "toasts.db";
  for (const auto& command : kReadingCommands) {
    SCOPED_TRACE("lnp " + command.front());
    std::vector<std::string> args{"--store", typo.string()};
    args.insert(args.end(), command.begin(), command.end());
    // Runs as root through RunLnp, with the path given by --store on the command line.
    const LnpResult result = RunLnp(args, {}, store.Variables());
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("no toast store at " + typo.string()));
    EXPECT_FALSE(fs::exists(store.Folder() / "typo"));
  }
}

}  // namespace
