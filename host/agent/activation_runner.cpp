#include "agent/activation_runner.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <system_error>

#include "agent/journal.h"
#include "platform/unique_handle.h"

namespace Lnp::Agent {
namespace {

std::string Seconds(std::chrono::milliseconds span) {
  const auto count = span.count();
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

}  // namespace

ActivationRunner::ActivationRunner(std::vector<std::string> command, ActivationLimits limits)
    : command_(std::move(command)), limits_(limits) {
  if (limits_.atOnce == 0) limits_.atOnce = 1;
}

void ActivationRunner::Run(std::string input, Clock::time_point now, std::function<void()> taken) {
  if (command_.empty()) return;
  waiting_.push_back({std::move(input), std::move(taken)});
  StartNext(now);
}

// Starts the command with the next text on its standard input (a memory file, so a command that
// does not read cannot hold the agent up).
void ActivationRunner::StartNext(Clock::time_point now) {
  while (!waiting_.empty() && running_.size() < limits_.atOnce) {
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    const std::string& input = job.input;
    Platform::UniqueDescriptor owned(::memfd_create("lnp-activation", MFD_CLOEXEC));
    const int memory = owned.Get();
    if (!owned || ::write(memory, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
        ::lseek(memory, 0, SEEK_SET) != 0) {
      Log(Level::Error, "--on-activate not run: cannot hold its input: " + std::generic_category().message(errno));
      continue;
    }
    std::vector<char*> argv;
    for (std::string& word : command_) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::cout << std::flush;
    const pid_t child = ::fork();
    if (child == 0) {
      // A group of its own, so that ending the command ends what it started too.
      ::setpgid(0, 0);
      sigset_t none;
      sigemptyset(&none);
      pthread_sigmask(SIG_SETMASK, &none, nullptr);
      ::dup2(memory, STDIN_FILENO);
      // The agent's output holds only its own lines; what the command says goes to the log.
      ::dup2(STDERR_FILENO, STDOUT_FILENO);
      ::execvp(argv[0], argv.data());
      const std::string message = "lnp watch: error: --on-activate: cannot run '" + command_[0] +
                                  "': " + std::generic_category().message(errno) + "\n";
      [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message.data(), message.size());
      ::_exit(127);
    }
    owned.Reset();
    if (child < 0) {
      Log(Level::Error, "--on-activate not run: " + std::generic_category().message(errno));
      continue;
    }
    // Also here, so that the group exists before the agent may signal it; the child may have
    // made it (or run its command) already, which fails harmlessly.
    ::setpgid(child, child);
    running_.push_back(Child{child, now + limits_.timeout, std::nullopt, false, std::move(job.taken)});
  }
}

void ActivationRunner::Signal(const Child& child, int signal) {
  if (::kill(-child.pid, signal) != 0 && errno == ESRCH) {
    // Not yet in its group (between fork and setpgid): the command alone.
    ::kill(child.pid, signal);
  }
}

void ActivationRunner::Reap(Clock::time_point now) {
  for (auto child = running_.begin(); child != running_.end();) {
    siginfo_t info{};
    // Looked at without reaping: while the command is a zombie its group id stays its own.
    if (::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno == EINTR) continue;
      // Reaped elsewhere already: nothing more to do for it.
      if (errno == ECHILD)
        child = running_.erase(child);
      else
        ++child;
      continue;
    }
    if (info.si_pid == 0) {
      ++child;
      continue;
    }
    // What a command being ended left behind in its group goes with it.
    if (child->killAt) Signal(*child, SIGKILL);
    int status = 0;
    pid_t done = -1;
    do {
      done = ::waitpid(child->pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    const bool handled = done == child->pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done == child->pid && !child->killAt && !handled) {
      Log(Level::Warning, "--on-activate ended with status " +
                              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
    }
    std::function<void()> taken = handled ? std::move(child->taken) : nullptr;
    child = running_.erase(child);
    if (taken) taken();
  }
  StartNext(now);
}

void ActivationRunner::Expire(Clock::time_point now) {
  for (Child& child : running_) {
    if (!child.killAt && now >= child.deadline) {
      Log(Level::Warning, "--on-activate ran longer than " + Seconds(limits_.timeout) + " (pid " +
                              std::to_string(child.pid) + "): ended");
      Signal(child, SIGTERM);
      child.killAt = now + limits_.grace;
    } else if (child.killAt && !child.killed && now >= *child.killAt) {
      Signal(child, SIGKILL);
      child.killed = true;
    }
  }
}

std::optional<ActivationRunner::Clock::time_point> ActivationRunner::NextDeadline() const {
  std::optional<Clock::time_point> next;
  for (const Child& child : running_) {
    if (child.killed) continue;
    const Clock::time_point at = child.killAt ? *child.killAt : child.deadline;
    if (!next || at < *next) next = at;
  }
  return next;
}

void ActivationRunner::Stop() {
  if (!waiting_.empty()) {
    Log(Level::Warning, std::to_string(waiting_.size()) + " activation(s) not handed to --on-activate: the agent ends");
    waiting_.clear();
  }
  if (running_.empty()) return;
  // SIGCHLD held back, so that one sent between a look and the wait is waited for, not lost.
  sigset_t child;
  sigset_t previous;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &child, &previous);
  const Clock::time_point now = Clock::now();
  for (Child& running : running_) {
    if (running.killAt) continue;
    Log(Level::Info, "--on-activate still running as the agent ends (pid " + std::to_string(running.pid) + "): ended");
    Signal(running, SIGTERM);
    running.killAt = now + limits_.grace;
  }
  for (;;) {
    Reap(Clock::now());
    if (running_.empty()) break;
    const auto next = NextDeadline();
    const Clock::time_point at = Clock::now();
    if (!next || *next <= at) {
      Expire(at);
      if (std::all_of(running_.begin(), running_.end(), [](const Child& running) { return running.killed; })) {
        // SIGKILL cannot be refused: each ends now.
        for (Child& running : running_) {
          int status = 0;
          while (::waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
          }
        }
        running_.clear();
        break;
      }
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - at).count();
    const timespec wait{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    sigtimedwait(&child, nullptr, &wait);
  }
  // A SIGCHLD still pending is of no use to anyone now.
  const timespec none{};
  while (sigtimedwait(&child, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace Lnp::Agent
