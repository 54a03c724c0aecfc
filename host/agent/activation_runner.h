#pragma once

// --on-activate: the command run with each activation's JSON on its standard input, started in the
// order of the activations, a few at a time, each in a process group of its own and within a time
// limit; its output goes to standard error. The agent's loop drives it: Reap on SIGCHLD, Expire
// when NextDeadline comes, Stop as it ends; nothing here sleeps or polls.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Lnp::Agent {

// How many --on-activate commands run at once, and for how long.
struct ActivationLimits {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};  // a command running longer is ended
  std::chrono::milliseconds grace{500};                         // between SIGTERM and SIGKILL to a group being ended
  std::size_t atOnce = 4;                                       // commands running at once; the others wait in order
};

class ActivationRunner {
 public:
  using Clock = std::chrono::steady_clock;

  // command: the words to run (no shell); empty runs nothing.
  explicit ActivationRunner(std::vector<std::string> command, ActivationLimits limits = {});
  // Stops (see Stop).
  ~ActivationRunner() { Stop(); }
  ActivationRunner(const ActivationRunner&) = delete;
  ActivationRunner& operator=(const ActivationRunner&) = delete;

  bool Enabled() const { return !command_.empty(); }
  // Commands running (or ended and not yet reaped), and texts waiting for one of them to end.
  std::size_t Running() const { return running_.size(); }
  std::size_t Waiting() const { return waiting_.size(); }

  // Queues the text for the command and starts it at once when fewer than atOnce run, its time
  // limit counted from now; a command that cannot start is logged and its text dropped. taken, when
  // set, runs once the command ended with status 0 (it handled the text), never otherwise.
  void Run(std::string input, Clock::time_point now = Clock::now(), std::function<void()> taken = {});
  // Reaps the commands that ended (a status other than 0 is logged, but not for one ended here)
  // and starts those waiting in their place.
  void Reap(Clock::time_point now = Clock::now());
  // Ends the group of each command past its time limit with SIGTERM (logged as a warning), and
  // with SIGKILL the group of one still there a grace later.
  void Expire(Clock::time_point now);
  // When Expire next has something to do; nothing while no command runs.
  std::optional<Clock::time_point> NextDeadline() const;
  // Drops the texts still waiting (logged), ends the group of each command still running (SIGTERM,
  // SIGKILL after the grace) and reaps them: returns within about the grace, waiting on SIGCHLD.
  void Stop();

 private:
  struct Child {
    pid_t pid = -1;  // also its process group
    Clock::time_point deadline;
    std::optional<Clock::time_point> killAt;  // set once SIGTERM was sent
    bool killed = false;                      // SIGKILL sent
    std::function<void()> taken;              // run on status 0
  };
  struct Job {
    std::string input;
    std::function<void()> taken;
  };

  void StartNext(Clock::time_point now);
  // Sends the signal to the child's group; the child is not reaped yet, so its pid names no other group.
  static void Signal(const Child& child, int signal);

  std::vector<std::string> command_;
  ActivationLimits limits_;
  std::deque<Job> waiting_;
  std::vector<Child> running_;
};

}  // namespace Lnp::Agent
