// The installed tree as a user and an app developer meet it: each test installs the build into a
// fresh temporary prefix (cmake --install) and uses it from there: lnp without --component, the
// tree moved whole or lnp copied alone, apps built as C++17 through pkg-config and find_package,
// the systemd user unit, the autostart entry, the completion, the man page, the Node package (through
// NODE_PATH, npm install of the installed folder, and the npm tarball), uninstalling, and the
// Debian package.

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A text as one word for sh.
std::string Quote(const std::string& text) {
  // Wraps the text in single quotes, where sh expands nothing; each quote inside closes the
  // quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Quotes the native string of the path, so folders with spaces or quotes stay one word.
std::string Quote(const fs::path& path) { return Quote(path.string()); }

// exitCode stays -1 when popen fails or the command did not exit normally, for example when a
// signal ended it.
struct Outcome {
  int exitCode = -1;
  // Standard output and standard error together.
  std::string output;
};

// Runs a command line through sh, with LNP_COMPONENT, LNP_TOAST_STORE, LNP_NODE_ADDON, LNP_APP_ID
// and NODE_PATH removed from its environment, so that nothing of the developer's is used.
Outcome Shell(const std::string& command) {
  // The unset comes before the command, so a variable the command sets itself, such as
  // LNP_TOAST_STORE=... before a program, still reaches that program; exec 2>&1 sends the shell's
  // standard error into the pipe as well.
  const std::string line =
      "unset LNP_COMPONENT LNP_TOAST_STORE LNP_NODE_ADDON LNP_APP_ID NODE_PATH; exec 2>&1; " + command;
  Outcome outcome;
  // popen runs the line through /bin/sh -c and gives a stream of its standard output only, which
  // is why standard error was merged above.
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run: " << command;
    return outcome;
  }
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, read);
  const int status = ::pclose(pipe);
  // WIFEXITED and WEXITSTATUS decode the wait status that pclose returns; a status of 0 gives exit
  // code 0.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

bool Available(const std::string& program) {
  // command -v succeeds only when sh finds the name as a program, builtin or function; its output
  // is thrown away and only the exit code counts.
  return Shell("command -v " + Quote(program) + " >/dev/null").exitCode == 0;
}

std::string ReadFile(const fs::path& path) {
  // A missing file leaves the stream failed and gives an empty text, so the checks that follow
  // fail on content and not with an exception.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The line of an INI-style file that starts with key=, or "" when there is none.
std::string Line(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind with position 0 only looks for a match at the start, so this is a prefix test: for key
    // After, "After=x" matches but "WantedBy=After" and "Aftermath=x" do not. The first matching
    // line wins.
    if (line.rfind(key + "=", 0) == 0) return line;
  }
  return "";
}

// A folder of the test's own under TMPDIR, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    // mkdtemp needs a template ending in six X characters, which it replaces in place with a
    // unique suffix.
    std::string pattern = (fs::temp_directory_path() / "lnp-install-XXXXXX").string();
    // When mkdtemp fails the test is marked failed but goes on, and path_ then holds the template
    // with the X characters still in it.
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing inside the destructor; a folder that
    // cannot be removed is left behind without a report.
    fs::remove_all(path_, ignored);
  }
  // Copies are forbidden, so only one object ever removes the folder.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The node programs a JavaScript developer may run the package with: Debian's /usr/bin/node and,
// when it is another one, the node first on PATH.
std::vector<std::string> NodePrograms() {
  std::vector<std::string> programs;
  std::error_code ignored;
  // Debian's node comes first when it exists, so tests that use only the first program run with
  // it.
  if (fs::exists("/usr/bin/node")) programs.push_back("/usr/bin/node");
  const Outcome onPath = Shell("command -v node");
  if (onPath.exitCode == 0 && !onPath.output.empty()) {
    // command -v prints the path followed by a newline; only the first line is kept.
    const std::string found = onPath.output.substr(0, onPath.output.find('\n'));
    // fs::equivalent compares the files themselves, so a PATH entry that is a link to
    // /usr/bin/node is not added twice; on error it returns false and the found program is added.
    if (programs.empty() || !fs::equivalent(found, programs.front(), ignored)) programs.push_back(found);
  }
  return programs;
}

// Why the Node package cannot be tried here, or "" when it can.
std::string NodePackageMissing() {
  // The checks run from cheapest to dearest, and the first one that fails gives the reason for the
  // skip.
  if (!LNP_NODE_PACKAGE) return "the Node host is not built";
  if (NodePrograms().empty()) return "node is not installed";
  if (!Available("npm")) return "npm is not installed";
  return "";
}

// npm with a cache of the test's own, offline: a local package without dependencies needs no network.
std::string Npm(const fs::path& folder, const std::string& arguments) {
  // The cache lies inside the app folder, so it goes away with the temporary folder and a
  // developer's own npm cache is never read or written.
  return "cd " + Quote(folder) + " && npm_config_cache=" + Quote(folder / ".npm-cache") +
         " npm_config_update_notifier=false npm --offline --no-audit --no-fund --loglevel=error " + arguments;
}

