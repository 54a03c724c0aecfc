#pragma once

// Repeats by a fixed step of `ticks` units; the first raw date already lies one step after the
// starting point, so a step of zero repeats the starting point itself.

#include <cstdint>
#include <optional>

#include "scheduling/trigger/date_trigger.h"

namespace LocalNotificationProxy::LocalNotification::Trigger {

class IntervalTrigger : public DateTrigger {
 public:
  // Keeps the step; `ticks` may be zero or negative, and a unit above YEAR means no step.
  IntervalTrigger(std::int32_t ticks, DateTrigger::Unit unit) noexcept;

  // The unit of one step.
  DateTrigger::Unit Unit() const noexcept { return unit; }

  // 1 when each step moves the date forward, -1 when back, 0 when it stays (no step).
  std::int32_t StepSign() const noexcept;

  // The length of one step in 100-ns ticks when every step has that same length and moves forward
  // (seconds to weeks); 0 for calendar steps (months and longer), steps back and no step.
  std::int64_t FixedStepTicks() const noexcept;

  // Counts `steps` occurrences at once and returns `date` moved by that many steps of fixed
  // length, as that many calls of GetNextTriggerDate would. Only for a FixedStepTicks above 0 and
  // `steps` of at least 1. Throws OverflowError as the counter does, Platform::OutOfRangeError
  // when the date leaves years 1 to 9999.
  Platform::LocalDateTime Leap(Platform::LocalDateTime date, std::int64_t steps);

  // Counts the occurrence first, then returns `date` moved by one step; never none.
  // Throws Platform::OutOfRangeError when the step leaves years 1 to 9999 (already counted then).
  std::optional<Platform::LocalDateTime> GetNextTriggerDate(Platform::LocalDateTime date) override;

 protected:
  // `date` moved by `ticks` units on the local clock reading (months keep the day unless the
  // target month is shorter). The weekly and quarterly products are taken in 64 bits, so a huge
  // `ticks` ends in Platform::OutOfRangeError, like any step that leaves years 1 to 9999.
  Platform::LocalDateTime AddInterval(Platform::LocalDateTime date) const {
    const std::int64_t amount = ticks;
    switch (unit) {
      case DateTrigger::Unit::SECOND: return date.AddSeconds(amount);
      case DateTrigger::Unit::MINUTE: return date.AddMinutes(amount);
      case DateTrigger::Unit::HOUR: return date.AddHours(amount);
      case DateTrigger::Unit::DAY: return date.AddDays(amount);
      case DateTrigger::Unit::WEEK: return date.AddDays(amount * 7);
      case DateTrigger::Unit::MONTH: return date.AddMonths(amount);
      case DateTrigger::Unit::QUARTER: return date.AddMonths(amount * 3);
      case DateTrigger::Unit::YEAR: return date.AddYears(amount);
      case DateTrigger::Unit::NULL_: break;
    }
    // NULL_ and every value above YEAR: the date does not move.
    return date;
  }

 private:
  std::int32_t ticks;
  DateTrigger::Unit unit;
};

}  // namespace LocalNotificationProxy::LocalNotification::Trigger
