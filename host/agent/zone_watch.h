#pragma once

// The traveller's wall clock: when the device's time zone changes, the waiting toasts of records
// given in local time are planned again so that they keep their wall-clock reading (a 9:00
// reminder stays at 9:00 local after a flight); records given as instants stay where they are
// (RecordTimes, toaststore/record_times.h).
//
// What tells the agent: the zone file (/etc/localtime, which timedated and every other tool
// replaces, so its folder is watched for the name coming back), and the agent looks again as it
// starts and when the clock is set or the machine resumes. The zone itself is the device's
// (Platform::DeviceTimeZone), which reads the zone file again once it was replaced. TZ in the
// session is read as the process starts; a later change of it cannot reach a running agent. The
// system bus (timedated's PropertiesChanged) is not listened to: timedated changes the zone by
// replacing the zone file, which the watch sees, and the agent stays on the session bus alone.

#include <cstddef>
#include <filesystem>

#include "platform/clock/clock.h"
#include "platform/clock/tz_file.h"
#include "toaststore/sqlite_toast_store.h"

namespace Lnp::Agent {

// Tells when the zone file is replaced, written or removed.
class ZoneWatch {
 public:
  // Watches the folder of zoneFile; a folder that cannot be watched is logged, and the zone is then
  // looked at only when the agent starts (Descriptor() is -1).
  explicit ZoneWatch(std::filesystem::path zoneFile = Platform::TzFile::DefaultZoneFile);
  ~ZoneWatch();
  ZoneWatch(const ZoneWatch&) = delete;
  ZoneWatch& operator=(const ZoneWatch&) = delete;

  // To wait on for POLLIN; -1 when nothing is watched.
  int Descriptor() const noexcept { return inotify_; }
  // Reads what the watch saw without waiting; true when the zone file was among it.
  bool Changed();

 private:
  std::filesystem::path file_;
  int inotify_ = -1;
};

// Plans the local records of the store again in the device's zone as it is at now. Returns how many
// toasts moved; throws PlatformError as the store does, having moved nothing. The series' windows
// are planned again by the agent's afterZoneChange (agent.h).
std::size_t ReplanForZone(Lnp::Storage::SqliteToastStore& store, Platform::Instant now);

}  // namespace Lnp::Agent
