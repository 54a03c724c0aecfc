#include "platform/clock/clock.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock/tz_file.h"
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
    throw OutOfRangeError("no local reading for " + std::to_string(unixSeconds) + " seconds since 1970");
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

// The local reading of `instant`, given the offset in force at a second since the Unix epoch.
// The offset is asked for first; the zone's name only for a message.
template <typename Offset>
LocalDateTime LocalWith(Instant instant, const Offset& offsetAt, const TimeZone& zone) {
  const SplitTicks utc = Split(instant.time_since_epoch().count());
  const std::int64_t offset = offsetAt(utc.seconds);
  // |seconds| < 2^63 / 10^7 and offsets are hours, so these sums cannot overflow.
  const std::int64_t localSeconds = utc.seconds + offset + UnixEpochSeconds;
  constexpr std::int64_t MaxSeconds = LocalDateTime::MaxTicks / LocalDateTime::TicksPerSecond;
  if (localSeconds < 0 || localSeconds > MaxSeconds) {
    throw OutOfRangeError("the instant " + std::to_string(ToUnixMilliseconds(instant)) +
                          " ms reads outside years 1 to 9999 in " + zone.Name());
  }
  return LocalDateTime::FromTicks(localSeconds * LocalDateTime::TicksPerSecond + utc.fraction);
}

// The instants of a local reading, given the offset in force at a second since the Unix epoch.
template <typename Offset>
LocalLookup LookupWith(LocalDateTime local, const Offset& offsetAt) {
  const SplitTicks reading = Split(local.Ticks());
  // The reading's seconds as if it were UTC; an instant is this minus the offset in force then.
  const std::int64_t asUtc = reading.seconds - UnixEpochSeconds;
  const auto at = [&](std::int64_t offset) {
    return Instant{Ticks{(asUtc - offset) * LocalDateTime::TicksPerSecond + reading.fraction}};
  };
  const auto unique = [&](std::int64_t offset) {
    return LocalLookup{LocalLookup::Kind::Unique, at(offset), at(offset)};
  };
  const std::int64_t before = offsetAt(asUtc - SearchWindowSeconds);
  const std::int64_t after = offsetAt(asUtc + SearchWindowSeconds);
  // A candidate is genuine when the offset at its instant is the one it was computed with.
  const std::int64_t atBefore = offsetAt(asUtc - before);
  const bool beforeHolds = atBefore == before;
  const bool afterHolds = after != before && offsetAt(asUtc - after) == after;
  if (beforeHolds && afterHolds) {
    return {LocalLookup::Kind::Repeated, at(std::max(before, after)), at(std::min(before, after))};
  }
  if (beforeHolds) return unique(before);
  if (afterHolds) return unique(after);
  // Either a skipped reading (spring gap) or a window with two changes; then the offset at the
  // first guess may be the one in between.
  if (atBefore != before && atBefore != after && offsetAt(asUtc - atBefore) == atBefore) {
    return unique(atBefore);
  }
  return {LocalLookup::Kind::Skipped, at(after), at(before)};
}

// A zone for one operation, answering from the offsets its class Zone gives through
// Zone::Offset(second since the Unix epoch), which throws OutOfRangeError as OffsetAt does.
template <typename Zone>
class OperationZone : public TimeZone {
 public:
  explicit OperationZone(std::string name) : name_(std::move(name)) {}

  LocalDateTime ToLocal(Instant instant) const final {
    return LocalWith(
        instant, [this](std::int64_t second) { return static_cast<const Zone*>(this)->Offset(second); }, *this);
  }
  LocalLookup Lookup(LocalDateTime local) const final {
    return LookupWith(local, [this](std::int64_t second) { return static_cast<const Zone*>(this)->Offset(second); });
  }
  std::string Name() const final { return name_; }

 private:
  std::string name_;
};

// The process's zone for one operation: TZ is read once, when it is made, and each offset asked
// of the C library is remembered with the span of seconds over which it is known to hold. Spans
// grow by asking about a second at most MaxReach beyond them: when the offset there is the same,
// it held all along, for zones change their offset at most once within that reach (in the
// time-zone database two changes lie at least six days apart); when it differs, the one change in
// between is found by halving. A walk over nearby dates so asks about once per date or less.
class RememberedProcessZone final : public OperationZone<RememberedProcessZone> {
 public:
  explicit RememberedProcessZone(std::string name) : OperationZone(std::move(name)) {
    std::lock_guard lock(ZoneMutex());
    RefreshZone();
  }

 private:
  friend OperationZone;

  static constexpr std::int64_t MaxReach = 2 * 86'400;
  static constexpr std::size_t SpanCount = 4;

  // Without the zone mutex: the C library serialises localtime_r with tzset itself, and the mutex
  // could not keep the remembered spans consistent with a change of TZ in the middle of an
  // operation anyway; the rules are those read when the operation began.
  static std::int64_t Ask(std::int64_t second) { return OffsetAt(second); }