// A fresh application folder, outside the project: its package.json names it tea-app, and app.js
// schedules a daily tea toast for two days and lists what is scheduled, as the example app does.
fs::path MakeApp(const fs::path& folder) {
  fs::create_directories(folder);
  // The name tea-app is what lnp.getApplicationId() prints in app.js and what LNP_APP_ID must name
  // when the installed lnp lists this app's toasts.
  std::ofstream(folder / "package.json") << R"({"name": "tea-app", "version": "1.0.0", "private": true})"
                                         << "\n";
  std::ofstream(folder / "app.js") << R"(const lnp = require('localnotificationproxy');
const { LocalNotificationProxy } = lnp.LocalNotificationProxy;
const { Options } = lnp.LocalNotificationProxy.LocalNotification;
const { Trigger, Every } = lnp.LocalNotificationProxy.LocalNotification.Toast;
const tea = new Options();
tea.id = 7;
tea.title = 'Tea';
const nine = new Every();
nine.hour = 9;
nine.minute = 0;
tea.trigger = new Trigger();
tea.trigger.every = nine;
tea.trigger.count = 2;
const proxy = new LocalNotificationProxy();
proxy.schedule([tea]);
for (const scheduled of proxy.scheduledNotifications()) {
  console.log(`${lnp.getApplicationId()} #${scheduled.id} ${scheduled.title}`);
}
)";
  // With trigger.count set to 2 the daily toast is scheduled twice under id 7, so the app prints
  // two identical lines.
  return folder;
}

// Runs the app in folder with node on the store file, with the environment given before it.
Outcome RunApp(const std::string& node, const fs::path& folder, const fs::path& store,
               const std::string& environment = "") {
  // When the build names a preload library it is loaded into node through LD_PRELOAD, with leak
  // detection turned off; an empty LNP_NODE_PRELOAD adds nothing.
  std::string preload = LNP_NODE_PRELOAD;
  if (!preload.empty()) preload = "LD_PRELOAD=" + Quote(preload) + " ASAN_OPTIONS=detect_leaks=0 ";
  // The store is given per run and the caller's environment comes before node, so NODE_PATH and
  // similar settings reach node alone.
  return Shell("cd " + Quote(folder) + " && LNP_TOAST_STORE=" + Quote(store) + " " + environment + " " + preload +
               Quote(node) + " app.js");
}

// What app.js prints when it scheduled through the component.
constexpr const char* AppScheduled = "tea-app #7 Tea\ntea-app #7 Tea\n";

// Each test gets its own prefix and store, so no test sees what another installed or scheduled.
class InstalledTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // cmake --install copies the already built tree into the prefix; nothing is built again.
    const Outcome install = Shell(Quote(std::string(LNP_CMAKE)) + " --install " + Quote(std::string(LNP_BUILD_DIR)) +
                                  " --prefix " + Quote(prefix));
    ASSERT_EQ(install.exitCode, 0) << install.output;
    // The store exists, as a user's does once anything scheduled: reading commands make none.
    ASSERT_EQ(Lnp("status --set-permission enabled").exitCode, 0);
  }

  // lnp from the prefix on the test's store.
  Outcome Lnp(const std::string& arguments) const {
    // The store is always named on the command line, so no test falls back on a default store.
    return Shell(Quote(prefix / "bin" / "lnp") + " --store " + Quote(store) + " " + arguments);
  }

  // Runs an app built against the prefix on the test's store and checks what it scheduled
  // through the component, as the installed lnp lists it.
  void ExpectConsumerSchedules(const fs::path& consumer) const {
    // The consumer prints the ids it finds, one per line, then the title of notification 7, which
    // gives the expected output for a store that held nothing else.
    const Outcome run = Shell("LNP_TOAST_STORE=" + Quote(store) + " " + Quote(consumer));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "7\nTea\n");
    // lnp prints the ids as indented JSON, here one array holding 7.
    EXPECT_EQ(Lnp("ids").output, "[\n  7\n]\n");
  }

  // folder is declared before prefix and store, and members are set up in that order, so
  // folder.Path() already exists when the two paths are built from it.
  TemporaryFolder folder;
  const fs::path prefix = folder.Path() / "prefix";
  const fs::path store = folder.Path() / "toasts.db";
};

TEST_F(InstalledTree, LnpFindsItsComponentWithoutBeingTold) {
  // The store made in SetUp holds no toasts yet.
  EXPECT_EQ(Lnp("ids").output, "[]\n");
  // The JSON of one toast is piped into lnp schedule on standard input; in 1 with unit hour keeps
  // it waiting while the test runs.
  const Outcome scheduled = Shell("echo '{\"id\": 3, \"trigger\": {\"in\": 1, \"unit\": \"hour\"}}' | " +
                                  Quote(prefix / "bin" / "lnp") + " --store " + Quote(store) + " schedule");
  EXPECT_EQ(scheduled.exitCode, 0) << scheduled.output;
  const Outcome ids = Lnp("ids");
  EXPECT_EQ(ids.exitCode, 0);
  EXPECT_EQ(ids.output, "[\n  3\n]\n");
}

TEST_F(InstalledTree, LnpKeepsWorkingAfterTheWholeTreeMoved) {
  const fs::path moved = folder.Path() / "elsewhere";
  // rename moves the prefix as a whole, so lnp can only find the component from paths relative to
  // where it now lies.
  fs::rename(prefix, moved);
  const Outcome ids = Shell(Quote(moved / "bin" / "lnp") + " --store " + Quote(store) + " ids");
  EXPECT_EQ(ids.exitCode, 0) << ids.output;
  EXPECT_EQ(ids.output, "[]\n");
}

