#include "scheduling/trigger/match_trigger.h"

#include <algorithm>

namespace LocalNotificationProxy::LocalNotification::Trigger {

namespace {

using Platform::LocalDateTime;
using Unit = DateTrigger::Unit;

// Positions in the component lists.
constexpr std::size_t MinuteAt = 0, HourAt = 1, DayAt = 2, MonthAt = 3, YearAt = 4;
constexpr std::size_t WeekdayAt = 0, WeekOfMonthAt = 2;

using Matchers = MatchTrigger::Matchers;
using Specials = MatchTrigger::Specials;

// A date or none, passed between the steps below as its ticks or NoDate: a std::optional handed
// from one step to the next goes through memory and costs more than the step itself.
constexpr std::int64_t NoDate = -1;

std::optional<LocalDateTime> Found(std::int64_t ticks) {
  if (ticks == NoDate) return std::nullopt;
  return LocalDateTime::FromTicks(ticks);
}

std::int32_t WeekdayNumber(LocalDateTime date) noexcept {
  return MatchTrigger::WEEKDAYS[static_cast<std::size_t>(date.DayOfWeek())];
}

std::int32_t WeekOfMonth(LocalDateTime date) noexcept {
  const int dayOfMonth = date.Day();
  const int firstDayOfWeek = ((date.DayOfWeek() - (dayOfMonth - 1) % 7) + 7) % 7;
  const std::int32_t firstWeekday = MatchTrigger::WEEKDAYS[static_cast<std::size_t>(firstDayOfWeek)];
  return ((dayOfMonth - 1) + (firstWeekday - 1)) / 7 + 1;
}

// The rules of SetDayOfWeek, SetWeekOfMonth, ApplySpecials and GetTriggerDate, in that order, each
// answering a tick count or NoDate; the members wrap them.

std::int64_t DayOfWeekTicks(const Matchers& matchers, const Specials& specials, LocalDateTime date) {
  if (matchers[DayAt]) {
    return NoDate;
  }
  const std::int32_t target = *specials[WeekdayAt];
  const std::int32_t weekday = WeekdayNumber(date);
  // Month and year are decoded only when a fixed one may forbid the move.
  const bool fenced = matchers[MonthAt] || matchers[YearAt];
  const LocalDateTime::Fields from = fenced ? date.Civil() : LocalDateTime::Fields{};
  if (weekday > target) {
    if (!specials[WeekOfMonthAt]) {
      // On to next week's day: one move rather than two, failing where the week's step alone would.
      if (date.Ticks() > LocalDateTime::MaxTicks - 7 * LocalDateTime::TicksPerDay) (void)date.AddDays(7);
      date = date.AddDays(std::int64_t{7} + target - weekday);
      if (fenced) {
        const LocalDateTime::Fields to = date.Civil();
        if ((matchers[MonthAt] && to.month != from.month) || (matchers[YearAt] && to.year != from.year)) {
          return NoDate;
        }
      }
      return date.Ticks();
    } else if (!matchers[MonthAt]) {
      date = date.AddMonths(1);
    } else if (!matchers[YearAt]) {
      date = date.AddYears(1);
    } else {
      return NoDate;
    }
  }
  date = date.AddDays(static_cast<std::int64_t>(target) - weekday);
  if (fenced) {
    const LocalDateTime::Fields to = date.Civil();
    if ((matchers[MonthAt] && to.month != from.month) || (matchers[YearAt] && to.year != from.year)) {
      return NoDate;
    }
  }
  return date.Ticks();
}

std::int64_t WeekOfMonthTicks(const Matchers& matchers, const Specials& specials, LocalDateTime date) {
  const std::int32_t target = *specials[WeekOfMonthAt];
  const std::int32_t week = WeekOfMonth(date);
  const int year = date.Year();
  if (week > target) {
    if (!matchers[MonthAt]) {
      date = date.AddMonths(1);
    } else if (!matchers[YearAt]) {
      date = date.AddYears(1);
    } else {
      return NoDate;
    }
    if (matchers[YearAt] && date.Year() != year) {
      return NoDate;
    }
  }
  const int month = date.Month();
  const int monthYear = date.Year();
  // 64-bit, so a far-off target week ends in an out-of-range date rather than an overflow.
  date = date.AddDays((static_cast<std::int64_t>(target) - week) * 7);
  if (date.Month() != month) {
    // The 1st of the month the week was looked for in: its own year, not the year the shift
    // reached, or a December whose shift ends in January would jump a whole year ahead.
    return LocalDateTime(monthYear, month, 1, date.Hour(), date.Minute(), 0).Ticks();
  }
  if (matchers[DayAt] || week == target) {
    return date.Ticks();
  }
  return date.AddDays(1 - WeekdayNumber(date)).Ticks();
}

std::int64_t SpecialsTicks(const Matchers& matchers, const Specials& specials, LocalDateTime date) {
  std::int64_t result = date.Ticks();
  if (specials[WeekOfMonthAt]) {
    result = WeekOfMonthTicks(matchers, specials, date);
  }
  if (specials[WeekdayAt] && result != NoDate) {
    result = DayOfWeekTicks(matchers, specials, LocalDateTime::FromTicks(result));
  }
  return result;
}

// `known` holds the fields of `now` when the caller has them already; null makes them decoded here
// when needed.
std::int64_t TriggerTicks(const Matchers& matchers, const Specials& specials, DateTrigger::Unit unit, LocalDateTime now,
                          const LocalDateTime::Fields* known) {
  const int hour = matchers[HourAt].value_or(0);
  const int minute = matchers[MinuteAt].value_or(0);
  // With year, month and day free, the date is the day of `now` at the given time: no need to
  // decode `now` unless the date lies behind it. Otherwise both are decoded once, as the rows below
  // compare their fields again and again.
  const bool timeExists = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
  const auto onDayOfNow = [&] {
    return LocalDateTime::FromTicks(now.Date().Ticks() + hour * LocalDateTime::TicksPerHour +
                                    minute * LocalDateTime::TicksPerMinute);
  };
  if (timeExists && !matchers[YearAt] && !matchers[MonthAt] && !matchers[DayAt]) {
    const LocalDateTime date = onDayOfNow();
    if (date >= now) {
      return SpecialsTicks(matchers, specials, date);
    }
  }
  const LocalDateTime::Fields at = known ? *known : now.Civil();
  const int year = matchers[YearAt].value_or(at.year);
  const int month = matchers[MonthAt].value_or(at.month);
  const int day = matchers[DayAt].value_or(at.day);
  // The day of `now` itself (where a month or year step lands when the day is fixed) needs no
  // encoding from its fields.
  LocalDateTime date = timeExists && year == at.year && month == at.month && day == at.day
                           ? onDayOfNow()
                           : LocalDateTime(year, month, day, hour, minute, 0);
  if (date >= now) {
    return SpecialsTicks(matchers, specials, date);
  }
  if (unit == DateTrigger::Unit::NULL_ || year < at.year) {
    return NoDate;
  }
  const bool yearGiven = matchers[YearAt].has_value();
  const bool monthGiven = matchers[MonthAt].has_value();
  const bool dayGiven = matchers[DayAt].has_value();
  const bool weekly = unit == DateTrigger::Unit::DAY || unit == DateTrigger::Unit::WEEK;

  // The shifts that bring `date` (earlier than `now`) up to or past it, each one component of `now`
  // minus that of `date`, plus one where the component itself must pass `now`.
  const auto yearsPast = [&] { return date.AddYears(std::int64_t{at.year} - year + 1); };
  const auto monthsPast = [&] { return date.AddMonths(std::int64_t{at.month} - month + 1); };
  const auto daysOfYearPast = [&] {
    return date.AddDays(std::int64_t{Platform::DayOfYear(at.year, at.month, at.day)} -
                        Platform::DayOfYear(year, month, day) + 1);
  };
  const auto daysOfMonthPast = [&] { return date.AddDays(std::int64_t{at.day} - day + 1); };

  // The first component of `date` that lies behind `now` picks how far the date moves; behind by
  // less than a minute, it stays as it is.
  if (month < at.month) {
    if (unit == DateTrigger::Unit::MONTH) {
      // unchanged
    } else if (unit == DateTrigger::Unit::YEAR || !yearGiven) {
      date = yearsPast();
    } else {
      return NoDate;
    }
  } else if (Platform::DayOfYear(year, month, day) < Platform::DayOfYear(at.year, at.month, at.day)) {
    if (weekly) {
      // unchanged
    } else if (unit == DateTrigger::Unit::MONTH) {
      date = monthsPast();
    } else if (unit == DateTrigger::Unit::YEAR) {
      date = yearsPast();
    } else if (!monthGiven) {
      date = monthsPast();
    } else if (!yearGiven) {
      date = yearsPast();
    } else {
      return NoDate;
    }
  } else if (hour < at.hour) {
    if (unit == DateTrigger::Unit::HOUR) {
      date = date.AddHours(std::int64_t{at.hour} - hour);
    } else if (weekly) {
      date = daysOfMonthPast();
    } else if (unit == DateTrigger::Unit::MONTH) {
      date = monthsPast();
    } else if (unit == DateTrigger::Unit::YEAR) {
      date = yearsPast();
    } else if (!dayGiven) {
      date = daysOfYearPast();
    } else if (!monthGiven) {
      date = monthsPast();
    } else {
      return NoDate;
    }
  } else if (minute < at.minute) {
    if (unit == DateTrigger::Unit::HOUR) {
      date = date.AddHours(std::int64_t{at.hour} - hour + 1);
    } else if (weekly) {
      date = daysOfYearPast();
    } else if (unit == DateTrigger::Unit::MONTH) {
      date = monthsPast();
    } else if (unit == DateTrigger::Unit::YEAR) {
      date = yearsPast();
    } else {
      date = date.AddMinutes(std::int64_t{at.minute} - minute + 1);
    }
  }
  return SpecialsTicks(matchers, specials, date);
}

}  // namespace

MatchTrigger::MatchTrigger(const Matchers& matchers, const Specials& specials) noexcept
    : IntervalTrigger(1, GetUnit(matchers, specials)), matchers(matchers), specials(specials) {}

std::optional<LocalDateTime> MatchTrigger::GetNextTriggerDate(LocalDateTime baseDate) {
  // The starting point is fitted as it is; only later dates step on from the previous one.
  const DateTrigger::Unit unit = Unit();
  if (Occurrence() > 1) {
    if (unit == DateTrigger::Unit::MONTH || unit == DateTrigger::Unit::YEAR) {
      // The step of one month (a year: twelve, failing alike) yields the new date's fields on the
      // way; the fit reuses them rather than decoding the date again.
      LocalDateTime::Fields fields{};
      const LocalDateTime date = baseDate.AddMonths(unit == DateTrigger::Unit::MONTH ? 1 : 12, fields);
      CountOccurrence();
      return Found(TriggerTicks(matchers, specials, unit, date, &fields));
    }
    baseDate = AddInterval(baseDate);
  }
  CountOccurrence();
  return Found(TriggerTicks(matchers, specials, unit, baseDate, nullptr));
}

DateTrigger::Unit MatchTrigger::GetUnit(const Matchers& matchers, const Specials& specials) noexcept {
  const auto firstAbsent = std::find(matchers.begin(), matchers.end(), std::nullopt);
  // All five given: position -1, whose entry one further on is the absent one at index 0.
  const std::size_t entry =
      firstAbsent == matchers.end() ? 0 : static_cast<std::size_t>(firstAbsent - matchers.begin()) + 1;
  DateTrigger::Unit unit = INTERVALS[entry].value_or(DateTrigger::Unit::NULL_);
  if (specials[WeekdayAt] && unit < DateTrigger::Unit::WEEK) {
    unit = DateTrigger::Unit::WEEK;
  }
  return unit;
}

LocalDateTime MatchTrigger::GetBaseTriggerDate(LocalDateTime date) const {
  const LocalDateTime::Fields fields = date.Civil();
  return LocalDateTime(matchers[YearAt].value_or(fields.year), matchers[MonthAt].value_or(fields.month),
                       matchers[DayAt].value_or(fields.day), matchers[HourAt].value_or(0),
                       matchers[MinuteAt].value_or(0), 0);
}

std::optional<LocalDateTime> MatchTrigger::GetTriggerDate(LocalDateTime now) const {
  return Found(TriggerTicks(matchers, specials, Unit(), now, nullptr));
}

std::optional<LocalDateTime> MatchTrigger::ApplySpecials(LocalDateTime date) const {
  return Found(SpecialsTicks(matchers, specials, date));
}

std::optional<LocalDateTime> MatchTrigger::SetWeekOfMonth(LocalDateTime date) const {
  return Found(WeekOfMonthTicks(matchers, specials, date));
}

std::optional<LocalDateTime> MatchTrigger::SetDayOfWeek(LocalDateTime date) const {
  return Found(DayOfWeekTicks(matchers, specials, date));
}

std::int32_t MatchTrigger::GetWeekOFMonth(LocalDateTime date) noexcept { return WeekOfMonth(date); }

}  // namespace LocalNotificationProxy::LocalNotification::Trigger
