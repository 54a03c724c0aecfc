#pragma once

// One agent per store: a lock (flock) on the file "<store>.agent.lock" beside the store, held for
// the agent's life and naming its pid, so that a second agent (a terminal `lnp watch` beside the
// user unit) does not show every toast again. The lock ends with the process, however it ends;
// the file stays.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace Lnp::Agent {

class AgentLock {
 public:
  enum class State {
    Held,      // this process delivers the store's toasts
    Taken,     // another agent holds the lock: Holder() says which
    Unlocked,  // the lock file cannot be made (a read-only folder): nothing excludes a second agent
  };

  // Takes the lock of the store file without waiting; the outcome is in State().
  explicit AgentLock(const std::filesystem::path& storeFile);
  ~AgentLock();
  AgentLock(const AgentLock&) = delete;
  AgentLock& operator=(const AgentLock&) = delete;

  State Outcome() const { return state_; }
  // The pid of the agent holding the lock when Taken; 0 when it wrote none yet.
  pid_t Holder() const { return holder_; }
  // Why the lock could not be made when Unlocked.
  const std::string& Why() const { return why_; }
  const std::filesystem::path& File() const { return file_; }

  // The lock file of a store file.
  static std::filesystem::path LockFile(const std::filesystem::path& storeFile);

 private:
  std::filesystem::path file_;
  int descriptor_ = -1;
  State state_ = State::Unlocked;
  pid_t holder_ = 0;
  std::string why_;
};

}  // namespace Lnp::Agent
