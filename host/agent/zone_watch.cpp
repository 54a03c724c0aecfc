#include "agent/zone_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "agent/journal.h"
#include "toaststore/record_times.h"

namespace Lnp::Agent {

ZoneWatch::ZoneWatch(std::filesystem::path zoneFile) : file_(std::move(zoneFile)) {
  inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
  // The file is replaced (a new link renamed over it, or removed and made again) more often than
  // written: the folder is watched for its name.
  constexpr std::uint32_t events = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM;
  if (inotify_ < 0 || ::inotify_add_watch(inotify_, folder.c_str(), events) < 0) {
    Log(Level::Info, "the time zone's folder " + folder.string() + " cannot be watched (" +
                         std::generic_category().message(errno) + "): a change of zone is seen at the next start");
    if (inotify_ >= 0) ::close(inotify_);
    inotify_ = -1;
  }
}

ZoneWatch::~ZoneWatch() {
  if (inotify_ >= 0) ::close(inotify_);
}

bool ZoneWatch::Changed() {
  if (inotify_ < 0) return false;
  const std::string name = file_.filename().string();
  bool changed = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // A lost event (the queue overflowed) may have been the zone's.
      if ((event->mask & IN_Q_OVERFLOW) != 0 || (event->len > 0 && name == event->name)) changed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return changed;
}

std::size_t ReplanForZone(Lnp::Storage::SqliteToastStore& store, Platform::Instant now) {
  const std::shared_ptr<const Platform::TimeZone> zone = Platform::DeviceTimeZone()->ForOneOperation();
  const std::size_t moved = Lnp::Storage::RecordTimes(store).Replan(*zone, now);
  return moved;
}

}  // namespace Lnp::Agent
