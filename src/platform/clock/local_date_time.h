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
                std::int64_t subsecondTicks = 0);

  // The date-time that many 100-ns ticks after 0001-01-01T00:00:00; throws OutOfRangeError
  // outside 0 to MaxTicks.
  static LocalDateTime FromTicks(std::int64_t ticks);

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
  Fields Civil() const noexcept;
  int Year() const noexcept;
  int Month() const noexcept;
  int Day() const noexcept;
  int Hour() const noexcept;
  int Minute() const noexcept;
  int Second() const noexcept;
  // Ticks past the whole second, 0 to 9'999'999.
  std::int64_t SubsecondTicks() const noexcept;
  // Day of the week counted from Sunday = 0 to Saturday = 6.
  int DayOfWeek() const noexcept;
  // Day of the year, 1 to 366.
  int DayOfYear() const noexcept;
  // The date at 00:00.
  LocalDateTime Date() const noexcept;

  // Clock-reading arithmetic; negative amounts move backwards. Each throws OutOfRangeError when
  // the result leaves years 1 to 9999, whatever the size of the amount.
  LocalDateTime AddTicks(std::int64_t ticks) const;
  LocalDateTime AddSeconds(std::int64_t seconds) const;
  LocalDateTime AddMinutes(std::int64_t minutes) const;
  LocalDateTime AddHours(std::int64_t hours) const;
  LocalDateTime AddDays(std::int64_t days) const;
  // Calendar months with the month-end rule above.
  LocalDateTime AddMonths(std::int64_t months) const;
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

  std::int64_t ticks_ = 0;
};

// Days in the given month of the given year (Gregorian); 0 for a month outside 1 to 12.
int DaysInMonth(int year, int month) noexcept;
bool IsLeapYear(int year) noexcept;
// Day of the year, 1 to 366, of a date known to exist.
int DayOfYear(int year, int month, int day) noexcept;

}  // namespace Platform