TEST_F(InstalledTree, LnpCopiedAloneSaysWhereItLookedAndHowToPointElsewhere) {
  const fs::path alone = folder.Path() / "alone" / "bin";
  fs::create_directories(alone);
  fs::copy_file(prefix / "bin" / "lnp", alone / "lnp");
  // Only lnp itself is copied, so the two places it looks, next to bin in the installed layout and
  // in the build layout, both miss.
  const std::string lnp = Quote(alone / "lnp") + " --store " + Quote(store);

  const Outcome lost = Shell(lnp + " ids");
  EXPECT_EQ(lost.exitCode, 1);
  const fs::path root = folder.Path() / "alone";
  // The message names both paths it tried, each with the layout it stands for, counted from the
  // parent folder of bin, and ends with the two ways of naming the library and the code in
  // brackets.
  EXPECT_EQ(lost.output,
            "lnp: ids failed: cannot find the component library "
            "libLocalNotificationProxy.so; looked at " +
                (root / "lib/localnotificationproxy/libLocalNotificationProxy.so").string() + " (installed beside " +
                (alone / "lnp").string() + "), " + (root / "lib/libLocalNotificationProxy.so").string() +
                " (build tree beside " + (alone / "lnp").string() +
                "); name the library with --component PATH or the environment variable LNP_COMPONENT "
                "[ERROR_MOD_NOT_FOUND]\n");

  const fs::path component = prefix / "lib/localnotificationproxy/libLocalNotificationProxy.so";
  // The same copy works once --component or LNP_COMPONENT names the installed library.
  EXPECT_EQ(Shell(lnp + " --component " + Quote(component) + " ids").output, "[]\n");
  EXPECT_EQ(Shell("LNP_COMPONENT=" + Quote(component) + " " + lnp + " ids").output, "[]\n");
}

TEST_F(InstalledTree, ComponentWithoutItsRuntimeIsNamedInTheFailure) {
  // The component library stays but its runtime is gone, so loading the component fails in the
  // dynamic loader.
  fs::remove(prefix / "lib/localnotificationproxy/libLnpRuntime.so");
  const Outcome broken = Lnp("ids");
  EXPECT_EQ(broken.exitCode, 1);
  // The output carries the loader's own text about the missing runtime and, in parentheses, the
  // component that was being loaded.
  EXPECT_THAT(broken.output, HasSubstr("libLnpRuntime.so: cannot open shared object file"));
  EXPECT_THAT(
      broken.output,
      HasSubstr("(loading " + (prefix / "lib/localnotificationproxy/libLocalNotificationProxy.so").string() + ")"));
}

TEST_F(InstalledTree, PkgConfigConsumerBuildsAsCxx17AndSchedulesThroughTheComponent) {
  if (!Available("pkg-config")) GTEST_SKIP() << "pkg-config is not installed";
  const std::string pkgConfig =
      "PKG_CONFIG_PATH=" + Quote(prefix / "lib/pkgconfig") + " pkg-config localnotificationproxy ";
  const Outcome component = Shell(pkgConfig + "--variable=component");
  ASSERT_EQ(component.exitCode, 0) << component.output;
  // The last character, the newline pkg-config prints, is dropped; equivalent compares the files,
  // so a path that differs only in spelling still passes.
  EXPECT_TRUE(fs::equivalent(component.output.substr(0, component.output.size() - 1),
                             prefix / "lib/localnotificationproxy/libLocalNotificationProxy.so"));

  const fs::path consumer = folder.Path() / "consumer";
  // The macro is defined as a quoted C string: sh runs the $(...) call and leaves the escaped
  // quotes, so the compiler sees -DLNP_CONSUMER_COMPONENT="path" and the consumer gets the path as
  // a string literal.
  const Outcome build =
      Shell(Quote(std::string(LNP_CXX)) + " -std=c++17 -Wall -Wextra -Wpedantic -Werror " + LNP_CONSUMER_FLAGS +
            " -DLNP_CONSUMER_COMPONENT=\"\\\"$(" + pkgConfig + "--variable=component)\\\"\" " +
            Quote(std::string(LNP_CONSUMER_SOURCE) + "/consumer.cpp") + " $(" + pkgConfig + "--cflags --libs) -o " +
            Quote(consumer));
  ASSERT_EQ(build.exitCode, 0) << build.output;
  ExpectConsumerSchedules(consumer);
}

TEST_F(InstalledTree, FindPackageConsumerBuildsAsCxx17AndSchedulesThroughTheComponent) {
  const fs::path build = folder.Path() / "consumer-build";
  const std::string cmake = Quote(std::string(LNP_CMAKE));
  // The consumer folder is configured as a CMake project that finds the package through
  // CMAKE_PREFIX_PATH, with the same compiler and flags as the pkg-config build.
  const Outcome configure = Shell(
      cmake + " -S " + Quote(std::string(LNP_CONSUMER_SOURCE)) + " -B " + Quote(build) + " -G " +
      Quote(std::string(LNP_GENERATOR)) + " -DCMAKE_CXX_COMPILER=" + Quote(std::string(LNP_CXX)) +
      " -DCMAKE_PREFIX_PATH=" + Quote(prefix) + " -DLNP_CONSUMER_FLAGS=" + Quote(std::string(LNP_CONSUMER_FLAGS)));
  ASSERT_EQ(configure.exitCode, 0) << configure.output;
  const Outcome built = Shell(cmake + " --build " + Quote(build));
  ASSERT_EQ(built.exitCode, 0) << built.output;
  // The executable is taken to be named consumer in the build folder.
  ExpectConsumerSchedules(build / "consumer");
}

