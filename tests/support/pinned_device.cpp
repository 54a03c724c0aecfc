#include "support/pinned_device.h"

#include <cstdlib>
#include <ctime>

namespace Testing {

PinnedDevice::PinnedDevice(std::string_view localNow, const char* tz)
    : previousClock_(Platform::DeviceClock()), previousZone_(Platform::DeviceTimeZone()) {
  if (const char* old = std::getenv("TZ")) {
    hadTz_ = true;
    previousTz_ = old;
  }
  ::setenv("TZ", tz, 1);
  ::tzset();
  Platform::DeviceTimeZone(std::make_shared<Platform::ProcessTimeZone>());
  clock_ = std::make_shared<Platform::ManualClock>(Platform::Instant{});
  Platform::DeviceClock(clock_);
  SetLocal(localNow);
}

PinnedDevice::~PinnedDevice() {
  Platform::DeviceClock(previousClock_);
  Platform::DeviceTimeZone(previousZone_);
  if (hadTz_) {
    ::setenv("TZ", previousTz_.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

void PinnedDevice::SetLocal(std::string_view localNow) {
  clock_->Set(Platform::DeviceTimeZone()->ToInstant(Platform::LocalDateTime::Parse(localNow)));
}

std::string PinnedDevice::LocalNowText() const { return Platform::LocalNow().ToString(); }

}  // namespace Testing
