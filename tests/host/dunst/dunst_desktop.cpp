/*
 * Runs real desktop pieces as child processes for tests: an Xvfb screen, a private session bus
 * without services, and a dunst server whose configuration records every notification it displays
 * into files in a temporary folder. Spawn forks and executes with a prepared environment, Stop and
 * Alive reap children, and RunTool runs short tools such as dunstctl or dbus-send under a deadline
 * and collects their output. DunstDesktop builds the folder, configuration, bus, screen and server
 * in that order, and tears down the server, then the screen, then the bus, then the folder. Its
 * queries read the recorded files or ask dunstctl. BackgroundProgram runs one program with its
 * output appended to a file and stops it when destroyed.
 */
#include "host/dunst/dunst_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "host/lnp/watch_testing.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Long enough for a loaded machine to start a program; a healthy start takes a fraction of it.
constexpr auto START_TIMEOUT = 20s;
// The time Stop waits after the first signal before it sends SIGKILL.
constexpr auto STOP_TIMEOUT = 5s;
// The deadline for a whole RunTool run, covering output collection and the exit.
constexpr auto TOOL_TIMEOUT = 10s;

// The first executable called name in PATH (then /usr/bin), or empty.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // /usr/bin and /bin are always searched last. With PATH unset the list starts with an empty
  // component, which is skipped.
  const std::string dirs = std::string(path ? path : "") + ":/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    // The min turns a missing ':' (npos) into the end of the text, so the last component is tried
    // as well.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

// Runs argv (argv[0] an absolute path) in the environment, standard input from /dev/null, standard
// output and error on the given descriptors, and passFd (when not -1) as descriptor 3. The child
// dies with this process. -1 when fork fails.
pid_t Spawn(const std::vector<std::string>& argv, const Environment& environment, int stdoutFd, int stderrFd,
            int passFd = -1) {
  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  std::vector<std::string> argumentTexts = argv;
  // These pointers point into argumentTexts and environmentTexts, which outlive the fork, so the
  // child only reads memory prepared before it.
  std::vector<char*> args;
  for (std::string& text : argumentTexts) args.push_back(text.data());
  args.push_back(nullptr);
  std::vector<std::string> environmentTexts = ChildEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);
  // O_CLOEXEC keeps this descriptor out of other children; the copy dup2 makes on standard input
  // does not carry the flag.
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Taken before fork so the child can tell whether its parent died before PR_SET_PDEATHSIG took
  // effect.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // When the parent is already gone, the death signal would never arrive, so the child exits
    // with 127 instead.
    if (::getppid() != parent) ::_exit(127);
    // Signals this process blocks (lnp's tests do not, but a runner might) are unblocked.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The descriptors dup2 creates have no close-on-exec flag, so they survive execve. The pipe
    // ends themselves, opened with O_CLOEXEC, close at exec.
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    if (stdoutFd >= 0) ::dup2(stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0) ::dup2(stderrFd, STDERR_FILENO);
    // When passFd is already 3, dup2(3, 3) would change nothing and leave close-on-exec set, so
    // the flag is cleared directly.
    if (passFd == 3) {
      ::fcntl(3, F_SETFD, 0);
    } else if (passFd >= 0) {
      ::dup2(passFd, 3);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // fork's -1 is passed through to the caller, and the child's pid is returned otherwise.
  if (devNull >= 0) ::close(devNull);
  return pid;
}

// Ends the child with the signal, then SIGKILL if it has not gone within STOP_TIMEOUT, and reaps it;
// its wait status.
int Stop(pid_t& pid, int signal = SIGTERM) {
  // A pid that is not positive gives status 0 without sending anything.
  int status = 0;
  if (pid <= 0) return status;
  ::kill(pid, signal);
  const auto deadline = std::chrono::steady_clock::now() + STOP_TIMEOUT;
  // waitpid returns 0 while the child runs. Either the reaped pid or an error ends the polling,
  // which checks every 5 ms.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      // The blocking wait after SIGKILL is retried only when interrupted by a signal.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Clearing the caller's pid makes later Stop or Alive calls on it do nothing.
  pid = -1;
  return status;
}

// True while the child runs; a child that ended is reaped and pid cleared.
bool Alive(pid_t& pid) {
  if (pid <= 0) return false;
  int status = 0;
  // Any other result, a reaped child or an error, counts as ended.
  if (::waitpid(pid, &status, WNOHANG) == 0) return true;
  pid = -1;
  return false;
}