TEST_F(InstalledTree, UserUnitStartsTheInstalledLnpAndPassesSystemdVerify) {
  const fs::path unit = prefix / "share/systemd/user/lnp-watch.service";
  const std::string text = ReadFile(unit);
  // ExecStart names lnp by its full path in the prefix, so the unit needs no PATH to start it.
  EXPECT_EQ(Line(text, "ExecStart"), "ExecStart=" + (prefix / "bin/lnp").string() + " watch");
  EXPECT_EQ(Line(text, "Restart"), "Restart=on-failure");
  EXPECT_EQ(Line(text, "WantedBy"), "WantedBy=default.target");
  // It stops with the desktop session; SIGTERM, systemd's default, ends it cleanly.
  EXPECT_EQ(Line(text, "PartOf"), "PartOf=graphical-session.target");
  EXPECT_NE(Line(text, "After").find("graphical-session.target"), std::string::npos);
  // No KillSignal line means systemd uses its default, SIGTERM.
  EXPECT_EQ(text.find("KillSignal"), std::string::npos);

  // The text checks above run even when systemd-analyze is missing; only the verify step is
  // skipped.
  if (!Available("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  // A user manager's checks need a runtime folder; the unit's man page is looked up in the prefix.
  const fs::path runtime = folder.Path() / "runtime";
  fs::create_directories(runtime);
  // The runtime folder is made owner-only, as a user manager expects of XDG_RUNTIME_DIR.
  fs::permissions(runtime, fs::perms::owner_all);
  const Outcome verify = Shell("XDG_RUNTIME_DIR=" + Quote(runtime) + " MANPATH=" + Quote(prefix / "share/man") +
                               " systemd-analyze --user verify " + Quote(unit));
  EXPECT_EQ(verify.exitCode, 0) << verify.output;
  // Settings systemd cannot parse are only warned about.
  EXPECT_EQ(verify.output, "");
}

TEST_F(InstalledTree, AutostartEntryStartsTheInstalledLnpOutsideSystemdSessions) {
  // TryExec names lnp, so the desktop skips the entry when the installed lnp is gone.
  const std::string text = ReadFile(prefix / "share/localnotificationproxy/autostart/lnp-watch.desktop");
  EXPECT_EQ(Line(text, "Exec"), "Exec=" + (prefix / "bin/lnp").string() + " watch");
  EXPECT_EQ(Line(text, "TryExec"), "TryExec=" + (prefix / "bin/lnp").string());
  // Where systemd runs the session, lnp-watch.service is the way; the entry must not start a second agent.
  EXPECT_EQ(Line(text, "X-systemd-skip"), "X-systemd-skip=true");
  // Unlike the other tools, a missing desktop-file-validate does not skip the test; only the
  // validation is left out.
  if (Available("desktop-file-validate")) {
    const Outcome validate =
        Shell("desktop-file-validate " + Quote(prefix / "share/localnotificationproxy/autostart/lnp-watch.desktop"));
    EXPECT_EQ(validate.exitCode, 0) << validate.output;
  }
}

TEST_F(InstalledTree, BashCompletionOffersCommandsAndTheirOptions) {
  const struct {
    const char* words;  // the command line so far, the word being completed last
    const char* offered;
  } cases[] = {
      {"lnp ca", "cancel cancel-all"},
      {"lnp --store s.db li", "list"},
      {"lnp --", "--store --component --json --table --version --help"},
      {"lnp list --", "--scheduled --triggered --times --toasts --all-apps --json --table --help"},
      {"lnp watch --a", "--app --all-apps"},
      {"lnp status --set-permission ''", "enabled disabled"},
      {"lnp help st", "status"},
  };
  const fs::path script = prefix / "share/bash-completion/completions/lnp";
  for (const auto& c : cases) {
    // The inner Quote puts the script path into the bash command, the outer one makes the whole
    // bash program one word for sh; COMP_CWORD points at the last word, and the reply is printed
    // joined by spaces.
    const Outcome completed = Shell("bash -c " + Quote("source " + Quote(script) + "; COMP_WORDS=(" + c.words + ")" +
                                                       "; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _lnp; "
                                                       "echo \"${COMPREPLY[*]}\""));
    EXPECT_EQ(completed.output, std::string(c.offered) + "\n") << c.words;
  }
}

// After cancel, get, type and update the completion offers the ids of the store the command line
// names, as the lnp being completed lists them, each once.
TEST_F(InstalledTree, BashCompletionOffersTheIdsOfTheStore) {
  const fs::path lnp = prefix / "bin" / "lnp";
  // This local store shadows the fixture's, so the ids below come only from the two toasts
  // scheduled here.
  const fs::path store = folder.Path() / "completion.db";
  ASSERT_EQ(Shell("echo '[{\"id\": 12, \"trigger\": {\"in\": 1, \"unit\": \"day\"}}, "
                  "{\"id\": 7, \"trigger\": {\"every\": \"day\", \"count\": 2}}]' | " +
                  Quote(lnp) + " --store " + Quote(store) + " schedule >/dev/null")
                .exitCode,
            0);
  const fs::path script = prefix / "share/bash-completion/completions/lnp";
  const struct {
    std::string words;
    const char* offered;
  } cases[] = {
      {Quote(lnp) + " --store " + Quote(store) + " cancel ''", "12 7"},
      {Quote(lnp) + " --store=" + Quote(store) + " get 1", "12"},
      {Quote(lnp) + " --store " + Quote(store) + " type 7 ''", "12 7"},
      {Quote(lnp) + " --store " + Quote(folder.Path() / "none.db") + " cancel ''", ""},
  };
  for (const auto& c : cases) {
    const Outcome completed = Shell("bash -c " + Quote("source " + Quote(script) + "; COMP_WORDS=(" + c.words + ")" +
                                                       "; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _lnp; "
                                                       "echo \"${COMPREPLY[*]}\""));
    EXPECT_EQ(completed.output, std::string(c.offered) + "\n") << c.words;
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "none.db"));
}

TEST_F(InstalledTree, ZshCompletionIsTheCompletionOfLnp) {
  const fs::path folder = prefix / "share/zsh/vendor-completions";
  ASSERT_TRUE(fs::exists(folder / "_lnp"));
  if (!Available("zsh")) GTEST_SKIP() << "zsh is not installed";
  const Outcome registered =
      Shell("zsh -fc " + Quote("fpath=(" + Quote(folder) +
                               " $fpath); autoload -Uz compinit; compinit -u -D; print -r -- $_comps[lnp]"));
  EXPECT_EQ(registered.output, "_lnp\n");
  // zsh -n reads the completion file without running it, so a syntax error fails the test.
  EXPECT_EQ(Shell("zsh -n " + Quote(folder / "_lnp")).exitCode, 0);
}

// zsh offers the ids of the store the command line names after cancel, clear, get and type, as bash
// does: the line typed into an interactive zsh on a pseudo terminal (tests/install/zsh_complete.zsh).
TEST_F(InstalledTree, ZshCompletionOffersTheIdsOfTheStore) {
  if (!Available("zsh")) GTEST_SKIP() << "zsh is not installed";
  const fs::path lnp = prefix / "bin" / "lnp";
  const fs::path store = folder.Path() / "completion.db";
  ASSERT_EQ(Shell("echo '[{\"id\": 12, \"trigger\": {\"in\": 1, \"unit\": \"day\"}}, "
                  "{\"id\": 7, \"trigger\": {\"every\": \"day\", \"count\": 2}}]' | " +
                  Quote(lnp) + " --store " + Quote(store) + " schedule >/dev/null")
                .exitCode,
            0);
  const std::string driver = std::string(LNP_SOURCE_DIR) + "/tests/install/zsh_complete.zsh";
  const struct {
    std::string line;
    const char* offered;
  } cases[] = {
      {"lnp --store " + Quote(store) + " cancel ", "12\n7\n"},
      {"lnp --store=" + store.string() + " get 1", "12\n"},
      {"lnp --store " + Quote(store) + " type ", "12\n7\n"},
      {"lnp --store " + Quote(store) + " clear 7 ", "12\n7\n"},
      {"lnp --store " + Quote(folder.Path() / "none.db") + " cancel ", ""},
  };
  for (const auto& c : cases) {
    // The installed bin comes first on PATH because each line calls plain lnp; timeout ends a
    // driver that hangs after 60 seconds.
    const Outcome completed = Shell("PATH=" + Quote(prefix / "bin") + ":$PATH timeout 60 zsh -f " + Quote(driver) +
                                    " " + Quote(prefix / "share/zsh/vendor-completions") + " " + Quote(c.line));
    // zsh prints one offered id per line, so two ids give "12\n7\n" and the missing store gives
    // nothing.
    EXPECT_EQ(completed.output, c.offered) << c.line;
  }
  EXPECT_FALSE(fs::exists(folder.Path() / "none.db"));
}

TEST_F(InstalledTree, EveryInstalledHeaderCompilesAloneAsCxx17) {
  const fs::path include = prefix / "include/localnotificationproxy";
  std::vector<fs::path> headers;
  for (const auto& entry : fs::recursive_directory_iterator(include)) {
    if (entry.path().extension() == ".h") headers.push_back(entry.path());
  }
  ASSERT_FALSE(headers.empty());
  for (const fs::path& header : headers) {
    const Outcome compiled =
        Shell("echo '#include \"" + fs::relative(header, include).string() + "\"' | " + Quote(std::string(LNP_CXX)) +
              " -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -x c++ -I" + Quote(include) + " -");
    EXPECT_EQ(compiled.exitCode, 0) << header << "\n" << compiled.output;
  }
}

// Every command `lnp help` lists, and every option its help names, is in the man page and in both
// completions, so the documents cannot fall behind the command line.
TEST_F(InstalledTree, ManPageAndCompletionsKnowEveryCommandAndOption) {
  const std::string page = ReadFile(prefix / "share/man/man1/lnp.1");
  const std::string zsh = ReadFile(prefix / "share/zsh/vendor-completions/_lnp");
  const fs::path bash = prefix / "share/bash-completion/completions/lnp";
  // The reply is wrapped in spaces, so a check for " --store " matches a whole word and not part
  // of a longer option.
  const auto completed = [&](const std::string& words) {
    return Shell("bash -c " + Quote("source " + Quote(bash) + "; COMP_WORDS=(" + words + ")" +
                                    "; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _lnp; echo \" ${COMPREPLY[*]} \""))
        .output;
  };
  // The man page writes each "-" as "\-".
  const auto roff = [](const std::string& text) {
    std::string escaped;
    // For example, "set-permission" becomes "set\-permission".
    for (const char c : text) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    return escaped;
  };
  const auto options = [](const std::string& text) {
    std::vector<std::string> found;
    // An option counts only after the start of the text, white space, "[", "|" or ","; for
    // "[--store PATH]" the group captures store, and a hyphen inside a word starts nothing.
    const std::regex option(R"((?:^|[\s\[|,])--([a-z][a-z-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
      found.push_back((*it)[1]);
    }
    return found;
  };

  const Outcome overview = Shell(Quote(prefix / "bin" / "lnp") + " help");
  ASSERT_EQ(overview.exitCode, 0) << overview.output;
  // Only the part from this heading on is read, so options of single commands named earlier in the
  // help are not taken as global.
  const std::string global = overview.output.substr(overview.output.find("\nOptions, before the command"));
  for (const std::string& option : options(global)) {
    EXPECT_THAT(page, HasSubstr("\\-\\-" + roff(option))) << "--" << option;
    EXPECT_THAT(completed("lnp --"), HasSubstr(" --" + option + " ")) << "--" << option;
    EXPECT_THAT(zsh, HasSubstr("--" + option)) << "--" << option;
  }

  std::vector<std::string> commands;
  // A command is a lower-case word at the start of a line indented by two spaces and followed by a
  // space or a newline; the lookahead leaves that character out of the match.
  const std::regex listed(R"(\n  ([a-z][a-z-]*)(?= |\n))");
  for (auto it = std::sregex_iterator(overview.output.begin(), overview.output.end(), listed);
       it != std::sregex_iterator(); ++it) {
    commands.push_back((*it)[1]);
  }
  // At least 16 commands must be found, so a change to the help layout that the pattern no longer
  // matches fails here and not silently.
  ASSERT_GE(commands.size(), 16u) << overview.output;
  const std::string offered = completed("lnp ''");
  for (const std::string& command : commands) {
    // The command must open a .B, .BR or .BI line of the page; regex_replace doubles each
    // backslash of the roff form, so "cancel\-all" is matched as written.
    EXPECT_TRUE(std::regex_search(
        page, std::regex("\n\\.B[RI]? " + std::regex_replace(roff(command), std::regex(R"(\\)"), R"(\\)") + "[ \n]")))
        << command;
    EXPECT_THAT(offered, HasSubstr(" " + command + " ")) << command;
    // zsh lists each command quoted and followed by a colon, as in 'cancel:'.
    EXPECT_THAT(zsh, HasSubstr("'" + command + ":")) << command;
    const Outcome help = Shell(Quote(prefix / "bin" / "lnp") + " help " + command);
    ASSERT_EQ(help.exitCode, 0) << help.output;
    const std::string ownOptions = completed("lnp " + command + " --");
    for (const std::string& option : options(help.output)) {
      EXPECT_THAT(ownOptions, HasSubstr(" --" + option + " ")) << command << " --" << option;
      // For --help zsh must have a bracketed description right after the option; the page is not
      // checked for it under each command.
      EXPECT_THAT(zsh, HasSubstr("--" + option + (option == "help" ? "[" : ""))) << command << " --" << option;
      if (option != "help") {
        EXPECT_THAT(page, HasSubstr("\\-\\-" + roff(option))) << command << " --" << option;
      }
    }
  }
}

TEST_F(InstalledTree, ManPageRendersWithoutWarnings) {
  const fs::path page = prefix / "share/man/man1/lnp.1";
  ASSERT_TRUE(fs::exists(page));
  if (!Available("groff")) GTEST_SKIP() << "groff is not installed";
  // -ww turns on every warning and -z throws the rendered page away, so anything printed is a
  // warning.
  const Outcome rendered = Shell("groff -man -ww -z " + Quote(page));
  EXPECT_EQ(rendered.exitCode, 0);
  EXPECT_EQ(rendered.output, "");
}

TEST_F(InstalledTree, UninstallRemovesEverythingTheInstallPutThere) {
  if (!Available("make")) GTEST_SKIP() << "make is not installed";
  // A file of another program is put into bin first, so the test shows uninstall removes only what
  // the install put there.
  const fs::path kept = prefix / "bin" / "other-tool";
  std::ofstream(kept) << "#!/bin/sh\n";
  const Outcome uninstall =
      Shell("make -s -f " + Quote(std::string(LNP_SOURCE_DIR) + "/Makefile") + " uninstall PREFIX=" + Quote(prefix));
  EXPECT_EQ(uninstall.exitCode, 0) << uninstall.output;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    left.push_back(fs::relative(entry.path(), prefix).string());
  }
  // Only bin, which still holds the other file, and that file remain; every other file and folder
  // of the install is gone.
  EXPECT_EQ(left, (std::vector<std::string>{"bin", "bin/other-tool"}));
}

