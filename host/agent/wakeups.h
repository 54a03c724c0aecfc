#pragma once

// What wakes the agent, all in one poll(): a stop signal (SIGINT, SIGTERM, unless the parent had
// them ignored) and, for --on-activate, SIGCHLD, through a signalfd; a timer at the next due
// instant on the wall clock, which a clock set or a resume from suspend cancels (so the agent
// looks again); a change of the store's files by any process (inotify on its folder), the store
// deleted, moved away or replaced included, so the store follows its path at once; the desktop
// bus's descriptor. Between them the agent sleeps without a timeout.

#include <filesystem>
#include <optional>

#include <signal.h>

#include "platform/clock/clock.h"

namespace Lnp::Agent {

class Wakeups {
 public:
  struct Woken {
    bool stop = false;      // SIGINT or SIGTERM
    bool child = false;     // SIGCHLD
    bool timer = false;     // the armed instant came
    bool clockSet = false;  // the wall clock was set, or the machine resumed
    bool store = false;     // a file of the store changed
    bool desktop = false;   // the bus's descriptor is readable
    bool timeout = false;   // the bounded wait ran out
    bool zone = false;      // the zone watch's descriptor is readable (zone_watch.h)
  };

  // Blocks the signals for the object's life (taken only while waiting, so a pass under way always
  // finishes) and watches storeFile's folder. Throws PlatformError when a descriptor cannot be
  // made; a folder that cannot be watched is logged and looked at every second instead.
  Wakeups(bool childSignals, const std::filesystem::path& storeFile);
  // Takes a stop signal that came too late to be waited for, so that restoring the mask cannot
  // kill a process that finished cleanly.
  ~Wakeups();
  Wakeups(const Wakeups&) = delete;
  Wakeups& operator=(const Wakeups&) = delete;

  // Waits on descriptor (a ZoneWatch's; -1: none) for POLLIN as well, from the next Wait on.
  void WatchZone(int descriptor) noexcept { zone_ = descriptor; }
  // Arms the timer at the instant (one in the past fires at once); nothing disarms it.
  void Arm(std::optional<Platform::Instant> at);
  // Waits for the next wake; desktop (or -1) is waited on too, for desktopEvents (poll's flags);
  // boundMilliseconds (or -1) bounds the wait.
  Woken Wait(int desktop, short desktopEvents, int boundMilliseconds);

 private:
  sigset_t set_;
  sigset_t previous_;
  int signals_ = -1;
  int timer_ = -1;
  int inotify_ = -1;
  int zone_ = -1;
  std::string name_;
};

}  // namespace Lnp::Agent
