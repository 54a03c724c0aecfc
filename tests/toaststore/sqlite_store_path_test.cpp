#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/store_testing.h"
#include "support/toast_platform_fixture.h"
#include "toaststore/activation_queue.h"
#include "toaststore/sqlite_toast_store.h"

// A store stays on the file its path names: a file put in its place is opened instead, a deleted
// one fails every call and takes no write. A store opened to read writes nothing, makes nothing
// and leaves nothing beside the file that its owner could not write or remove.

namespace {

namespace fs = std::filesystem;
using namespace Lnp::Storage;
using ::testing::HasSubstr;
using Testing::Record;
using Testing::Tags;
using Testing::TempFolder;
using Testing::Utc;

using Texts = std::vector<std::string>;

constexpr std::string_view app = "App";

// The toasts waiting in the store at file, read by a store of its own.
Texts WaitingIn(const fs::path& file) {
  return Tags(SqliteToastStore(file, SqliteToastStore::OpenMode::ExistingOnly).Scheduled(app, Utc("2024-03-01T09:00")));
}

// A store file at file holding the waiting toast tag, closed again.
void MakeStore(const fs::path& file, const char* tag) {
  SqliteToastStore(file).AddScheduled(app, Record(tag, "2024-03-01T10:00"), Utc("2024-03-01T09:00"));
}

// A writer killed as it began to make a store leaves an SQLite file of one page and nothing in
// it: a reader takes it for an empty store, and the next writer makes it a store.
TEST(SqliteStorePath, AFileItsMakerDiedMakingReadsAsAnEmptyStore) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_GT(fs::file_size(file), 0u);
  EXPECT_EQ(WaitingIn(file), Texts{});
  MakeStore(file, "1");
  EXPECT_EQ(WaitingIn(file), Texts{"1"});
}