// One version, the project's, wherever a user or a tool reads one.
TEST_F(InstalledTree, EveryPartStatesTheProjectVersion) {
  // LNP_VERSION is a string literal, so the adjacent literals join into one expected text.
  EXPECT_EQ(Shell(Quote(prefix / "bin" / "lnp") + " --version").output, "lnp " LNP_VERSION "\n");
  EXPECT_THAT(ReadFile(prefix / "lib/pkgconfig/localnotificationproxy.pc"), HasSubstr("\nVersion: " LNP_VERSION "\n"));
  EXPECT_THAT(ReadFile(prefix / "lib/cmake/LocalNotificationProxy/LocalNotificationProxyConfigVersion.cmake"),
              HasSubstr("set(PACKAGE_VERSION \"" LNP_VERSION "\")"));
  if (LNP_NODE_PACKAGE) {
    EXPECT_THAT(ReadFile(prefix / "lib/node_modules/localnotificationproxy/package.json"),
                HasSubstr("\"version\" : \"" LNP_VERSION "\""));
  }
}

TEST_F(InstalledTree, NodePackageWorksThroughNodePathAndNpmInstallOfItsFolder) {
  const std::string missing = NodePackageMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const fs::path modules = prefix / "lib/node_modules";
  const fs::path package = modules / "localnotificationproxy";
  for (const char* file :
       {"index.js", "index.d.ts", "package.json", "examples/daily-reminder.js", "native/lnp_node.node"}) {
    EXPECT_TRUE(fs::exists(package / file)) << file;
  }
  const std::vector<std::string> nodes = NodePrograms();
  const Outcome manifest = Shell(
      Quote(nodes.front()) + " -p " +
      Quote("const p = require('" + (package / "package.json").string() + "'); `${p.name} ${p.version} ${p.private}`"));
  // private prints undefined, which shows the manifest does not set that field.
  EXPECT_EQ(manifest.output, "localnotificationproxy " LNP_VERSION " undefined\n");

  // A linked folder (npm's default) and a copy of it (--install-links) both find the component.
  const struct {
    const char* name;
    const char* environment;  // before node
    const char* npmInstall;   // of the installed folder, or nullptr for none
    bool linked;              // whether npm links the folder rather than copying it
  } cases[] = {
      {"NODE_PATH", "NODE_PATH=", nullptr, false},
      {"npm-link", "", "--install-links=false", true},
      {"npm-copy", "", "--install-links=true", false},
  };
  for (const auto& c : cases) {
    const fs::path app = MakeApp(folder.Path() / c.name);
    std::string environment = c.environment;
    // For the NODE_PATH case the quoted modules folder is added after "NODE_PATH="; the npm cases
    // run node with no extra setting.
    if (!environment.empty()) environment += Quote(modules);
    if (c.npmInstall != nullptr) {
      const Outcome installed = Shell(Npm(app, std::string("install ") + c.npmInstall + " " + Quote(package)));
      ASSERT_EQ(installed.exitCode, 0) << c.name << "\n" << installed.output;
      // npm leaves a link to the folder or a copy of it, depending on --install-links; the case's
      // linked value says which.
      EXPECT_EQ(fs::is_symlink(app / "node_modules/localnotificationproxy"), c.linked) << c.name;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // Each node program gets a store of its own, so the ids checked next come from that run
      // alone.
      const fs::path appStore = app / ("toasts-" + std::to_string(i) + ".db");
      const Outcome run = RunApp(nodes[i], app, appStore, environment);
      EXPECT_EQ(run.exitCode, 0) << c.name << " " << nodes[i] << "\n" << run.output;
      EXPECT_EQ(run.output, AppScheduled) << c.name << " " << nodes[i];
      // LNP_APP_ID=tea-app makes lnp list the app's toasts; the two occurrences of id 7 are the
      // two days of the daily toast.
      EXPECT_EQ(
          Shell("LNP_APP_ID=tea-app " + Quote(prefix / "bin" / "lnp") + " --store " + Quote(appStore) + " ids").output,
          "[\n  7,\n  7\n]\n")
          << c.name << " " << nodes[i];
    }
  }
}

