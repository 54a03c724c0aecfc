#pragma once

// --on-activate: the command run with each activation's JSON on its standard input, one at a time
// in the order of the activations, its output going to standard error.

#include <sys/types.h>

#include <deque>
#include <string>
#include <vector>

namespace Lnp::Agent {

class ActivationRunner {
 public:
  // command: the words to run (no shell); empty runs nothing.
  explicit ActivationRunner(std::vector<std::string> command) : command_(std::move(command)) {}
  // Waits for every command still to run, so that each activation is handed over.
  ~ActivationRunner() { Reap(true); }
  ActivationRunner(const ActivationRunner&) = delete;
  ActivationRunner& operator=(const ActivationRunner&) = delete;

  bool Enabled() const { return !command_.empty(); }
  // Queues the text for the command and starts it when none runs; a command that cannot start is
  // logged and its text dropped.
  void Run(std::string input);
  // Reaps the command that ended (a status other than 0 is logged) and starts the next; with wait,
  // waits for every one still to run.
  void Reap(bool wait);

 private:
  void StartNext();

  std::vector<std::string> command_;
  std::deque<std::string> waiting_;
  pid_t running_ = -1;
};

}  // namespace Lnp::Agent
