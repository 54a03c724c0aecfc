#pragma once

// Instants written and read as UTC ISO texts, so that expectations about absolute times read as dates.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/clock/local_date_time.h"

namespace Testing {

// Ticks from 0001-01-01T00:00:00 to 1970-01-01T00:00:00, the epoch of Platform::Instant.
inline constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;

// The instant of a UTC reading "YYYY-MM-DDTHH:MM[:SS[.fffffff]]"; throws as LocalDateTime::Parse.
inline Platform::Instant Utc(std::string_view text) {
  return Platform::Instant{Platform::Ticks{Platform::LocalDateTime::Parse(text).Ticks() - UnixEpochTicks}};
}

// The UTC reading of an instant; throws OutOfRangeError outside years 1 to 9999.
inline std::string Iso(Platform::Instant instant) {
  return Platform::LocalDateTime::FromTicks(instant.time_since_epoch().count() + UnixEpochTicks).ToString();
}

}  // namespace Testing