TEST_F(InstalledTree, NodePackageFindsItsComponentAfterTheWholeTreeMoved) {
  const std::string missing = NodePackageMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const fs::path moved = folder.Path() / "elsewhere";
  // Only NODE_PATH points at the moved tree, so the addon must find the component from its own
  // location.
  fs::rename(prefix, moved);
  const fs::path app = MakeApp(folder.Path() / "app");
  const Outcome run =
      RunApp(NodePrograms().front(), app, app / "toasts.db", "NODE_PATH=" + Quote(moved / "lib/node_modules"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, AppScheduled);
}

TEST(NpmTarball, CarriesTheAddonAndTheComponentAndInstallsOfflineIntoAFreshApp) {
  const std::string missing = NodePackageMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const TemporaryFolder folder;
  const Outcome packed =
      Shell(Quote(std::string(LNP_CMAKE)) + " -DLNP_NPM_SETTINGS=" + Quote(std::string(LNP_NPM_SETTINGS)) +
            " -DLNP_NPM_OUTPUT=" + Quote(folder.Path()) + " -P " + Quote(std::string(LNP_NPM_PACK)));
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  const fs::path tarball = folder.Path() / "localnotificationproxy-" LNP_VERSION ".tgz";
  ASSERT_TRUE(fs::exists(tarball)) << packed.output;
  // LC_ALL=C sorts by byte value, so the order of the listing does not depend on the locale.
  EXPECT_EQ(Shell("tar -tzf " + Quote(tarball) + " | LC_ALL=C sort").output,
            "package/examples/daily-reminder.js\n"
            "package/examples/package.json\n"
            "package/index.d.ts\n"
            "package/index.js\n"
            "package/native/libLnpRuntime.so\n"
            "package/native/libLocalNotificationProxy.so\n"
            "package/native/lnp_node.node\n"
            "package/package.json\n");

  const fs::path app = MakeApp(folder.Path() / "app");
  const Outcome installed = Shell(Npm(app, "install " + Quote(tarball)));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  const std::vector<std::string> nodes = NodePrograms();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const fs::path appStore = app / ("toasts-" + std::to_string(i) + ".db");
    const Outcome run = RunApp(nodes[i], app, appStore);
    EXPECT_EQ(run.exitCode, 0) << nodes[i] << "\n" << run.output;
    EXPECT_EQ(run.output, AppScheduled) << nodes[i];
    // The installed prefix is not used here, so the build tree's lnp reads the store.
    EXPECT_EQ(Shell("LNP_APP_ID=tea-app " + Quote(std::string(LNP_BUILD_DIR) + "/bin/lnp") + " --store " +
                    Quote(appStore) + " ids")
                  .output,
              "[\n  7,\n  7\n]\n")
        << nodes[i];
  }
}