// Runs the program found in PATH to the end, collecting both outputs; killed past the deadline.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& arguments,
                   const Environment& environment) {
  ToolResult result;
  const std::string path = FindProgram(program);
  if (path.empty()) {
    // With no program, out is empty, err holds the reason and the exit code keeps its default.
    result.err = program + " is not installed";
    return result;
  }
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  // The child holds the write ends, and the parent closes its own copies right after, so each pipe
  // reports end of file once the child and its descendants close them.
  pid_t pid = Spawn(argv, environment, outPipe[1], errPipe[1]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  int fds[2] = {outPipe[0], errPipe[0]};
  const auto end = std::chrono::steady_clock::now() + TOOL_TIMEOUT;
  bool timedOut = false;
  char buffer[65536];
  // A failed fork (pid -1) skips collection. Otherwise the loop runs until both outputs have ended
  // or the deadline passes.
  while (pid > 0 && (fds[0] >= 0 || fds[1] >= 0)) {
    pollfd polled[2];
    nfds_t count = 0;
    for (int fd : fds) {
      // Only pipes still open are polled, so count is 1 or 2.
      if (fd >= 0) polled[count++] = {fd, POLLIN, 0};
    }
    // The time left is computed afresh each turn, so TOOL_TIMEOUT bounds the whole run rather than
    // each wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    const int ready = ::poll(polled, count, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].revents == 0) continue;
      const bool isOut = polled[i].fd == fds[0];
      const ssize_t n = ::read(polled[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (isOut ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(polled[i].fd);
        fds[isOut ? 0 : 1] = -1;
      }
    }
  }
  for (int fd : fds) {
    if (fd >= 0) ::close(fd);
  }
  if (pid <= 0) return result;
  if (timedOut) {
    // Stop with SIGKILL also reaps the child.
    Stop(pid, SIGKILL);
    result.err += program + " outlived its deadline and was killed";
    return result;
  }
  int status = 0;
  // Both outputs have ended here, so the blocking wait usually returns soon. Retries happen only
  // on interruption.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // exitCode is set only for a normal exit; a child killed by a signal leaves the default.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

std::string ReadText(const std::filesystem::path& file) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteText(const std::filesystem::path& file, const std::string& text, bool executable = false) {
  {
    // The inner scope closes the stream before chmod runs.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  // chmod runs only for scripts, which are given mode 0755.
  return !executable || ::chmod(file.c_str(), 0755) == 0;
}

// One line read from fd within START_TIMEOUT; nothing on timeout or when the writer ends first.
std::optional<std::string> ReadLine(int fd) {
  // The deadline covers the whole line, not each byte.
  const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
  std::string line;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c = 0;
    // Reading one byte at a time consumes nothing past the newline. End of file before a newline
    // discards the partial line.
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

// Single quotes for a shell script, keeping every byte.
std::string Quoted(const std::string& text) {
  std::string result = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

}  // namespace

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const Environment& environment,
                                     std::filesystem::path output)
    : output_(std::move(output)) {
  // Output is appended, so several programs or restarts can share one file, and standard output
  // and error both go into it.
  const int fd = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << output_ << ": " << std::strerror(errno);
    return;
  }
  pid_ = Spawn(argv, environment, fd, fd);
  ::close(fd);
  if (pid_ <= 0) ADD_FAILURE() << "cannot start " << argv.front();
}

BackgroundProgram::~BackgroundProgram() { Stop(); }

std::string BackgroundProgram::Output() const { return ReadText(output_); }

int BackgroundProgram::Stop() {
  if (pid_ <= 0) return -1;
  // The qualified name calls the free function, which signals, reaps and clears pid_.
  const int status = Testing::Stop(pid_);
  // -1 stands for both "not running" and "ended by a signal".
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> DunstDesktop::MissingTools() {
  // Computed once per process. The bus tools are checked first, then the first missing program is
  // reported with its package.
  static const std::optional<std::string> missing = []() -> std::optional<std::string> {
    if (auto bus = PrivateSessionBus::MissingTools()) return bus;
    const struct {
      const char* program;
      const char* package;
    } needed[] = {
        {"dunst", "dunst"}, {"dunstctl", "dunst"}, {"Xvfb", "xvfb"}, {"dbus-send", "dbus-bin"}, {"busctl", "systemd"}};
    for (const auto& tool : needed) {
      if (FindProgram(tool.program).empty()) {
        return std::string(tool.program) + " is not installed (Debian package " + tool.package + ")";
      }
    }
    return std::nullopt;
  }();
  return missing;
}

DunstDesktop::DunstDesktop() {
  if (auto missing = MissingTools()) {
    ADD_FAILURE() << "cannot start a dunst desktop: " << *missing;
    return;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "lnp-dunst-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so folder holds the created name on success.
  if (!::mkdtemp(folder.data())) {
    ADD_FAILURE() << "cannot create a folder for the desktop from " << folder;
    return;
  }
  // folder_ is set only after creation, so the destructor removes a folder this object made and
  // nothing else.
  folder_ = folder;
  std::error_code error;
  // Errors are ignored here; a missing folder surfaces later when files are written into it or
  // programs start.
  std::filesystem::create_directories(folder_ / "home" / ".config", error);
  std::filesystem::create_directories(folder_ / "runtime", error);
  ::chmod((folder_ / "runtime").c_str(), 0700);
  if (!WriteConfiguration()) return;
  // The bus starts without services, so the notification name is free for dunst to take.
  bus_.emplace(PrivateSessionBus::Services::None);
  if (!bus_->Running()) return;
  // The server is started only when the screen started, and running_ is true only when both did.
  running_ = StartScreen() && StartServer();
}

DunstDesktop::~DunstDesktop() {
  // dunst stops before its screen, and the bus and folder go only after both programs have ended.
  Stop(server_);
  Stop(screen_);
  bus_.reset();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool DunstDesktop::WriteConfiguration() {
  // The dunstrc lines hold the folder's paths unquoted, while the shell scripts quote theirs with
  // Quoted.
  const std::string folder = folder_.string();
  // Bubbles stay until closed (no timeout, no idle hold), any number of them is displayed at once,
  // and every displayed or replaced notification runs the recording script.
  const std::string dunstrc =
      "[global]\n"
      "    notification_limit = 0\n"
      "    idle_threshold = 0\n"
      "    history_length = 100\n"
      "    sticky_history = yes\n"
      "    dmenu = " +
      folder + "/menu.sh\n" +
      "[record]\n"
      "    appname = *\n"
      "    script = " +
      folder + "/record.sh\n" +
      "[urgency_low]\n"
      "    timeout = 0\n"
      "[urgency_normal]\n"
      "    timeout = 0\n"
      "[urgency_critical]\n"
      "    timeout = 0\n";
  // One record a notification: id, summary and body separated by tabs, ended by a NUL (a body may
  // hold line breaks).
  // A second file gets, in the same order, what dunst made of the notification's hints.
  const std::string record =
      "#!/bin/sh\nprintf '%s\\t%s\\t%s\\0' \"$DUNST_ID\" \"$DUNST_SUMMARY\" \"$DUNST_BODY\" >> " +
      Quoted(folder + "/displayed.log") +
      "\nprintf '%s\\t%s\\t%s\\t%s\\t%s\\t%s\\0' \"$DUNST_ID\" \"$DUNST_APP_NAME\" \"$DUNST_ICON_PATH\" "
      "\"$DUNST_PROGRESS\" \"$DUNST_URGENCY\" \"$DUNST_DESKTOP_ENTRY\" >> " +
      Quoted(folder + "/details.log") + "\n";
  // dunst writes the menu's entries to the program's input and takes the line it prints.
  const std::string menu = "#!/bin/sh\ncat > " + Quoted(folder + "/menu.txt") + "\n[ -f " + Quoted(folder + "/choice") +
                           " ] && grep -F -m1 -e \"$(cat " + Quoted(folder + "/choice") + ")\" " +
                           Quoted(folder + "/menu.txt") + "\nexit 0\n";
  // Writing stops at the first failure. The menu script saves dunst's entries to menu.txt and,
  // when a choice file exists, prints the first entry containing its text. It exits 0 either way,
  // so without a choice dunst gets no line.
  if (!WriteText(folder_ / "dunstrc", dunstrc) || !WriteText(folder_ / "record.sh", record, true) ||
      !WriteText(folder_ / "menu.sh", menu, true)) {
    ADD_FAILURE() << "cannot write dunst's configuration into " << folder_;
    return false;
  }
  return true;
}

void DunstDesktop::AddTo(Environment& environment) const {
  // Without a bus the address is an empty text.
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus_ ? bus_->Address() : std::string();
  // The display number comes from StartScreen, so this is valid only after it succeeded.
  environment["DISPLAY"] = ":" + std::to_string(display_);
  environment["WAYLAND_DISPLAY"] = std::nullopt;
  environment["HOME"] = (folder_ / "home").string();
  environment["XDG_CONFIG_HOME"] = (folder_ / "home" / ".config").string();
  environment["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
}

bool DunstDesktop::StartScreen() {
  // The pipe's write end goes to Xvfb as descriptor 3, matching "-displayfd 3".
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return false;
  }
  const std::filesystem::path log = folder_ / "xvfb.log";
  // If the log cannot be opened, logFd is -1 and Spawn leaves Xvfb's output where this process
  // sends its own.
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // -displayfd: the server takes the first free display number and prints it once it listens.
  // -noreset: the screen stays as it is when its last client (dunst) goes.
  screen_ =
      Spawn({FindProgram("Xvfb"), "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, {},
            logFd, logFd, pipeFds[1]);
  ::close(pipeFds[1]);
  if (logFd >= 0) ::close(logFd);
  const std::optional<std::string> line = screen_ > 0 ? ReadLine(pipeFds[0]) : std::nullopt;
  ::close(pipeFds[0]);
  // Only a line of digits is accepted: "99" sets display_ to 99, so DISPLAY becomes ":99".
  if (line && !line->empty() && line->find_first_not_of("0123456789") == std::string::npos) {
    display_ = std::stoi(*line);
    return true;
  }
  ADD_FAILURE() << "Xvfb named no display within " << START_TIMEOUT.count() << " s; it said:\n" << ReadText(log);
  Stop(screen_);
  return false;
}

bool DunstDesktop::StartServer() {
  Environment environment;
  // dunst gets the private bus, the Xvfb display and the folder's home and runtime folders.
  AddTo(environment);
  const std::filesystem::path log = folder_ / "dunst.log";
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  server_ = Spawn({FindProgram("dunst"), "-config", (folder_ / "dunstrc").string()}, environment, logFd, logFd);
  if (logFd >= 0) ::close(logFd);
  // Polls until dunst has ended or answers "dunstctl debug". A dunst that ends stops the wait
  // early instead of running out the timeout.
  const bool answered = Eventually([&] { return !Alive(server_) || Control({"debug"}).exitCode == 0; }, START_TIMEOUT);
  if (answered && Alive(server_)) return true;
  // Alive clears server_ once dunst has ended, so a positive server_ here means it still runs but
  // never answered.
  ADD_FAILURE() << "dunst " << (server_ > 0 ? "did not answer" : "ended") << "; it said:\n" << ReadText(log);
  Stop(server_);
  return false;
}

void DunstDesktop::KillServer() {
  // SIGKILL gives dunst no chance to release its bus name, so the bus has to notice the owner is
  // gone.
  Stop(server_, SIGKILL);
  Environment environment;
  AddTo(environment);
  const bool gone = Eventually([&] {
    const ToolResult owned =
        RunTool("dbus-send",
                {"--session", "--print-reply=literal", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.Notifications"},
                environment);
    // The literal reply of NameHasOwner prints the boolean as text, and "false" means the name is
    // free.
    return owned.exitCode == 0 && owned.out.find("false") != std::string::npos;
  });
  EXPECT_TRUE(gone) << "the bus still names an owner of org.freedesktop.Notifications after dunst was killed";
}

ToolResult DunstDesktop::Control(const std::vector<std::string>& arguments) const {
  Environment environment;
  AddTo(environment);
  return RunTool("dunstctl", arguments, environment);
}

std::optional<int> DunstDesktop::Count(const std::string& which) const {
  // which is passed through to "dunstctl count" unchanged.
  const ToolResult counted = Control({"count", which});
  if (counted.exitCode != 0) return std::nullopt;
  try {
    // stoi skips leading space and stops at the newline, so "3\n" gives 3. Text without a number
    // throws and yields nullopt.
    return std::stoi(counted.out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<json> DunstDesktop::History() const {
  const ToolResult listed = Control({"history"});
  // Parsing without exceptions marks bad JSON as discarded instead of throwing.
  const json document = json::parse(listed.out, nullptr, false);
  if (listed.exitCode != 0 || document.is_discarded() || !document.contains("data") || document["data"].empty()) {
    ADD_FAILURE() << "dunstctl history failed: " << listed.err << listed.out;
    return {};
  }
  std::vector<json> history;
  // Only the first list under "data" is read. Each field there is an object whose "data" member
  // holds the value, so {"summary":{"data":"Hi"}} becomes {"summary":"Hi"}.
  for (const json& notification : document["data"][0]) {
    json fields = json::object();
    for (const auto& [name, typed] : notification.items()) fields[name] = typed.at("data");
    history.push_back(std::move(fields));
  }
  return history;
}

std::vector<DisplayedNotification> DunstDesktop::Displayed() const {
  const std::string log = ReadText(folder_ / "displayed.log");
  std::vector<DisplayedNotification> displayed;
  std::size_t start = 0;
  // A record is complete once its NUL is written; one still being written is left for later.
  for (std::size_t end = log.find('\0'); end != std::string::npos; start = end + 1, end = log.find('\0', start)) {
    // Only the first two tabs split a record, so any later tab stays in the body.
    const std::string record = log.substr(start, end - start);
    const std::size_t first = record.find('\t');
    const std::size_t second = first == std::string::npos ? first : record.find('\t', first + 1);
    if (second == std::string::npos) {
      ADD_FAILURE() << "dunst's recording script left a malformed record: " << record;
      continue;
    }
    DisplayedNotification notification;
    // The id text comes from $DUNST_ID as dunst set it.
    notification.id = static_cast<std::uint32_t>(std::stoul(record.substr(0, first)));
    notification.summary = record.substr(first + 1, second - first - 1);
    notification.body = record.substr(second + 1);
    displayed.push_back(std::move(notification));
  }
  return displayed;
}

std::vector<json> DunstDesktop::DisplayedDetails() const {
  static const char* const FIELDS[] = {"id", "appname", "icon_path", "progress", "urgency", "desktop_entry"};
  const std::string log = ReadText(folder_ / "details.log");
  std::vector<json> details;
  std::size_t start = 0;
  // Unlike Displayed, a record with fewer fields is accepted, and its missing fields are empty.
  for (std::size_t end = log.find('\0'); end != std::string::npos; start = end + 1, end = log.find('\0', start)) {
    const std::string record = log.substr(start, end - start);
    json fields = json::object();
    std::size_t from = 0;
    for (const char* field : FIELDS) {
      // For "7\tapp": id is "7" and from becomes 2; appname is "app" and from becomes 6, past the
      // size of 5; every later field is empty.
      const std::size_t tab = std::min(record.find('\t', from), record.size());
      fields[field] = from <= record.size() ? record.substr(from, tab - from) : std::string();
      from = tab + 1;
    }
    details.push_back(std::move(fields));
  }
  return details;
}

bool DunstDesktop::ChooseFromMenu(const std::string& entry) const {
  // The choice file stays after this call, so later menus also pick from it until it is
  // overwritten.
  if (!WriteText(folder_ / "choice", entry + "\n")) return false;
  // "dunstctl context" opens the menu, which runs menu.sh with the current entries.
  const ToolResult opened = Control({"context"});
  EXPECT_EQ(opened.exitCode, 0) << "dunstctl context: " << opened.err;
  return opened.exitCode == 0;
}

// Empty until a menu has been opened once.
std::string DunstDesktop::LastMenu() const { return ReadText(folder_ / "menu.txt"); }

std::optional<std::filesystem::path> DunstDesktop::Screenshot(const std::filesystem::path& folder,
                                                              const std::string& name) const {
  // No screen means no screenshot.
  if (display_ < 0) return std::nullopt;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // dunst's log is copied beside the image; a copy that fails is ignored.
  std::filesystem::copy_file(folder_ / "dunst.log", folder / (name + "-dunst.log"),
                             std::filesystem::copy_options::overwrite_existing, error);
  const std::filesystem::path raw = folder / (name + ".xwd");
  const ToolResult taken =
      RunTool("xwd", {"-root", "-silent", "-display", ":" + std::to_string(display_), "-out", raw.string()}, {});
  if (taken.exitCode != 0) {
    std::cerr << "no screenshot: xwd (Debian package x11-apps) failed: " << taken.err << "\n";
    return std::nullopt;
  }
  const std::filesystem::path png = folder / (name + ".png");
  // When conversion fails or convert is missing, the raw xwd file is returned instead of a PNG.
  if (RunTool("convert", {raw.string(), png.string()}, {}).exitCode == 0) {
    std::filesystem::remove(raw, error);
    return png;
  }
  return raw;
}

}  // namespace Testing