  std::int64_t Offset(std::int64_t second) const {
    OffsetSpan* nearest = nullptr;
    std::int64_t nearestDistance = MaxReach + 1;
    for (std::size_t i = 0; i < used_; ++i) {
      OffsetSpan& span = spans_[i];
      if (second >= span.first && second <= span.last) return span.offset;
      const std::int64_t distance = second > span.last ? second - span.last : span.first - second;
      if (distance < nearestDistance) {
        nearest = &span;
        nearestDistance = distance;
      }
    }
    const std::int64_t offset = Ask(second);
    if (nearest == nullptr) {
      Remember({second, second, offset});
    } else if (offset == nearest->offset) {
      nearest->first = std::min(nearest->first, second);
      nearest->last = std::max(nearest->last, second);
    } else if (second > nearest->last) {
      // The last second of the old offset and the first of the new one, by halving.
      std::int64_t old = nearest->last;
      std::int64_t changed = second;
      while (changed - old > 1) {
        const std::int64_t middle = old + (changed - old) / 2;
        (Ask(middle) == nearest->offset ? old : changed) = middle;
      }
      nearest->last = old;
      Remember({changed, second, offset});
    } else {
      std::int64_t changed = second;
      std::int64_t old = nearest->first;
      while (old - changed > 1) {
        const std::int64_t middle = changed + (old - changed) / 2;
        (Ask(middle) == nearest->offset ? old : changed) = middle;
      }
      nearest->first = old;
      Remember({second, changed, offset});
    }
    return offset;
  }

  void Remember(OffsetSpan span) const {
    if (used_ < SpanCount) {
      spans_[used_++] = span;
      return;
    }
    spans_[next_] = span;
    next_ = (next_ + 1) % SpanCount;
  }

  mutable std::array<OffsetSpan, SpanCount> spans_{};
  mutable std::size_t used_ = 0;
  mutable std::size_t next_ = 0;
};

// The process's zone for one operation, from rules read out of the zone's file (or TZ text) by
// this layer: each offset is known with the exact span over which it holds, so a walk asks for a
// new span only when it crosses a change of offset or a year where a closing rule applies. Seconds
// outside years 1 to 9999 (with two days to spare) are still asked of the C library, which
// decides, as ever, how such a reading fails.
class ReadProcessZone final : public OperationZone<ReadProcessZone> {
 public:
  ReadProcessZone(std::string name, std::shared_ptr<const TzFile> rules)
      : OperationZone(std::move(name)), rules_(std::move(rules)) {}

 private:
  friend OperationZone;

  static constexpr std::int64_t Spare = 2 * 86'400;
  static constexpr std::int64_t FirstSecond = -UnixEpochSeconds - Spare;
  static constexpr std::int64_t LastSecond =
      LocalDateTime::MaxTicks / LocalDateTime::TicksPerSecond - UnixEpochSeconds + Spare;
  static constexpr std::size_t SpanCount = 4;

  std::int64_t Offset(std::int64_t second) const {
    if (second >= recent_.first && second <= recent_.last) return recent_.offset;
    return OffsetBeyondRecent(second);
  }

  std::int64_t OffsetBeyondRecent(std::int64_t second) const {
    if (second < FirstSecond || second > LastSecond) return OffsetAt(second);
    for (OffsetSpan& span : older_) {
      if (second >= span.first && second <= span.last) {
        std::swap(span, recent_);
        return recent_.offset;
      }
    }
    older_[next_] = recent_;
    next_ = (next_ + 1) % SpanCount;
    recent_ = rules_->SpanAt(second);
    recent_.first = std::max(recent_.first, FirstSecond);
    recent_.last = std::min(recent_.last, LastSecond);
    return recent_.offset;
  }

  std::shared_ptr<const TzFile> rules_;
  // The span last used, and the ones used before it; empty spans (first > last) at the start.
  mutable OffsetSpan recent_{1, 0, 0};
  mutable std::array<OffsetSpan, SpanCount> older_{{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}};
  mutable std::size_t next_ = 0;
};

// The rules last read for the process's zone and what they were read for: the TZ and TZDIR
// values and, while TZ is unset, the identity of the default zone file, so that a changed
// setting or a replaced file is read anew (as the C library does) and an unchanged one is not.
// Nothing in `rules` when the C library has to be asked instead. Guarded by the zone mutex.
struct ReadRules {
  bool valid = false;
  std::optional<std::string> tz;
  std::optional<std::string> tzdir;
  struct stat file {};
  bool fileFound = false;
  std::shared_ptr<const TzFile> rules;
};

