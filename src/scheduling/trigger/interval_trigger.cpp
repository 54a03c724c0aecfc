#include "scheduling/trigger/interval_trigger.h"

namespace LocalNotificationProxy::LocalNotification::Trigger {

IntervalTrigger::IntervalTrigger(std::int32_t ticks, DateTrigger::Unit unit) noexcept : ticks(ticks), unit(unit) {}

std::optional<Platform::LocalDateTime> IntervalTrigger::GetNextTriggerDate(Platform::LocalDateTime date) {
  CountOccurrence();
  return AddInterval(date);
}

std::int32_t IntervalTrigger::StepSign() const noexcept {
  if (unit == DateTrigger::Unit::NULL_ || unit > DateTrigger::Unit::YEAR) return 0;
  return ticks > 0 ? 1 : ticks < 0 ? -1 : 0;
}

std::int64_t IntervalTrigger::FixedStepTicks() const noexcept {
  using Platform::LocalDateTime;
  std::int64_t unitTicks = 0;
  switch (unit) {
    case DateTrigger::Unit::SECOND: unitTicks = LocalDateTime::TicksPerSecond; break;
    case DateTrigger::Unit::MINUTE: unitTicks = LocalDateTime::TicksPerMinute; break;
    case DateTrigger::Unit::HOUR: unitTicks = LocalDateTime::TicksPerHour; break;
    case DateTrigger::Unit::DAY: unitTicks = LocalDateTime::TicksPerDay; break;
    case DateTrigger::Unit::WEEK: unitTicks = 7 * LocalDateTime::TicksPerDay; break;
    default: return 0;
  }
  // A step longer than the whole range leaves it at once; no leap is needed to find that out.
  std::int64_t step = 0;
  if (ticks <= 0 || __builtin_mul_overflow(std::int64_t{ticks}, unitTicks, &step) || step > LocalDateTime::MaxTicks) {
    return 0;
  }
  return step;
}

Platform::LocalDateTime IntervalTrigger::Leap(Platform::LocalDateTime date, std::int64_t steps) {
  CountOccurrences(steps);
  // steps * step lies below the range's length plus one step, far from 64-bit overflow; a leap
  // that leaves the range fails like the step that would have left it.
  return date.AddTicks(steps * FixedStepTicks());
}

}  // namespace LocalNotificationProxy::LocalNotification::Trigger
