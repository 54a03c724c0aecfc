#pragma once

// The common base of the trigger calculators: it counts the dates asked of a calculator and
// declares the step units shared by the whole scheduling subsystem.

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/clock/local_date_time.h"

namespace LocalNotificationProxy::LocalNotification::Trigger {

class DateTrigger {
 public:
  // The size of one step. The order of the values matters: a calendar rule with a weekday raises
  // any unit below WEEK to WEEK. Values above YEAR arise from numeric unit texts and mean no step.
  enum class Unit : std::uint8_t {
    NULL_ = 0,  // "NULL" itself is a standard macro, hence the trailing underscore.
    SECOND = 1,
    MINUTE,
    HOUR,
    DAY,
    WEEK,
    MONTH,
    QUARTER,
    YEAR = 8,
  };

  virtual ~DateTrigger() = default;
  DateTrigger(const DateTrigger&) = delete;
  DateTrigger& operator=(const DateTrigger&) = delete;

  // One more than the number of dates asked of this calculator so far; 1 on a new one.
  std::int32_t Occurrence() const noexcept { return occurrence; }

  // Counts one occurrence and returns the raw date that follows `date` (the previous raw date,
  // or the starting point for the first occurrence); none when the walk has no further date.
  // Throws Platform::OutOfRangeError when the date would leave years 1 to 9999.
  virtual std::optional<Platform::LocalDateTime> GetNextTriggerDate(Platform::LocalDateTime date) = 0;

 protected:
  DateTrigger() = default;

  // Raises Occurrence by one; throws Platform::OverflowError instead of counting past the largest
  // 32-bit value, so a counter that readers compare against a 32-bit count never wraps.
  void CountOccurrence() {
    if (occurrence == std::numeric_limits<std::int32_t>::max()) [[unlikely]]
      ThrowCounterFull();
    ++occurrence;
  }
  // Raises Occurrence by `steps` at once, as that many CountOccurrence calls would; throws
  // Platform::OverflowError when that passes the largest 32-bit value.
  void CountOccurrences(std::int64_t steps);

 private:
  // Throws the OverflowError of a full counter; kept out of line so that counting stays inline.
  [[noreturn]] static void ThrowCounterFull();

  std::int32_t occurrence = 1;
};

}  // namespace LocalNotificationProxy::LocalNotification::Trigger
