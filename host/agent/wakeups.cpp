/*
 * Gathers every reason for the agent to wake into descriptors that one poll() can wait on: a
 * signalfd for the blocked stop and child signals, a wall-clock timerfd that also reports clock
 * changes, and an inotify watch on the store's folder, beside the desktop and zone descriptors
 * handed in. The constructor blocks the signals and makes the descriptors, Arm sets the timer, and
 * each Wait polls once and reports every source that was ready in one Woken. The destructor drains
 * pending stop signals before it restores the old mask. Without inotify, Wait's bound is capped at
 * a second, and a timeout counts as a store change.
 */
#include "agent/wakeups.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "agent/journal.h"
#include "platform/error.h"
#include "platform/failure_codes.h"

namespace Lnp::Agent {
namespace {

// errno is read here, so this must be called straight after the failing call, before anything else
// can change it.
[[noreturn]] void Fail(const std::string& what) {
  throw Platform::PlatformError(Platform::Failure::E_FAIL, what + ": " + std::generic_category().message(errno));
}

// Without inotify the store is looked at this often.
constexpr int STORE_POLL_MS = 1000;

}  // namespace

Wakeups::Wakeups(bool childSignals, const std::filesystem::path& storeFile) : name_(storeFile.filename().string()) {
  sigemptyset(&set_);
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    // A signal the parent set to SIG_IGN stays out of the set, so the agent never stops on a
    // signal it was meant to ignore.
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&set_, signal);
  }
  if (childSignals) sigaddset(&set_, SIGCHLD);
  // The mask must be in place before the signalfd is made; otherwise a signal still takes its
  // default action, ending the process, instead of queuing for the descriptor.
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  signals_ = ::signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signals_ < 0) Fail("cannot wait for signals");
  timer_ = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer_ < 0) Fail("cannot make a timer");
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // A bare file name has an empty parent, so the current folder is watched.
  const std::filesystem::path folder = storeFile.parent_path().empty() ? "." : storeFile.parent_path();
  if (inotify_ < 0 ||
      ::inotify_add_watch(inotify_, folder.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM) < 0) {
    Log(Level::Info, "the store's folder " + folder.string() + " cannot be watched (" +
                         std::generic_category().message(errno) + "): looking at the store every second");
    if (inotify_ >= 0) ::close(inotify_);
    inotify_ = -1;
  }
}

Wakeups::~Wakeups() {
  if (inotify_ >= 0) ::close(inotify_);
  ::close(timer_);
  ::close(signals_);
  // A zero timeout makes sigtimedwait return at once, so the loop only consumes SIGINT or SIGTERM
  // already pending. SIGCHLD is left out because its default action does not end the process.
  const timespec none{};
  sigset_t stops = set_;
  sigdelset(&stops, SIGCHLD);
  while (sigtimedwait(&stops, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void Wakeups::Arm(std::optional<Platform::Instant> at) {
  itimerspec spec{};
  if (at) {
    // Ticks are 100 ns units, so 17'000'000'005 ticks gives 1700 s and 500 ns.
    const std::int64_t ticks = at->time_since_epoch().count();
    spec.it_value.tv_sec = static_cast<time_t>(ticks / 10'000'000);
    spec.it_value.tv_nsec = static_cast<long>(ticks % 10'000'000 * 100);
    // Zero would disarm: a time at or before 1970 fires at once.
    if (ticks <= 0) spec.it_value = {0, 1};
  }
  // An empty at leaves spec all zero, which disarms the timer. CANCEL_ON_SET makes a later read
  // fail with ECANCELED when the wall clock jumps, and Wait reports that as clockSet.
  if (::timerfd_settime(timer_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) != 0) {
    Fail("cannot set the timer");
  }
}

Wakeups::Woken Wakeups::Wait(int desktop, short desktopEvents, int boundMilliseconds) {
  // poll skips entries whose descriptor is negative, so an inotify_, desktop or zone_ of -1 simply
  // never becomes ready.
  pollfd fds[5] = {{signals_, POLLIN, 0},
                   {timer_, POLLIN, 0},
                   {inotify_, POLLIN, 0},
                   {desktop, desktopEvents, 0},
                   {zone_, POLLIN, 0}};
  int bound = boundMilliseconds;
  // With no watch: a bound of -1 becomes 1000, 5000 becomes 1000, and 200 stays 200.
  if (inotify_ < 0) bound = bound < 0 ? STORE_POLL_MS : std::min(bound, STORE_POLL_MS);
  Woken woken;
  const int ready = ::poll(fds, 5, bound);
  if (ready < 0) {
    // An interrupted wait returns a Woken with nothing set, and the caller waits again.
    if (errno == EINTR) return woken;
    Fail("cannot wait");
  }
  if (ready == 0) {
    woken.timeout = true;
    woken.store = inotify_ < 0;
    return woken;
  }
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info{};
    // The descriptor is nonblocking, so this reads every queued signal and stops when none is
    // left. Any signal other than SIGCHLD comes from the set and means stop.
    while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGCHLD) {
        woken.child = true;
      } else {
        woken.stop = true;
      }
    }
  }
  if (fds[1].revents & POLLIN) {
    std::uint64_t expirations = 0;
    if (::read(timer_, &expirations, sizeof expirations) < 0) {
      if (errno == ECANCELED) woken.clockSet = true;
    } else {
      woken.timer = true;
    }
  }
  if (fds[2].revents & POLLIN) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
      if (length <= 0) break;
      // Each record is the fixed header plus len bytes of padded name. The -wal and -journal names
      // are SQLite's companion files, so a write to either also counts as a store change.
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len > 0 ? std::string(event->name) : std::string();
        if (name == name_ || name == name_ + "-wal" || name == name_ + "-journal") woken.store = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  // Any revents, POLLERR or POLLHUP included, wakes the desktop side so that it sees the failure
  // too.
  if (desktop >= 0 && fds[3].revents != 0) woken.desktop = true;
  if (zone_ >= 0 && (fds[4].revents & POLLIN) != 0) woken.zone = true;
  return woken;
}

}  // namespace Lnp::Agent