TEST(DebianPackage, InstallsAWorkingLnpThatDependsOnTheRuntimeLibraries) {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file", "readelf"}) {
    // Any one missing tool skips the whole test.
    if (!Available(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  const TemporaryFolder folder;
  const Outcome packaged =
      Shell("cd " + Quote(folder.Path()) + " && " + Quote(std::string(LNP_CPACK)) + " -G DEB --config " +
            Quote(std::string(LNP_BUILD_DIR) + "/CPackConfig.cmake") + " -B " + Quote(folder.Path()));
  ASSERT_EQ(packaged.exitCode, 0) << packaged.output;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    // Should cpack leave more than one .deb, the last one the directory listing yields is used.
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << packaged.output;

  const Outcome depends = Shell("dpkg-deb -f " + Quote(deb) + " Depends");
  for (const char* package : {"libsqlite3-0", "libdbus-1-3", "tzdata"}) {
    EXPECT_THAT(depends.output, HasSubstr(package));
  }
  // The C++ runtime and pugixml are needed shared (the default), or linked into each binary
  // privately in the portable build.
  for (const char* package : {"libpugixml1v5", "libstdc++6"}) {
    // LNP_PRIVATE_CXX_RUNTIME decides which way each of the two packages must appear in Depends.
    if (LNP_PRIVATE_CXX_RUNTIME) {
      EXPECT_THAT(depends.output, Not(HasSubstr(package)));
    } else {
      EXPECT_THAT(depends.output, HasSubstr(package));
    }
  }
  EXPECT_THAT(depends.output, Not(HasSubstr("localnotificationproxy")));
  EXPECT_EQ(Shell("dpkg-deb -f " + Quote(deb) + " Version").output, LNP_VERSION "\n");

  const fs::path root = folder.Path() / "root";
  ASSERT_EQ(Shell("dpkg-deb -x " + Quote(deb) + " " + Quote(root)).exitCode, 0);
  std::vector<fs::path> binaries{root / "usr/bin/lnp"};
  for (const auto& entry : fs::recursive_directory_iterator(root / "usr/lib")) {
    if (entry.path().extension() == ".so") binaries.push_back(entry.path());
  }
  // lnp plus every .so under usr/lib, which must be exactly the four named in the message.
  ASSERT_EQ(binaries.size(), 4u) << "lnp, the component, its runtime and the desktop module";
  for (const fs::path& binary : binaries) {
    SCOPED_TRACE(binary.filename().string());
    const Outcome needed = Shell("LANG=C readelf -d " + Quote(binary));
    ASSERT_EQ(needed.exitCode, 0) << needed.output;
    // readelf -d lists the NEEDED entries; libstdc++.so.6 must be among them exactly when the
    // runtime is shared.
    EXPECT_EQ(needed.output.find("[libstdc++.so.6]") != std::string::npos, !LNP_PRIVATE_CXX_RUNTIME) << needed.output;
  }
  // The package's prefix is /usr, so the unit starts /usr/bin/lnp.
  EXPECT_EQ(Line(ReadFile(root / "usr/share/systemd/user/lnp-watch.service"), "ExecStart"),
            "ExecStart=/usr/bin/lnp watch");
  // The extracted lnp runs outside /usr and must find the component in the extracted tree; setting
  // the permission creates the store that ids reads next.
  ASSERT_EQ(Shell(Quote(root / "usr/bin/lnp") + " --store " + Quote(folder.Path() / "toasts.db") +
                  " status --set-permission enabled")
                .exitCode,
            0);
  const Outcome ids = Shell(Quote(root / "usr/bin/lnp") + " --store " + Quote(folder.Path() / "toasts.db") + " ids");
  EXPECT_EQ(ids.exitCode, 0) << ids.output;
  EXPECT_EQ(ids.output, "[]\n");

  // The Node package where Debian ships Node modules, finding the component in the package's tree.
  if (!LNP_NODE_PACKAGE) return;
  EXPECT_THAT(Shell("dpkg-deb -f " + Quote(deb) + " Suggests").output, HasSubstr("nodejs"));
  const fs::path modules = root / "usr/share/nodejs";
  // file -L follows links and reports whether the addon had its symbols stripped.
  EXPECT_THAT(Shell("file -L " + Quote(modules / "localnotificationproxy/native/lnp_node.node")).output,
              HasSubstr(", stripped"));
  EXPECT_FALSE(fs::exists(root / "usr/lib/node_modules"));
  const std::vector<std::string> nodes = NodePrograms();
  // Without any node program the package contents above are still checked; only the run of the app
  // is left out.
  if (nodes.empty()) return;
  const fs::path app = MakeApp(folder.Path() / "app");
  const Outcome run = RunApp(nodes.front(), app, app / "toasts.db", "NODE_PATH=" + Quote(modules));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, AppScheduled);
}

}  // namespace
