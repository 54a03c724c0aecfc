#include "agent/activation_runner.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "agent/journal.h"
#include "platform/unique_handle.h"

namespace Lnp::Agent {

void ActivationRunner::Run(std::string input) {
  if (command_.empty()) return;
  waiting_.push_back(std::move(input));
  if (running_ <= 0) StartNext();
}

// Starts the command with the next text on its standard input (a memory file, so a command that
// does not read cannot hold the agent up).
void ActivationRunner::StartNext() {
  while (!waiting_.empty() && running_ <= 0) {
    const std::string input = std::move(waiting_.front());
    waiting_.pop_front();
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
    running_ = child;
  }
}

void ActivationRunner::Reap(bool wait) {
  while (running_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(running_, &status, wait ? 0 : WNOHANG);
    if (done == 0) return;
    if (done < 0 && errno == EINTR) continue;
    if (done == running_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      Log(Level::Warning, "--on-activate ended with status " +
                              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
    }
    running_ = -1;
    StartNext();
  }
}

}  // namespace Lnp::Agent