std::optional<std::string> TextOrNothing(const char* text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The rules for the TZ and TZDIR values given, read again only when they or the default zone file
// changed; to be called with the zone mutex held.
std::shared_ptr<const TzFile> RulesFor(const char* tz, const char* tzdir) {
  static ReadRules read;
  struct stat file {};
  const bool fileFound = tz == nullptr && ::stat(TzFile::DefaultZoneFile, &file) == 0;
  const auto sameText = [](const std::optional<std::string>& kept, const char* now) {
    return kept ? now != nullptr && *kept == now : now == nullptr;
  };
  if (read.valid && sameText(read.tz, tz) && sameText(read.tzdir, tzdir) &&
      (tz != nullptr || (fileFound == read.fileFound && (!fileFound || SameFile(file, read.file))))) {
    return read.rules;
  }
  std::optional<TzFile> rules = TzFile::ForTz(tz, tzdir);
  read.valid = true;
  read.tz = TextOrNothing(tz);
  read.tzdir = TextOrNothing(tzdir);
  read.file = file;
  read.fileFound = fileFound;
  read.rules = rules ? std::make_shared<const TzFile>(std::move(*rules)) : nullptr;
  return read.rules;
}

// The name ProcessTimeZone::Name() gives for the TZ value.
std::string ZoneName(const char* tz) {
  if (tz == nullptr) return "localtime";
  // The C library reads an empty TZ as UTC.
  return *tz == '\0' ? std::string("UTC") : std::string(tz);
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

namespace {

constexpr std::int64_t SecondsPerDay = 86'400;

void CheckOffset(std::int64_t offsetSeconds) {
  if (offsetSeconds <= -SecondsPerDay || offsetSeconds >= SecondsPerDay) {
    throw OutOfRangeError("an offset from UTC of " + std::to_string(offsetSeconds) + " seconds is a day or more");
  }
}

}  // namespace

Instant InstantAtOffset(LocalDateTime local, std::int64_t offsetSeconds) {
  CheckOffset(offsetSeconds);
  return Instant{Ticks{local.Ticks() - UnixEpochTicks - offsetSeconds * LocalDateTime::TicksPerSecond}};
}

std::int64_t OffsetSeconds(LocalDateTime local, Instant instant) noexcept {
  return (local.Ticks() - UnixEpochTicks - instant.time_since_epoch().count()) / LocalDateTime::TicksPerSecond;
}

std::string OffsetText(std::int64_t offsetSeconds) {
  CheckOffset(offsetSeconds);
  const std::int64_t size = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  const auto twoDigits = [](std::int64_t value) {
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  };
  std::string text = (offsetSeconds < 0 ? "-" : "+") + twoDigits(size / 3600) + ":" + twoDigits(size / 60 % 60);
  if (size % 60 != 0) text += ":" + twoDigits(size % 60);
  return text;
}

std::int64_t ParseOffset(std::string_view text) {
  const auto digit = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
  const auto number = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const bool shape = (text.size() == 6 || text.size() == 9) && (text[0] == '+' || text[0] == '-') && digit(1) &&
                     digit(2) && text[3] == ':' && digit(4) && digit(5) &&
                     (text.size() == 6 || (text[6] == ':' && digit(7) && digit(8)));
  if (!shape || number(1) > 23 || number(4) > 59 || (text.size() == 9 && number(7) > 59)) {
    throw FormatError("not a time-zone offset: " + std::string(text));
  }
  const std::int64_t size = number(1) * 3600 + number(4) * 60 + (text.size() == 9 ? number(7) : 0);
  return text[0] == '-' ? -size : size;
}

Instant SystemClock::Now() const { return std::chrono::floor<Ticks>(std::chrono::system_clock::now()); }

Instant ManualClock::Now() const { return Instant{Ticks{now_.load()}}; }

void ManualClock::Set(Instant now) noexcept { now_.store(now.time_since_epoch().count()); }

void ManualClock::Advance(Ticks by) noexcept {
  // Saturates at the ends of the tick range rather than wrapping to the opposite end of time.
  std::int64_t current = now_.load();
  std::int64_t next = 0;
  do {
    if (__builtin_add_overflow(current, by.count(), &next)) {
      next = by.count() > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
  } while (!now_.compare_exchange_weak(current, next));
}

Instant TimeZone::ToInstant(LocalDateTime local) const {
  const LocalLookup found = Lookup(local);
  return found.kind == LocalLookup::Kind::Skipped ? found.later : found.earlier;
}

LocalDateTime ProcessTimeZone::ToLocal(Instant instant) const {
  // Locked only while the C library is asked: Name() takes the lock too.
  const auto offsetAt = [](std::int64_t second) {
    std::lock_guard lock(ZoneMutex());
    RefreshZone();
    return OffsetAt(second);
  };
  return LocalWith(instant, offsetAt, *this);
}

LocalLookup ProcessTimeZone::Lookup(LocalDateTime local) const {
  std::lock_guard lock(ZoneMutex());
  RefreshZone();
  return LookupWith(local, OffsetAt);
}

std::shared_ptr<const TimeZone> ProcessTimeZone::ForOneOperation() const {
  std::string name;
  std::shared_ptr<const TzFile> rules;
  {
    std::lock_guard lock(ZoneMutex());
    const char* tz = std::getenv("TZ");
    name = ZoneName(tz);
    rules = RulesFor(tz, std::getenv("TZDIR"));
  }
  if (rules) return std::make_shared<ReadProcessZone>(std::move(name), std::move(rules));
  return std::make_shared<RememberedProcessZone>(std::move(name));
}

std::string ProcessTimeZone::Name() const {
  std::lock_guard lock(ZoneMutex());
  return ZoneName(std::getenv("TZ"));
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
