#include "agent/agent_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

namespace Lnp::Agent {

std::filesystem::path AgentLock::LockFile(const std::filesystem::path& storeFile) {
  std::filesystem::path file = storeFile;
  file += ".agent.lock";
  return file;
}

AgentLock::AgentLock(const std::filesystem::path& storeFile) : file_(LockFile(storeFile)) {
  descriptor_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor_ < 0) {
    why_ = std::generic_category().message(errno);
    return;
  }
  while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      why_ = std::generic_category().message(errno);
      ::close(descriptor_);
      descriptor_ = -1;
      return;
    }
    // The holder writes its pid just after taking the lock: a reader between the two sees none.
    char text[32] = {};
    const ssize_t length = ::pread(descriptor_, text, sizeof text - 1, 0);
    int pid = 0;
    if (length > 0) std::from_chars(text, text + length, pid);
    holder_ = pid > 0 ? static_cast<pid_t>(pid) : 0;
    state_ = State::Taken;
    ::close(descriptor_);
    descriptor_ = -1;
    return;
  }
  state_ = State::Held;
  const std::string pid = std::to_string(::getpid()) + "\n";
  // The pid is only for the message of a second agent: a file that cannot hold it locks all the same.
  if (::ftruncate(descriptor_, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(descriptor_, pid.data(), pid.size(), 0);
  }
}

AgentLock::~AgentLock() {
  // Closing the last descriptor of the open file releases the lock; the file is left, since
  // removing it could race an agent that just opened it.
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace Lnp::Agent