TEST(SqliteStorePath, OpensTheFilePutInPlaceOfItsOwn) {
  const auto now = Utc("2024-03-01T09:00");
  const struct Case {
    const char* name;
    std::function<void(SqliteToastStore&)> write;  // a write on the store open all along
  } cases[] = {
      {"a call", [&](SqliteToastStore& store) { store.AddScheduled(app, Record("added", "2024-03-01T10:00"), now); }},
      {"an operation",
       [&](SqliteToastStore& store) {
         store.BeginOperation();
         store.AddScheduled(app, Record("added", "2024-03-01T10:00"), now);
         store.EndOperation(true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto mode : {SqliteToastStore::OpenMode::CreateIfMissing, SqliteToastStore::OpenMode::ExistingOnly}) {
      TempFolder folder;
      const fs::path file = folder.File("toasts.db");
      MakeStore(file, "old");
      SqliteToastStore store(file, mode);
      EXPECT_EQ(Tags(store.Scheduled(app, now)), Texts{"old"});
      MakeStore(folder.File("copy.db"), "copied");
      fs::rename(folder.File("copy.db"), file);
      EXPECT_EQ(Tags(store.Scheduled(app, now)), Texts{"copied"});
      if (mode == SqliteToastStore::OpenMode::CreateIfMissing) {
        c.write(store);
        EXPECT_EQ(WaitingIn(file), (Texts{"copied", "added"}));
      }
    }
  }
}

// Once its file is gone, a store fails every call, whatever shares it, until a file is at the
// path again; then it works on that one.
TEST(SqliteStorePath, DeletedFileFailsEveryCallAndTakesNoWrite) {
  const auto now = Utc("2024-03-01T09:00");
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  auto store = std::make_shared<SqliteToastStore>(file);
  ActivationQueue queue(*store);
  store->AddScheduled(app, Record("old", "2024-03-01T10:00"), now);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  const std::function<void()> calls[] = {
      [&] { store->AddScheduled(app, Record("lost", "2024-03-01T10:00"), now); },
      [&] { store->Scheduled(app, now); },
      [&] { store->Setting(app); },
      [&] { store->BeginOperation(); },
      [&] { queue.Activations(app); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "a call on a deleted store went through";
    } catch (const Platform::PlatformError& error) {
      EXPECT_EQ(error.Code(), StoreNotFoundCode);
      EXPECT_THAT(error.what(), HasSubstr("the toast store " + file.string() + " was deleted"));
    }
  }
  EXPECT_FALSE(fs::exists(file));
  MakeStore(file, "new");
  store->AddScheduled(app, Record("added", "2024-03-01T10:00"), now);
  EXPECT_EQ(WaitingIn(file), (Texts{"new", "added"}));
  EXPECT_TRUE(queue.Activations(app).empty());
}

// Runs body in a child process as the user uid (the test runs as root); the child's exit status
// is its failures, each told on standard error.
int AsUser(uid_t uid, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      ::_exit(100);
    }
    int failures = 0;
    try {
      failures = body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "as user %u: %s\n", static_cast<unsigned>(uid), error.what());
      failures = 1;
    }
    ::_exit(failures);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// Reading never writes: whoever reads, wherever the store lies, the reader gets the toasts, and
// nothing beside the file belongs to the reader, so that the owner writes on as before.
TEST(SqliteStorePath, ReadingLeavesNothingTheOwnerCannotWrite) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to read as other users";
  }
  constexpr uid_t owner = 65534;
  constexpr uid_t reader = 65533;
  const struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    mode_t fileMode;
    uid_t by;
    bool ownerOpen;  // the owner's agent has the store open meanwhile (its log files are there)
  } cases[] = {
      {"the owner's read-only file", 0755, owner, 0444, owner, false},
      {"the owner's read-only folder", 0555, owner, 0644, owner, false},
      {"another user's store in a shared folder", 01777, 0, 0644, reader, false},
      {"another user's store in a read-only folder", 0755, owner, 0644, reader, false},
      {"another user's store in use, in a shared folder", 01777, 0, 0644, reader, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder top;
    fs::permissions(top.Path(), fs::perms(0755));
    const fs::path folder = top.File("shared");
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), owner, owner), 0);
    const fs::path file = folder / "toasts.db";
    const auto now = Utc("2024-03-01T09:00");
    ASSERT_EQ(AsUser(owner,
                     [&] {
                       MakeStore(file, "mine");
                       return ::chmod(file.c_str(), c.fileMode);
                     }),
              0);
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    // The owner's open store, as its agent keeps it: the log files are there, the owner's.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t agent = -1;
    if (c.ownerOpen) {
      agent = ::fork();
      if (agent == 0) {
        ::_exit(AsUser(owner, [&] {
          SqliteToastStore store(file);
          store.AddScheduled(app, Record("logged", "2024-03-01T10:00"), now);
          char byte = 1;
          (void)!::write(ready[1], &byte, 1);
          (void)!::read(done[0], &byte, 1);
          return 0;
        }));
      }
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    }
    const Texts expected = c.ownerOpen ? Texts{"mine", "logged"} : Texts{"mine"};
    EXPECT_EQ(AsUser(c.by,
                     [&] {
                       SqliteToastStore store(file, SqliteToastStore::OpenMode::ExistingOnly);
                       ActivationQueue queue(store);
                       int failures = Tags(store.Scheduled(app, now)) == expected ? 0 : 1;
                       failures += Tags(store.History(app, Utc("2024-03-01T11:00"))) == expected ? 0 : 1;
                       failures += store.Applications() == std::vector<std::string>{std::string(app)} ? 0 : 1;
                       failures += queue.Activations(app).empty() ? 0 : 1;
                       failures += store.Limits().maxScheduled > 0 ? 0 : 1;
                       return failures;
                     }),
              0);
    if (agent > 0) {
      char byte = 1;
      (void)!::write(done[1], &byte, 1);
      int status = 0;
      ::waitpid(agent, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    for (const auto& entry : fs::directory_iterator(folder)) {
      struct stat info;
      ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, owner) << entry.path() << " belongs to another user";
    }
    // The owner writes on as before, once the file may be written again.
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode | 0200), 0);
    EXPECT_EQ(AsUser(owner,
                     [&] {
                       ::chmod(file.c_str(), 0644);
                       SqliteToastStore(file).AddScheduled(app, Record("more", "2024-03-01T10:30"), now);
                       return 0;
                     }),
              0);
  }
}

}  // namespace
