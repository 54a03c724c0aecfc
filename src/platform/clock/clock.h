#pragma once

// The device clock and time-zone rules as injected services. The component reads "now" and
// converts between points in time and local date-times only through these, so tests pin both.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock/local_date_time.h"
#include "platform/error.h"

namespace Platform {

// 100-ns ticks, the resolution of every date the component handles.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
// An absolute point in time (UTC), 100-ns resolution.
using Instant = std::chrono::sys_time<Ticks>;

// The instant that many milliseconds after 1970-01-01T00:00:00Z (before it when negative); throws
// OutOfRangeError for an amount the 100-ns tick count cannot hold (beyond about 29,000 years).
constexpr Instant FromUnixMilliseconds(std::int64_t ms) {
  std::int64_t ticks = 0;
  if (__builtin_mul_overflow(ms, std::int64_t{10'000}, &ticks)) {
    throw OutOfRangeError("milliseconds since 1970 beyond the representable range");
  }
  return Instant{Ticks{ticks}};
}
// Milliseconds since 1970-01-01T00:00:00Z, the fraction of a millisecond dropped towards the past.
std::int64_t ToUnixMilliseconds(Instant instant) noexcept;

// Offsets from UTC in seconds, positive east of Greenwich. A zone's offset may have seconds (local
// mean time before standard time: +06:42:04 in Bangkok until 1920), so no offset is kept in minutes.
//
// The instant a local reading names at the offset; throws OutOfRangeError for an offset of 24
// hours or more either way.
Instant InstantAtOffset(LocalDateTime local, std::int64_t offsetSeconds);
// The offset at which the local reading names the instant, in whole seconds (a fraction, which no
// zone has, cut towards zero).
std::int64_t OffsetSeconds(LocalDateTime local, Instant instant) noexcept;
// "+hh:mm" ("-hh:mm" west of Greenwich), followed by ":ss" only when the offset has seconds:
// "+01:00", "+06:42:04". Throws OutOfRangeError for an offset of 24 hours or more either way.
std::string OffsetText(std::int64_t offsetSeconds);
// The offset of "+hh:mm" or "+hh:mm:ss" ("-" west of Greenwich), hours 00 to 23, minutes and
// seconds 00 to 59; throws FormatError for any other text, "Z" included.
std::int64_t ParseOffset(std::string_view text);

// The source of the present moment.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant Now() const = 0;
};

// The system's real-time clock.
class SystemClock final : public Clock {
 public:
  Instant Now() const override;
};

// A clock that stands still until set or advanced; safe to use from several threads.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Instant now) : now_(now.time_since_epoch().count()) {}
  Instant Now() const override;
  void Set(Instant now) noexcept;
  void Advance(Ticks by) noexcept;

 private:
  std::atomic<std::int64_t> now_;
};

// What a local reading is in a zone: the instant it names, or, around a change of offset, the two
// instants it could name (the date library's local_info and abseil's TimeZone::At follow this model).
struct LocalLookup {
  enum class Kind : std::uint8_t {
    Unique,    // the reading names one instant: earlier == later
    Skipped,   // the clock jumps over it (the gap in spring): earlier is the reading taken at the
               // offset after the change, later at the offset before it
    Repeated,  // the clock reads it twice (the overlap in autumn): the first and the second time
  };
  Kind kind;
  Instant earlier;
  Instant later;
};

// Time-zone rules: conversions between points in time and local date-times.
class TimeZone : public std::enable_shared_from_this<TimeZone> {
 public:
  virtual ~TimeZone() = default;
  // The local reading of the instant; throws OutOfRangeError outside years 1 to 9999.
  virtual LocalDateTime ToLocal(Instant instant) const = 0;
  // The instants a local reading names; throws OutOfRangeError when the C library has no reading
  // for the instants around it.
  virtual LocalLookup Lookup(LocalDateTime local) const = 0;
  // The instant of a local reading. A reading that a daylight-saving change skips (the gap in
  // spring) is taken at the offset in force before the change, so 02:30 in a one-hour gap is
  // delivered at what the clock then reads as 03:30; a reading that a change repeats (the overlap
  // in autumn) is its earlier instant.
  Instant ToInstant(LocalDateTime local) const;
  // A short name of the zone for messages and diagnostics.
  virtual std::string Name() const = 0;
  // The same rules for one operation on one thread (a walk over a record's occurrences): they may
  // be read once and the offsets remembered, so the operation need not ask the C library again
  // for every date. This object itself by default. Must be held by a shared_ptr.
  virtual std::shared_ptr<const TimeZone> ForOneOperation() const { return shared_from_this(); }
};

// The rules of the process's time zone, following the TZ environment variable as the C library
// reads it (re-read on every call, so a change of TZ takes effect at once).
class ProcessTimeZone final : public TimeZone {
 public:
  LocalDateTime ToLocal(Instant instant) const override;
  LocalLookup Lookup(LocalDateTime local) const override;
  std::string Name() const override;
  // TZ read once, when this is called. The zone's rules are read by this layer from the file the C
  // library would read (or from the TZ text), giving the offsets the C library gives, each with the
  // exact span over which it holds, so a walk asks the C library nothing; rules this layer cannot
  // read with certainty are asked of the C library, each offset remembered with the span over which
  // it is known to hold. Not for use by several threads at once.
  std::shared_ptr<const TimeZone> ForOneOperation() const override;
};

// The device the component runs on: its clock and its zone. Replaceable process-wide by a host
// or a test; the defaults are the system clock and the process's time zone.
std::shared_ptr<const Clock> DeviceClock();
void DeviceClock(std::shared_ptr<const Clock> clock);
std::shared_ptr<const TimeZone> DeviceTimeZone();
void DeviceTimeZone(std::shared_ptr<const TimeZone> zone);

// Now, as the device's local date-time.
LocalDateTime LocalNow();

}  // namespace Platform
