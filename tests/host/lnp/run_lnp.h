#pragma once

// Runs the built `lnp` as a child process, the way a user or a script does: with arguments, text
// on standard input and its own environment, capturing standard output, standard error and the
// exit status. Each test works on a store file of its own (TemporaryStore), never on the user's.
//
// Typical use:
//   Testing::TemporaryStore store;
//   const auto result = Testing::RunLnp({"schedule", "-"}, R"({"id":1,"trigger":{}})", store.Variables());
//   EXPECT_EQ(result.exitCode, 0) << result.err;

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Testing {

// Variables to set in the child's environment on top of the test's own; nullopt removes one.
using Environment = std::map<std::string, std::optional<std::string>>;

// The test's environment with the changes applied, as "NAME=value" texts for execve.
std::vector<std::string> ChildEnvironment(const Environment& changes);

// What a finished lnp process left.
struct LnpResult {
  // The exit status, or -1 when a signal ended the process (see signal) or it was killed on timeout.
  int exitCode = -1;
  // The signal that ended the process, 0 when it exited.
  int signal = 0;
  // True when the process outlived its deadline and was killed with SIGKILL.
  bool timedOut = false;
  std::string out;
  std::string err;
};

// A running lnp. Its standard input is written from the start, by a thread of its own (so a large
// input never blocks the test), and closed once written; the output is collected by Wait. A
// process still running at destruction is killed with SIGKILL and reaped. SIGPIPE is ignored in
// the test process, so a child that exits without reading its input harms nothing.
class LnpProcess {
 public:
  // Starts LNP_BINARY with args. Reports a test failure (and Running() is false) when the process
  // cannot be started.
  LnpProcess(const std::vector<std::string>& args, std::string_view input = {}, const Environment& environment = {});
  ~LnpProcess();
  LnpProcess(const LnpProcess&) = delete;
  LnpProcess& operator=(const LnpProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Sends the signal to the process; nothing once it was reaped.
  void Kill(int signal);
  // Collects both outputs until the process ends and reaps it; past the deadline the process is
  // killed with SIGKILL and timedOut is set. Call once.
  LnpResult Wait(std::chrono::milliseconds deadline = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::thread writer_;
};

// Runs lnp to the end; see LnpProcess.
LnpResult RunLnp(const std::vector<std::string>& args, std::string_view input = {},
                 const Environment& environment = {});

// Runs lnp to the end with a terminal (a pseudo-terminal) as its standard input and output, as a
// person at a shell runs it; standard error stays a pipe of its own. The terminal passes bytes
// through unchanged (no echo, no "\r" before "\n") but reads lines as a terminal does: input,
// when given, is typed followed by a line break and Ctrl-D, which ends it.
LnpResult RunLnpAtTerminal(const std::vector<std::string>& args, std::string_view input = {},
                           const Environment& environment = {});

// A folder of the test's own holding the store file "toasts.db" (not created until lnp opens it),
// removed with everything in it on destruction.
class TemporaryStore {
 public:
  TemporaryStore();
  ~TemporaryStore();
  TemporaryStore(const TemporaryStore&) = delete;
  TemporaryStore& operator=(const TemporaryStore&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path File() const { return folder_ / "toasts.db"; }
  // LNP_TOAST_STORE naming File(), XDG_DATA_HOME inside Folder() (so that nothing can reach the
  // user's default store), LNP_APP_ID and LNP_COMPONENT removed, TZ as given ("UTC" unless told),
  // and DBUS_SESSION_BUS_ADDRESS naming a socket that does not exist, so no desktop notification
  // escapes to the user's desktop.
  Environment Variables(std::string_view tz = "UTC") const;

 private:
  std::filesystem::path folder_;
};

}  // namespace Testing
