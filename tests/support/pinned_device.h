#pragma once

// Pins the device clock and time zone for one test: the zone is set through TZ (so the process's
// zone rules apply) and the clock stands at the given local reading until advanced.

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"

namespace Testing {

class PinnedDevice {
 public:
  // localNow as "YYYY-MM-DDTHH:MM[:SS[.fffffff]]" in the zone tz (an Olson name such as "Europe/Berlin").
  explicit PinnedDevice(std::string_view localNow, const char* tz = "UTC");
  ~PinnedDevice();
  PinnedDevice(const PinnedDevice&) = delete;
  PinnedDevice& operator=(const PinnedDevice&) = delete;

  Platform::ManualClock& Clock() { return *clock_; }
  // Moves the clock to the given local reading of the pinned zone.
  void SetLocal(std::string_view localNow);
  void Advance(Platform::Ticks by) { clock_->Advance(by); }
  // The clock's reading as local date-time text, for expectations.
  std::string LocalNowText() const;

 private:
  std::shared_ptr<Platform::ManualClock> clock_;
  std::shared_ptr<const Platform::Clock> previousClock_;
  std::shared_ptr<const Platform::TimeZone> previousZone_;
  std::string previousTz_;
  bool hadTz_ = false;
};

}  // namespace Testing
