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

  // Counts the occurrence first, then returns `date` moved by one step; never none.
  // Throws Platform::OutOfRangeError when the step leaves years 1 to 9999 (already counted then).
  std::optional<Platform::LocalDateTime> GetNextTriggerDate(Platform::LocalDateTime date) override;

 protected:
  // `date` moved by `ticks` units on the local clock reading (months keep the day unless the
  // target month is shorter). The weekly and quarterly products are taken in 64 bits, so a huge
  // `ticks` ends in Platform::OutOfRangeError, like any step that leaves years 1 to 9999.
  Platform::LocalDateTime AddInterval(Platform::LocalDateTime date) const;

 private:
  std::int32_t ticks;
  DateTrigger::Unit unit;
};

}  // namespace LocalNotificationProxy::LocalNotification::Trigger
