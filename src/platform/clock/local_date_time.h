#pragma once

// A local date-time: a Gregorian date in years 1 to 9999 and a time of day, with 100-ns
// resolution, as read on the wall clock of the user's time zone. It knows nothing of time zones:
// all arithmetic is on the clock reading, so adding a day keeps the time of day across a
// daylight-saving change. Every operation that would leave years 1 to 9999 throws
// Platform::OutOfRangeError; no operation overflows.
//
// Month-end rule: adding months keeps the day of the month unless the target month is shorter,
// in which case the day becomes that month's last day (31 January + 1 month = 29 February 2024).
// Adding years is adding twelve times as many months (29 February 2024 + 1 year = 28 February 2025).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// Gregorian: every fourth year, but of the centuries only those divisible by 400.
constexpr bool IsLeapYear(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days in the given month of the given year (Gregorian); 0 for a month outside 1 to 12.
constexpr int DaysInMonth(int year, int month) noexcept {
  constexpr int Lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : Lengths[month - 1];
}

// Day of the year, 1 to 366, of a date known to exist.
constexpr int DayOfYear(int year, int month, int day) noexcept {
  constexpr int DaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return DaysBefore[month - 1] + day + (month > 2 && IsLeapYear(year) ? 1 : 0);
}

// Day numbers counted from 0001-01-01 = 0, for dates in years 1 to 9999. The conversions are
// Howard Hinnant's days_from_civil / civil_from_days, shifted to an era that starts on 0000-03-01
// so that every quantity stays non-negative (no floor division needed, no loops); unsigned 32-bit
// arithmetic throughout, as divisions by constants are cheapest so. Inline, so that a date decoded
// once and stepped on its fields costs a handful of multiplications.
namespace CalendarDays {

constexpr std::int64_t FromMarch1OfYear0 = 306;  // days from 0000-03-01 to 0001-01-01

// The day number of a date known to exist.
constexpr std::int64_t Number(std::int64_t year, int month, int day) noexcept {
  const auto y = static_cast<std::uint32_t>(year - (month <= 2 ? 1 : 0));
  const auto m = static_cast<std::uint32_t>(month);
  const std::uint32_t era = y / 400;
  const std::uint32_t yearOfEra = y - era * 400;
  const std::uint32_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<std::uint32_t>(day) - 1;
  const std::uint32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return std::int64_t{era} * 146097 + dayOfEra - FromMarch1OfYear0;
}

struct Date {
  int year;
  int month;
  int day;
};

// The date of a day number within years 1 to 9999.
constexpr Date Civil(std::int64_t dayNumber) noexcept {
  const auto z = static_cast<std::uint32_t>(dayNumber + FromMarch1OfYear0);
  const std::uint32_t era = z / 146097;
  const std::uint32_t dayOfEra = z - era * 146097;
  const std::uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::uint32_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const auto month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  const auto year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

}  // namespace CalendarDays

class LocalDateTime {
 public:
  static constexpr std::int64_t TicksPerSecond = 10'000'000;
  static constexpr std::int64_t TicksPerMinute = 60 * TicksPerSecond;
  static constexpr std::int64_t TicksPerHour = 60 * TicksPerMinute;
  static constexpr std::int64_t TicksPerDay = 24 * TicksPerHour;
  // Ticks of 9999-12-31T23:59:59.9999999, the last representable instant.
  static constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;

  // 0001-01-01T00:00:00.
  constexpr LocalDateTime() = default;

  // The given components; throws OutOfRangeError when they name no existing date or time
  // (month 13, 31 April, 29 February of a common year, hour 24, year 0 or 10000).
  LocalDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                std::int64_t subsecondTicks = 0) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || subsecondTicks < 0 ||
        subsecondTicks >= TicksPerSecond) [[unlikely]] {
      ThrowNoDateTime(year, month, day, hour, minute, second, subsecondTicks);
    }
    ticks_ = CalendarDays::Number(year, month, day) * TicksPerDay + hour * TicksPerHour + minute * TicksPerMinute +
             second * TicksPerSecond + subsecondTicks;
  }

  // The date-time that many 100-ns ticks after 0001-01-01T00:00:00; throws OutOfRangeError
  // outside 0 to MaxTicks.
  static LocalDateTime FromTicks(std::int64_t ticks) {
    if (static_cast<std::uint64_t>(ticks) > static_cast<std::uint64_t>(MaxTicks)) [[unlikely]] {
      ThrowTicksOutOfRange(ticks);
    }
    return LocalDateTime(ticks);
  }

  // Reads "YYYY-MM-DDTHH:MM[:SS[.fffffff]]" (a space may stand for the T); throws FormatError for
  // any other text and OutOfRangeError for components that name no date.
  static LocalDateTime Parse(std::string_view text);

  std::int64_t Ticks() const noexcept { return ticks_; }

  // Every calendar field, decoded from the tick count at once: cheaper than asking for each.
  struct Fields {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
  };
  Fields Civil() const noexcept {
    // Never negative, so unsigned division (cheaper by constants) gives the same result.
    const auto ticks = static_cast<std::uint64_t>(ticks_);
    const CalendarDays::Date date = CalendarDays::Civil(static_cast<std::int64_t>(ticks / TicksPerDay));
    const auto timeOfDay = static_cast<std::uint32_t>(ticks % TicksPerDay / TicksPerSecond);
    return {date.year,
            date.month,
            date.day,
            static_cast<int>(timeOfDay / 3600),
            static_cast<int>(timeOfDay / 60 % 60),
            static_cast<int>(timeOfDay % 60)};
  }
  // One field each; out of line, as callers that print them would otherwise see no bound on their
  // widths.
  int Year() const noexcept;
  int Month() const noexcept;
  int Day() const noexcept;
  int Hour() const noexcept;
  int Minute() const noexcept;
  int Second() const noexcept;
  // Ticks past the whole second, 0 to 9'999'999.
  std::int64_t SubsecondTicks() const noexcept { return ticks_ % TicksPerSecond; }
  // Day of the week counted from Sunday = 0 to Saturday = 6.
  int DayOfWeek() const noexcept {
    // 0001-01-01 was a Monday in the proleptic Gregorian calendar.
    return static_cast<int>((static_cast<std::uint64_t>(DayNumber()) + 1) % 7);
  }
  // Day of the year, 1 to 366.
  int DayOfYear() const noexcept;
  // The date at 00:00.
  LocalDateTime Date() const noexcept { return LocalDateTime(DayNumber() * TicksPerDay); }

  // Clock-reading arithmetic; negative amounts move backwards. Each throws OutOfRangeError when
  // the result leaves years 1 to 9999, whatever the size of the amount.
  LocalDateTime AddTicks(std::int64_t ticks) const { return AddScaled(ticks, 1, "ten-millionths of a second"); }
  LocalDateTime AddSeconds(std::int64_t seconds) const { return AddScaled(seconds, TicksPerSecond, "seconds"); }
  LocalDateTime AddMinutes(std::int64_t minutes) const { return AddScaled(minutes, TicksPerMinute, "minutes"); }
  LocalDateTime AddHours(std::int64_t hours) const { return AddScaled(hours, TicksPerHour, "hours"); }
  LocalDateTime AddDays(std::int64_t days) const { return AddScaled(days, TicksPerDay, "days"); }
  // Calendar months with the month-end rule above.
  LocalDateTime AddMonths(std::int64_t months) const;
  // The same, also handing back the result's fields, known on the way: a caller that fits the
  // result to a calendar rule need not decode it again. `fields` is left alone on failure.
  LocalDateTime AddMonths(std::int64_t months, Fields& fields) const;
  // Twelve times as many months.
  LocalDateTime AddYears(std::int64_t years) const;

  // "YYYY-MM-DDTHH:MM:SS", followed by ".fffffff" (trailing zeros dropped) only when there is a
  // fraction of a second.
  std::string ToString() const;

  friend constexpr auto operator<=>(LocalDateTime, LocalDateTime) = default;

  // The signed distance a - b in ticks (never overflows: both lie within 0 to MaxTicks).
  friend constexpr std::int64_t operator-(LocalDateTime a, LocalDateTime b) noexcept { return a.ticks_ - b.ticks_; }

 private:
  explicit constexpr LocalDateTime(std::int64_t ticks) noexcept : ticks_(ticks) {}

  // Days since 0001-01-01 (never negative, so unsigned division gives the same result).
  std::int64_t DayNumber() const noexcept {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(ticks_) / TicksPerDay);
  }

  // amount * unitTicks added; any overflow of int64 necessarily lies outside the range.
  LocalDateTime AddScaled(std::int64_t amount, std::int64_t unitTicks, const char* units) const {
    std::int64_t delta = 0;
    std::int64_t result = 0;
    if (__builtin_mul_overflow(amount, unitTicks, &delta) || __builtin_add_overflow(ticks_, delta, &result) ||
        static_cast<std::uint64_t>(result) > static_cast<std::uint64_t>(MaxTicks)) [[unlikely]] {
      ThrowStepOutOfRange(ticks_, amount, units);
    }
    return LocalDateTime(result);
  }

  // The errors, kept out of line so the checks above stay small enough to inline.
  [[noreturn]] static void ThrowNoDateTime(int year, int month, int day, int hour, int minute, int second,
                                           std::int64_t subsecondTicks);
  [[noreturn]] static void ThrowTicksOutOfRange(std::int64_t ticks);
  // Says that `ticks` moved by `amount` `units` left years 1 to 9999.
  [[noreturn]] static void ThrowStepOutOfRange(std::int64_t ticks, std::int64_t amount, const char* units);

  std::int64_t ticks_ = 0;
};

}  // namespace Platform
