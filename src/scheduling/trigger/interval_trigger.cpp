#include "scheduling/trigger/interval_trigger.h"

namespace LocalNotificationProxy::LocalNotification::Trigger {

IntervalTrigger::IntervalTrigger(std::int32_t ticks, DateTrigger::Unit unit) noexcept
    : ticks(ticks), unit(unit) {}

std::optional<Platform::LocalDateTime> IntervalTrigger::GetNextTriggerDate(Platform::LocalDateTime date) {
  CountOccurrence();
  return AddInterval(date);
}

Platform::LocalDateTime IntervalTrigger::AddInterval(Platform::LocalDateTime date) const {
  const std::int64_t amount = ticks;
  switch (unit) {
    case DateTrigger::Unit::SECOND:
      return date.AddSeconds(amount);
    case DateTrigger::Unit::MINUTE:
      return date.AddMinutes(amount);
    case DateTrigger::Unit::HOUR:
      return date.AddHours(amount);
    case DateTrigger::Unit::DAY:
      return date.AddDays(amount);
    case DateTrigger::Unit::WEEK:
      return date.AddDays(amount * 7);
    case DateTrigger::Unit::MONTH:
      return date.AddMonths(amount);
    case DateTrigger::Unit::QUARTER:
      return date.AddMonths(amount * 3);
    case DateTrigger::Unit::YEAR:
      return date.AddYears(amount);
    case DateTrigger::Unit::NULL_:
      break;
  }
  // NULL_ and every value above YEAR: the date does not move.
  return date;
}

}  // namespace LocalNotificationProxy::LocalNotification::Trigger
