#include "platform/clock/clock.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

#include "platform/error.h"

namespace Platform {

namespace {

// Ticks from 0001-01-01T00:00:00 to 1970-01-01T00:00:00.
constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;
constexpr std::int64_t UnixEpochSeconds = UnixEpochTicks / LocalDateTime::TicksPerSecond;
// Wider than any offset (at most about 15 h) plus any change of offset (at most a day), so the
// offsets read this far on either side of a reading are the ones before and after its change.
constexpr std::int64_t SearchWindowSeconds = 86'400;

// Serialises every use of the C library's zone state: TZ is re-read by tzset() and several
// localtime_r() calls of one conversion must see the same rules.
std::mutex& ZoneMutex() {
  static std::mutex mutex;
  return mutex;
}

// Re-reads TZ so that a change takes effect at once; localtime_r alone need not do it.
void RefreshZone() { ::tzset(); }

// The offset from UTC, in seconds, in force at the given second since the Unix epoch. Throws
// OutOfRangeError when the C library cannot represent the second's local reading.
std::int64_t OffsetAt(std::int64_t unixSeconds) {
  const auto seconds = static_cast<std::time_t>(unixSeconds);
  std::tm fields{};
  if (::localtime_r(&seconds, &fields) == nullptr) {
    throw OutOfRangeError("no local reading for " + std::to_string(unixSeconds) +
                          " seconds since 1970");
  }
  return fields.tm_gmtoff;
}

// Ticks divided into whole seconds (rounded towards the past) and the remaining 0 to 9'999'999.
struct SplitTicks {
  std::int64_t seconds;
  std::int64_t fraction;
};

constexpr SplitTicks Split(std::int64_t ticks) noexcept {
  std::int64_t seconds = ticks / LocalDateTime::TicksPerSecond;
  std::int64_t fraction = ticks % LocalDateTime::TicksPerSecond;
  if (fraction < 0) {
    --seconds;
    fraction += LocalDateTime::TicksPerSecond;
  }
  return {seconds, fraction};
}

struct Device {
  std::mutex mutex;
  std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  std::shared_ptr<const TimeZone> zone = std::make_shared<ProcessTimeZone>();
};

// Built on first use, so hosts and tests may reach it from their own static initialisers.
Device& TheDevice() {
  static Device device;
  return device;
}

}  // namespace

std::int64_t ToUnixMilliseconds(Instant instant) noexcept {
  return std::chrono::floor<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

Instant SystemClock::Now() const {
  return std::chrono::floor<Ticks>(std::chrono::system_clock::now());
}

Instant ManualClock::Now() const { return Instant{Ticks{now_.load()}}; }

void ManualClock::Set(Instant now) noexcept { now_.store(now.time_since_epoch().count()); }

void ManualClock::Advance(Ticks by) noexcept {
  // Saturates at the ends of the tick range rather than wrapping to the opposite end of time.
  std::int64_t current = now_.load();
  std::int64_t next = 0;
  do {
    if (__builtin_add_overflow(current, by.count(), &next)) {
      next = by.count() > 0 ? std::numeric_limits<std::int64_t>::max()
                            : std::numeric_limits<std::int64_t>::min();
    }
  } while (!now_.compare_exchange_weak(current, next));
}

LocalDateTime ProcessTimeZone::ToLocal(Instant instant) const {
  const SplitTicks utc = Split(instant.time_since_epoch().count());
  std::int64_t offset = 0;
  {
    std::lock_guard lock(ZoneMutex());
    RefreshZone();
    offset = OffsetAt(utc.seconds);
  }
  // |seconds| < 2^63 / 10^7 and offsets are hours, so these sums cannot overflow.
  const std::int64_t localSeconds = utc.seconds + offset + UnixEpochSeconds;
  constexpr std::int64_t MaxSeconds = LocalDateTime::MaxTicks / LocalDateTime::TicksPerSecond;
  if (localSeconds < 0 || localSeconds > MaxSeconds) {
    throw OutOfRangeError("the instant " + std::to_string(ToUnixMilliseconds(instant)) +
                          " ms reads outside years 1 to 9999 in " + Name());
  }
  return LocalDateTime::FromTicks(localSeconds * LocalDateTime::TicksPerSecond + utc.fraction);
}

Instant ProcessTimeZone::ToInstant(LocalDateTime local) const {
  const SplitTicks reading = Split(local.Ticks());
  // The reading's seconds as if it were UTC; the instant is this minus the offset in force then.
  const std::int64_t asUtc = reading.seconds - UnixEpochSeconds;
  std::int64_t chosen = 0;
  {
    std::lock_guard lock(ZoneMutex());
    RefreshZone();
    const std::int64_t before = OffsetAt(asUtc - SearchWindowSeconds);
    const std::int64_t after = OffsetAt(asUtc + SearchWindowSeconds);
    // A candidate is genuine when the offset at its instant is the one it was computed with.
    const auto holds = [asUtc](std::int64_t offset) { return OffsetAt(asUtc - offset) == offset; };
    const bool beforeHolds = holds(before);
    const bool afterHolds = after != before && holds(after);
    if (beforeHolds && afterHolds) {
      // Repeated reading (autumn): the earlier instant, i.e. the larger offset.
      chosen = asUtc - std::max(before, after);
    } else if (beforeHolds) {
      chosen = asUtc - before;
    } else if (afterHolds) {
      chosen = asUtc - after;
    } else {
      // Either a skipped reading (spring gap), taken at the offset before the change, or a window
      // with two changes; then the offset at that first guess may be the one in between.
      const std::int64_t between = OffsetAt(asUtc - before);
      chosen = between != before && between != after && holds(between) ? asUtc - between
                                                                       : asUtc - before;
    }
  }
  return Instant{Ticks{chosen * LocalDateTime::TicksPerSecond + reading.fraction}};
}

std::string ProcessTimeZone::Name() const {
  std::lock_guard lock(ZoneMutex());
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) return "localtime";
  // The C library reads an empty TZ as UTC.
  return *tz == '\0' ? std::string("UTC") : std::string(tz);
}

std::shared_ptr<const Clock> DeviceClock() {
  Device& device = TheDevice();
  std::lock_guard lock(device.mutex);
  return device.clock;
}

void DeviceClock(std::shared_ptr<const Clock> clock) {
  // An empty pointer restores the default rather than leaving LocalNow() nothing to call.
  if (!clock) clock = std::make_shared<SystemClock>();
  Device& device = TheDevice();
  std::lock_guard lock(device.mutex);
  // Swapped, so the previous clock is destroyed only after the lock is released.
  device.clock.swap(clock);
}

std::shared_ptr<const TimeZone> DeviceTimeZone() {
  Device& device = TheDevice();
  std::lock_guard lock(device.mutex);
  return device.zone;
}

void DeviceTimeZone(std::shared_ptr<const TimeZone> zone) {
  // An empty pointer restores the default rather than leaving LocalNow() nothing to call.
  if (!zone) zone = std::make_shared<ProcessTimeZone>();
  Device& device = TheDevice();
  std::lock_guard lock(device.mutex);
  // Swapped, so the previous zone is destroyed only after the lock is released.
  device.zone.swap(zone);
}

LocalDateTime LocalNow() { return DeviceTimeZone()->ToLocal(DeviceClock()->Now()); }

}  // namespace Platform
