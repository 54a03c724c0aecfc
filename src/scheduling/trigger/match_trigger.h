#pragma once

// Fires at every date that matches fixed calendar components (minute, hour, day, month, year),
// narrowed by a weekday and a week of the month. It steps one unit from the previous date, the
// unit following from which components are given, and fits the result to the components again.

#include <array>
#include <cstdint>
#include <optional>

#include "scheduling/trigger/interval_trigger.h"

namespace LocalNotificationProxy::LocalNotification::Trigger {

class MatchTrigger : public IntervalTrigger {
 public:
  // Minute, Hour, Day, Month, Year, in this order; absent where the rule leaves it free.
  using Matchers = std::array<std::optional<std::int32_t>, 5>;
  // Weekday (1 Monday to 7 Sunday), WeekdayOrdinal, WeekOfMonth, Quarter, in this order. Only
  // Weekday and WeekOfMonth take part in the calculation; the others are carried along.
  using Specials = std::array<std::optional<std::int32_t>, 4>;

  // Repeat unit by the position of the first absent matcher; position 0 (all given) has none.
  static constexpr std::array<std::optional<DateTrigger::Unit>, 6> INTERVALS{
      std::nullopt,           DateTrigger::Unit::MINUTE, DateTrigger::Unit::HOUR,
      DateTrigger::Unit::DAY, DateTrigger::Unit::MONTH,  DateTrigger::Unit::YEAR};
  // Weekday number (Monday 1 to Sunday 7) by day of the week counted from Sunday = 0.
  static constexpr std::array<std::int32_t, 7> WEEKDAYS{7, 1, 2, 3, 4, 5, 6};

  // Steps by one unit worked out from the components; component values are not checked here:
  // those that name no date fail later, when a date is fitted to them.
  MatchTrigger(const Matchers& matchers, const Specials& specials) noexcept;

  // The first call fits `baseDate` itself; every later call steps one unit from the previous
  // raw date first. None when the components allow no further date (a fixed date in the past,
  // a weekday together with a day of the month, a fixed month or year left behind).
  // Throws Platform::OutOfRangeError when the step fails (not counted then) or when the fitted
  // components name no existing date (counted then).
  std::optional<Platform::LocalDateTime> GetNextTriggerDate(Platform::LocalDateTime baseDate) override;

 protected:
  // Helpers kept out of the public interface; protected rather than private so tests can probe
  // the calendar rules one by one.

  // MINUTE when the minute is free, else the unit of the first free component above it, NULL_
  // when all five are fixed; a weekday raises any unit below WEEK to WEEK.
  static DateTrigger::Unit GetUnit(const Matchers& matchers, const Specials& specials) noexcept;

  // The components, with the year, month and day of `date` where they are free and 00:00 where
  // hour and minute are free; throws Platform::OutOfRangeError when they name no existing date.
  Platform::LocalDateTime GetBaseTriggerDate(Platform::LocalDateTime date) const;

  // The earliest date at or after `now` that the components and the unit reach by the shifting
  // rules, with the special rules applied; none when the fixed components exclude every such date.
  std::optional<Platform::LocalDateTime> GetTriggerDate(Platform::LocalDateTime now) const;

  // Applies the week of the month, then the weekday, to `date`; none when either finds no date.
  std::optional<Platform::LocalDateTime> ApplySpecials(Platform::LocalDateTime date) const;

  // Moves `date` into the wanted week of the month, into the next month (or year) when that week
  // has passed; the 1st of the month when the shift leaves the month. None when Year forbids the
  // move.
  std::optional<Platform::LocalDateTime> SetWeekOfMonth(Platform::LocalDateTime date) const;

  // Moves `date` forward to the wanted weekday; none when Day is fixed too, or when Month or Year
  // forbid the move.
  std::optional<Platform::LocalDateTime> SetDayOfWeek(Platform::LocalDateTime date) const;

  // Week of the month, 1 to 6, weeks starting on Monday and week 1 holding the 1st of the month.
  static std::int32_t GetWeekOFMonth(Platform::LocalDateTime date) noexcept;

 private:
  Matchers matchers;
  Specials specials;
};

}  // namespace LocalNotificationProxy::LocalNotification::Trigger
