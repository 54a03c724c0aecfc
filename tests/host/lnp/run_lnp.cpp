/*
 * Starts the built lnp binary as a child process and collects what it prints. ExecVectors builds
 * argv and envp from the test's environment plus the requested changes before any fork. LnpProcess
 * forks, feeds standard input from a writer thread, and lets Wait poll standard output and error
 * until both reach end of file or a deadline passes, then reaps the child and decodes its status.
 * RunLnpAtTerminal does the same in one call over a pseudo-terminal. TemporaryStore supplies a
 * private folder and the variables that point lnp at it.
 */
#include "host/lnp/run_lnp.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

// The test process's own environment, read by ChildEnvironment as the base for every child.
extern char** environ;

namespace Testing {

// The test's environment with the changes applied, as "NAME=value" texts.
std::vector<std::string> ChildEnvironment(const Environment& changes) {
  // A map keyed by name, so a change replaces an inherited value of the same name and the result
  // comes out sorted by name.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    // Entries without '=' are dropped.
    if (equals == std::string_view::npos) continue;
    // The split is at the first '=', so "A=b=c" gives the name A and the value "b=c".
    variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
  }
  // A value sets or overrides the variable; nullopt removes it, and removing a name that is not
  // present does nothing.
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> result;
  result.reserve(variables.size());
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

namespace {

// lnp's argument and environment vectors for execve, made before fork: between fork and exec only
// async-signal-safe calls are allowed, and the test process may have threads. Pinned in place,
// since the vectors point into the texts.
struct ExecVectors {
  // arguments starts with LNP_BINARY, so argv[0] is both the path given to execve and the
  // program's own argv[0].
  ExecVectors(const std::vector<std::string>& args, const Environment& changes)
      : arguments{LNP_BINARY}, environment(ChildEnvironment(changes)) {
    arguments.insert(arguments.end(), args.begin(), args.end());
    // The char pointers are taken only after arguments and environment are complete, since growing
    // those vectors could move the texts. For the same reason copying is deleted: a copy's argv
    // would still point into the original's strings.
    for (std::string& text : arguments) argv.push_back(text.data());
    argv.push_back(nullptr);
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// Resets the descriptor to -1, so a second call does nothing instead of closing a number that may
// have been reused.
void CloseQuietly(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// The constructor returns early, with pid_ still -1, when a pipe or the fork fails. Running() then
// reports false and Wait returns a default result.
LnpProcess::LnpProcess(const std::vector<std::string>& args, std::string_view input, const Environment& environment) {
  // Once per test process: writing to a child that has gone must fail with EPIPE, not kill the test.
  static const bool pipeSignalIgnored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)pipeSignalIgnored;

  // Built in the parent, so the child only has to read ready pointers between fork and execve.
  const ExecVectors exec(args, environment);

  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps every original pipe end out of lnp after exec, while dup2 clears the flag on
  // the copies at 0, 1 and 2. Without it, lnp would also hold the write end of its own standard
  // input and never read end of file.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) ::close(fd);
    return;
  }
  // The child runs only dup2, execve and _exit. If execve fails, _exit(127) ends it without the
  // test process's exit handlers or buffered output, and Wait reports exit code 127.
  if (pid == 0) {
    ::dup2(inPipe[0], STDIN_FILENO);
    ::dup2(outPipe[1], STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  // The parent closes the child's ends, so end of file on out_ and err_ arrives once lnp and
  // anything it started have closed them.
  pid_ = pid;
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  out_ = outPipe[0];
  err_ = errPipe[0];
  // The thread owns a copy of the input, since the caller's string_view need not outlive the
  // constructor. It closes the pipe after the last byte, so lnp sees end of file; with empty input
  // that happens at once.
  writer_ = std::thread([fd = inPipe[1], text = std::string(input)] {
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;  // the child closed its input or is gone
      }
    }
    ::close(fd);
  });
}

// pid_ is positive only if Wait never ran. The child is killed and reaped before the writer is
// joined, because its death closes the read end and unblocks a pending write.
LnpProcess::~LnpProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (writer_.joinable()) writer_.join();
  CloseQuietly(out_);
  CloseQuietly(err_);
}

// After Wait has reaped the child pid_ is -1, so no signal can reach a reused process id.
void LnpProcess::Kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

// The deadline covers the whole collection, not each read.
LnpResult LnpProcess::Wait(std::chrono::milliseconds deadline) {
  LnpResult result;
  if (pid_ <= 0) return result;
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buffer[65536];
  // The loop ends when both streams are closed. A child that exits but leaves a grandchild holding
  // the pipes keeps it going until the deadline.
  while (out_ >= 0 || err_ >= 0) {
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {out_, err_}) {
      // Only open descriptors are polled, so count is 1 or 2 inside the loop.
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    // The time left is recomputed each round. For example, with a 60 s deadline and 59.5 s spent,
    // poll waits at most 500 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // On timeout the child is killed, so the later waitpid sees SIGKILL: signal becomes 9 and
    // exitCode stays -1.
    if (left.count() <= 0) {
      result.timedOut = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      ::kill(pid_, SIGKILL);
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      // revents also covers POLLHUP, for which read returns 0 once the buffered data is drained.
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (fds[i].fd == out_ ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        CloseQuietly(fds[i].fd == out_ ? out_ : err_);
      }
    }
  }
  // After a timeout or poll failure the streams may still be open; they are closed before reaping.
  CloseQuietly(out_);
  CloseQuietly(err_);
  int status = 0;
  // waitpid is retried on EINTR, so an interrupted wait cannot leave status unset.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Marks the child as reaped, so the destructor neither kills nor waits again, and Kill does
  // nothing.
  pid_ = -1;
  // The child is gone, so its end of the input pipe is closed and the writer has stopped.
  if (writer_.joinable()) writer_.join();
  // A normal exit fills exitCode; a signal fills signal and leaves exitCode at -1.
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

LnpResult RunLnp(const std::vector<std::string>& args, std::string_view input, const Environment& environment) {
  LnpProcess process(args, input, environment);
  return process.Wait();
}

// mkdtemp replaces the XXXXXX in place, which is why pattern is a mutable string. Failure throws,
// so a store never exists without its folder.
TemporaryStore::TemporaryStore() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lnp-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  folder_ = pattern;
}

// Errors are discarded, so the destructor never throws, even if lnp left the folder half removed.
TemporaryStore::~TemporaryStore() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

Environment TemporaryStore::Variables(std::string_view tz) const {
  return {
      {"LNP_TOAST_STORE", File().string()},
      {"XDG_DATA_HOME", (folder_ / "data").string()},
      {"LNP_APP_ID", std::nullopt},
      {"LNP_COMPONENT", std::nullopt},
      {"TZ", std::string(tz)},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus").string()},
  };
}

}  // namespace Testing

namespace Testing {

LnpResult RunLnpAtTerminal(const std::vector<std::string>& args, std::string_view input,
                           const Environment& environment) {
  LnpResult result;
  const ExecVectors exec(args, environment);

  // cfmakeraw turns off echo and output processing. ICANON is then turned back on so the terminal
  // reads whole lines, and VEOF is set to Ctrl-D.
  termios mode{};
  ::cfmakeraw(&mode);
  mode.c_lflag |= ICANON;
  mode.c_cc[VEOF] = 4;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, &mode, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return result;
  }
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    ::close(master);
    ::close(slave);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    for (int fd : {master, slave, errPipe[0], errPipe[1]}) ::close(fd);
    return result;
  }
  // setsid puts lnp in a new session, apart from the terminal of the test process.
  if (pid == 0) {
    ::setsid();
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::dup2(errPipe[1], STDERR_FILENO);
    ::close(master);
    ::close(slave);
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
    ::_exit(127);
  }
  ::close(slave);
  ::close(errPipe[1]);
  // In line mode, Ctrl-D right after the line break makes lnp's read return 0, which ends its
  // input. With empty input nothing is typed and no end of file is sent.
  if (!input.empty()) {
    const std::string typed = std::string(input) + "\n\x04";
    for (std::size_t written = 0; written < typed.size();) {
      const ssize_t n = ::write(master, typed.data() + written, typed.size() - written);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) written += static_cast<std::size_t>(n);
    }
  }
  // The terminal reads EIO once the child and everything it started have closed it.
  pollfd fds[2] = {{master, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  // texts[i] pairs with fds[i]: the terminal feeds out and the pipe feeds err.
  std::string* texts[2] = {&result.out, &result.err};
  // poll waits at most one second, so the loop checks the 60 s deadline at least that often.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
    // Any poll error other than EINTR stops collecting.
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  // If the deadline was reached, lnp is killed so that waitpid below cannot block.
  if (std::chrono::steady_clock::now() >= deadline) {
    ::kill(pid, SIGKILL);
    result.timedOut = true;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace Testing
