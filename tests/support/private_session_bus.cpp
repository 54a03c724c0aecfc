#include "support/private_session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

namespace Testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* ADDRESS_VARIABLE = "DBUS_SESSION_BUS_ADDRESS";
// Long enough for a loaded CI machine to start python; a healthy start takes a fraction of it.
constexpr auto READY_TIMEOUT = 20s;
constexpr auto STOP_TIMEOUT = 5s;

// The first executable called name in PATH, or empty.
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
    start = end + 1;
  }
  return {};
}

// Runs argv[0] (an absolute path) with stdout and stderr on the given descriptors (-1 keeps this
// process's). The child dies with this process, so a crashing test leaves no daemon behind. -1
// when fork fails.
pid_t Spawn(const std::vector<std::string>& argv, int stdoutFd, int stderrFd) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) {
      ::_exit(127);
    }
    if (stdoutFd >= 0) {
      ::dup2(stdoutFd, STDOUT_FILENO);
    }
    if (stderrFd >= 0) {
      ::dup2(stderrFd, STDERR_FILENO);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// The child's exit status, waiting for it to end.
int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Ends the child with SIGTERM, or SIGKILL if it has not gone within STOP_TIMEOUT, and reaps it.
void Stop(pid_t& pid) {
  if (pid <= 0) {
    return;
  }
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + STOP_TIMEOUT;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      Wait(pid);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  pid = -1;
}

// One line (without its newline) read from fd within READY_TIMEOUT; nothing on timeout or when
// the writer ends first.
std::optional<std::string> ReadLine(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + READY_TIMEOUT;
  std::string line;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::nullopt;
    }
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return std::nullopt;
    }
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return std::nullopt;
    }
    if (c == '\n') {
      return line;
    }
    line += c;
  }
}

// Starts argv with its stdout on a pipe and returns its pid and first line; pid -1 when it could
// not be started, no line when it ended or stayed silent.
std::pair<pid_t, std::optional<std::string>> SpawnAndReadLine(const std::vector<std::string>& argv, int stderrFd) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    return {-1, std::nullopt};
  }
  const pid_t pid = Spawn(argv, pipeFds[1], stderrFd);
  ::close(pipeFds[1]);
  std::optional<std::string> line;
  if (pid > 0) {
    line = ReadLine(pipeFds[0]);
  }
  ::close(pipeFds[0]);
  return {pid, line};
}

std::string DaemonPath() {
  std::string found = FindInPath("dbus-daemon");
  return found.empty() && ::access("/usr/bin/dbus-daemon", X_OK) == 0 ? "/usr/bin/dbus-daemon" : found;
}

// The first python3 that imports dbus with its GLib main loop. Debian's own interpreter comes
// first: python3-dbus lives there, while a python3 earlier in PATH (pyenv, a venv) may lack it.
std::string PythonWithDbus() {
  std::vector<std::string> candidates{"/usr/bin/python3"};
  if (std::string inPath = FindInPath("python3"); !inPath.empty()) {
    candidates.push_back(inPath);
  }
  for (const std::string& python : candidates) {
    if (::access(python.c_str(), X_OK) != 0) {
      continue;
    }
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Spawn({python, "-c", "import dbus, dbus.service, dbus.mainloop.glib"}, devNull, devNull);
    if (devNull >= 0) {
      ::close(devNull);
    }
    if (pid > 0) {
      const int status = Wait(pid);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return python;
      }
    }
  }
  return {};
}

struct Tools {
  std::string daemon;
  std::string python;
};

const Tools& FoundTools() {
  static const Tools tools{DaemonPath(), PythonWithDbus()};
  return tools;
}

std::filesystem::path ServerScript() {
  if (const char* source = std::getenv("LNP_SOURCE_DIR"); source && *source) {
    return std::filesystem::path(source) / "tests/host/desktop/fake_notification_server.py";
  }
  // Built from the source tree, so this file's own path leads there when LNP_SOURCE_DIR is unset
  // (running the test program by hand rather than through ctest).
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "host/desktop/fake_notification_server.py";
}

// How a child that gave no sign of readiness fared; ends it if it is still there, and clears pid.
std::string Fate(pid_t& pid) {
  int status = 0;
  const pid_t ended = ::waitpid(pid, &status, WNOHANG);
  std::string fate;
  if (ended == 0) {
    fate = "stayed silent for " + std::to_string(READY_TIMEOUT.count()) + " s";
    Stop(pid);
  } else if (ended == pid && WIFEXITED(status)) {
    fate = "exited with status " + std::to_string(WEXITSTATUS(status));
  } else if (ended == pid && WIFSIGNALED(status)) {
    fate = "was ended by signal " + std::to_string(WTERMSIG(status));
  } else {
    fate = "ended";
  }
  pid = -1;
  return fate;
}

}  // namespace

