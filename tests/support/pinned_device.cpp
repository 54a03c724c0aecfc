#include "support/pinned_device.h"

#include <cstdlib>
#include <ctime>

namespace Testing {

namespace {

// Sets TZ (unsets it for a null name) and makes the C library re-read it.
void SetTz(const char* tz) {
  if (tz != nullptr) {
    ::setenv("TZ", tz, 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace

PinnedDevice::PinnedDevice(std::string_view localNow, const char* tz)
    : previousClock_(Platform::DeviceClock()), previousZone_(Platform::DeviceTimeZone()) {
  // Parsed before anything changes: a bad text throws and leaves the process as it was.
  const Platform::LocalDateTime reading = Platform::LocalDateTime::Parse(localNow);
  if (const char* old = std::getenv("TZ")) {
    hadTz_ = true;
    previousTz_ = old;
  }
  SetTz(tz);
  auto zone = std::make_shared<Platform::ProcessTimeZone>();
  try {
    clock_ = std::make_shared<Platform::ManualClock>(zone->ToInstant(reading));
  } catch (...) {
    SetTz(hadTz_ ? previousTz_.c_str() : nullptr);
    throw;
  }
  Platform::DeviceTimeZone(std::move(zone));
  Platform::DeviceClock(clock_);
}

PinnedDevice::~PinnedDevice() {
  Platform::DeviceClock(previousClock_);
  Platform::DeviceTimeZone(previousZone_);
  SetTz(hadTz_ ? previousTz_.c_str() : nullptr);
}

void PinnedDevice::SetLocal(std::string_view localNow) {
  clock_->Set(Platform::DeviceTimeZone()->ToInstant(Platform::LocalDateTime::Parse(localNow)));
}

std::string PinnedDevice::LocalNowText() const { return Platform::LocalNow().ToString(); }

}  // namespace Testing