std::optional<std::string> PrivateSessionBus::MissingTools() {
  const Tools& tools = FoundTools();
  if (tools.daemon.empty()) {
    return "dbus-daemon is not installed (Debian package dbus-daemon)";
  }
  if (tools.python.empty()) {
    return "no python3 here imports dbus (Debian package python3-dbus)";
  }
  return std::nullopt;
}

PrivateSessionBus::PrivateSessionBus(Services services, std::vector<std::filesystem::path> serviceFolders)
    : serviceFolders_(std::move(serviceFolders)) {
  if (auto missing = MissingTools()) {
    ADD_FAILURE() << "cannot start a private session bus: " << *missing;
    return;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "lnp-bus-XXXXXX").string();
  if (!::mkdtemp(folder.data())) {
    ADD_FAILURE() << "cannot create a folder for the private session bus from " << folder;
    return;
  }
  folder_ = folder;
  running_ = StartDaemon() && (services == Services::None || StartNotificationServer());
  if (!running_) {
    Stop(server_);
    Stop(daemon_);
  }
}

PrivateSessionBus::~PrivateSessionBus() {
  Stop(server_);
  Stop(daemon_);
  if (addressSet_) {
    if (previousAddress_) {
      ::setenv(ADDRESS_VARIABLE, previousAddress_->c_str(), 1);
    } else {
      ::unsetenv(ADDRESS_VARIABLE);
    }
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool PrivateSessionBus::StartDaemon() {
  const std::filesystem::path config = folder_ / "bus.conf";
  {
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
        << (folder_ / "bus").string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n";
    for (const auto& services : serviceFolders_) out << "  <servicedir>" << services.string() << "</servicedir>\n";
    out << "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
    if (!out) {
      ADD_FAILURE() << "cannot write " << config;
      return false;
    }
  }
  // The daemon's warnings (run as root it complains that it cannot raise its file limit) go to a
  // log that is shown only when it fails to start.
  const std::filesystem::path log = folder_ / "dbus-daemon.log";
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Without service folders nothing on this bus is started on demand: a missing service stays missing.
  auto [pid, address] = SpawnAndReadLine(
      {FoundTools().daemon, "--config-file=" + config.string(), "--print-address", "--nofork", "--nopidfile"}, logFd);
  if (logFd >= 0) {
    ::close(logFd);
  }
  daemon_ = pid;
  if (pid <= 0) {
    ADD_FAILURE() << "cannot start " << FoundTools().daemon;
    return false;
  }
  if (!address || address->empty()) {
    const std::string fate = Fate(daemon_);
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ADD_FAILURE() << "dbus-daemon printed no address; it " << fate << ". It said:\n" << said;
    return false;
  }
  address_ = *address;
  if (const char* previous = std::getenv(ADDRESS_VARIABLE)) {
    previousAddress_ = previous;
  }
  ::setenv(ADDRESS_VARIABLE, address_.c_str(), 1);
  addressSet_ = true;
  return true;
}

bool PrivateSessionBus::StartNotificationServer() {
  const std::filesystem::path script = ServerScript();
  auto [pid, line] = SpawnAndReadLine({FoundTools().python, script.string(), (folder_ / "calls.jsonl").string()}, -1);
  server_ = pid;
  if (pid <= 0) {
    ADD_FAILURE() << "cannot start " << FoundTools().python;
    return false;
  }
  if (line != "ready") {
    ADD_FAILURE() << "the fake notification server " << script << " did not get ready; it " << Fate(server_);
    return false;
  }
  return true;
}

std::vector<nlohmann::json> PrivateSessionBus::Calls() const {
  std::vector<nlohmann::json> calls;
  std::ifstream in(folder_ / "calls.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    try {
      calls.push_back(nlohmann::json::parse(line));
    } catch (const nlohmann::json::parse_error& error) {
      ADD_FAILURE() << "the fake notification server recorded a line that is not JSON: " << line << " (" << error.what()
                    << ")";
    }
  }
  return calls;
}

void PrivateSessionBus::StopNotificationServer() { Stop(server_); }

bool PrivateSessionBus::Control(const std::string& method, const std::vector<std::string>& arguments) const {
  // Single quotes keep every byte but the quote itself, which is closed, escaped and reopened.
  const auto quoted = [](const std::string& text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
  };
  std::string command = "DBUS_SESSION_BUS_ADDRESS=" + quoted(address_) +
                        " dbus-send --session --print-reply=literal --dest=org.freedesktop.Notifications "
                        "/org/freedesktop/Notifications " +
                        quoted("org.lnp.FakeNotificationServer." + method);
  for (const std::string& argument : arguments) command += " " + quoted(argument);
  return std::system((command + " >/dev/null").c_str()) == 0;
}

void PrivateSessionBus::StopBus() {
  Stop(server_);
  Stop(daemon_);
}

}  // namespace Testing
