/*
 * Parses, formats and steps local date-times held as 100-ns ticks counted from
 * 0001-01-01T00:00:00, turning day numbers into civil dates through CalendarDays. Parse reads
 * digits at fixed positions and passes the components to the component constructor. AddYears turns
 * years into months and hands them to AddMonths, which keeps the time of day and clamps the day to
 * the target month's length. The Throw helpers build OutOfRangeError messages that name either the
 * first wrong component or the step that left years 1 to 9999.
 */
#include "platform/clock/local_date_time.h"

#include <cstdio>

#include "platform/error.h"

namespace Platform {

namespace {

constexpr int MinYear = 1;
constexpr int MaxYear = 9999;

using CalendarDays::Civil;
using CalendarDays::Number;

// These pin day number 0 to 0001-01-01 and MaxTicks to the last tick of 9999-12-31, so ticks_ /
// TicksPerDay is a day number that Civil can turn back into a date in range.
static_assert(Number(1, 1, 1) == 0);
static_assert(Number(9999, 12, 31) == LocalDateTime::MaxTicks / LocalDateTime::TicksPerDay);
static_assert((LocalDateTime::MaxTicks + 1) % LocalDateTime::TicksPerDay == 0);
static_assert(Civil(Number(2024, 2, 29)).day == 29);
static_assert(Civil(Number(9999, 12, 31)).year == 9999);

constexpr const char* MonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

// "2024-03-13T10:20:30", with no fraction, for messages; components need not name a date.
std::string Reading(int year, int month, int day, int hour, int minute, int second) {
  // Six ints at their widest take 11 characters each, plus 5 separators, which is 71 in all, so 96
  // never truncates.
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  return text;
}

// Why the components name no date-time, in words, for the first component that is wrong.
std::string WhyNoDateTime(int year, int month, int day, int hour, int minute, int second, std::int64_t subsecondTicks) {
  // Checks run in component order, so only the first wrong one is named. For 2023-02-29 the answer
  // is "February 2023 has 28 days". The last line is reached only when every other component is
  // fine.
  if (year < MinYear || year > MaxYear) return "years run from 1 to 9999";
  if (month < 1 || month > 12) return "there is no month " + std::to_string(month);
  if (day < 1) return "there is no day " + std::to_string(day);
  if (day > DaysInMonth(year, month)) {
    return std::string(MonthNames[month - 1]) + " " + std::to_string(year) + " has " +
           std::to_string(DaysInMonth(year, month)) + " days";
  }
  if (hour < 0 || hour > 23) return "there is no hour " + std::to_string(hour);
  if (minute < 0 || minute > 59) return "there is no minute " + std::to_string(minute);
  if (second < 0 || second > 59) return "there is no second " + std::to_string(second);
  return "the fraction of a second must lie from 0 to 9999999 ten-millionths, not " + std::to_string(subsecondTicks);
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The decimal value of text[pos, pos + count); FormatError unless all of them are ASCII digits.
int ReadDigits(std::string_view text, std::size_t pos, std::size_t count) {
  // This refuses text that ends too early before anything is indexed. "2024-3-01" fails later
  // instead, on the '-' read as the second month digit.
  if (pos + count > text.size()) {
    throw FormatError("not a date-time: \"" + std::string(text) + "\"");
  }
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!IsDigit(text[i])) throw FormatError("not a date-time: \"" + std::string(text) + "\"");
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

void Expect(std::string_view text, std::size_t pos, char wanted) {
  if (pos >= text.size() || text[pos] != wanted) {
    throw FormatError("not a date-time: \"" + std::string(text) + "\"");
  }
}

}  // namespace

void LocalDateTime::ThrowNoDateTime(int year, int month, int day, int hour, int minute, int second,
                                    std::int64_t subsecondTicks) {
  throw OutOfRangeError(Reading(year, month, day, hour, minute, second) +
                        " does not exist: " + WhyNoDateTime(year, month, day, hour, minute, second, subsecondTicks));
}

void LocalDateTime::ThrowTicksOutOfRange(std::int64_t ticks) {
  throw OutOfRangeError("a date-time " + std::to_string(ticks) +
                        " ten-millionths of a second after 0001-01-01T00:00:00 lies outside years 1 to 9999");
}

void LocalDateTime::ThrowStepOutOfRange(std::int64_t ticks, std::int64_t amount, const char* units) {
  // The minus sign is removed from the text rather than by negating, so the int64 minimum needs no
  // negation that would overflow.
  const std::string magnitude = amount < 0 ? std::to_string(amount).substr(1) : std::to_string(amount);
  std::string unitWords(units);
  // The unit becomes singular only for a magnitude of 1 and a one-word unit ending in 's', giving
  // "1 month" but leaving "1 ..." units of several words as they are.
  if (magnitude == "1" && unitWords.back() == 's' && unitWords.find(' ') == std::string::npos) unitWords.pop_back();
  throw OutOfRangeError(FromTicks(ticks).ToString() + (amount < 0 ? " minus " : " plus ") + magnitude + " " +
                        unitWords + " lies outside years 1 to 9999");
}

LocalDateTime LocalDateTime::Parse(std::string_view text) {
  // Fixed layout "YYYY-MM-DDTHH:MM" then optional ":SS" and optional ".f" to ".fffffff".
  const int year = ReadDigits(text, 0, 4);
  Expect(text, 4, '-');
  const int month = ReadDigits(text, 5, 2);
  Expect(text, 7, '-');
  const int day = ReadDigits(text, 8, 2);
  // Index 10 may be 'T' or a space, and a length of 10 or less (a date alone) is refused here.
  if (text.size() <= 10 || (text[10] != 'T' && text[10] != ' ')) {
    throw FormatError("not a date-time: \"" + std::string(text) + "\"");
  }
  const int hour = ReadDigits(text, 11, 2);
  Expect(text, 13, ':');
  const int minute = ReadDigits(text, 14, 2);
  int second = 0;
  std::int64_t fraction = 0;
  std::size_t pos = 16;
  if (pos < text.size()) {
    Expect(text, pos, ':');
    second = ReadDigits(text, pos + 1, 2);
    pos += 3;
    if (pos < text.size()) {
      Expect(text, pos, '.');
      // Every character after the '.' counts as a fraction digit, so any trailing non-digit fails
      // in ReadDigits. "…:30.5" has 1 digit and is scaled below to 5000000 ticks.
      const std::size_t digits = text.size() - pos - 1;
      if (digits < 1 || digits > 7) {
        throw FormatError("not a date-time: \"" + std::string(text) + "\"");
      }
      fraction = ReadDigits(text, pos + 1, digits);
      for (std::size_t i = digits; i < 7; ++i) fraction *= 10;
    }
  }
  // Parsing checks only the shape, so a value such as month 13 or second 61 reaches the
  // constructor as read.
  return LocalDateTime(year, month, day, hour, minute, second, fraction);
}

int LocalDateTime::Year() const noexcept { return CalendarDays::Civil(DayNumber()).year; }
int LocalDateTime::Month() const noexcept { return CalendarDays::Civil(DayNumber()).month; }
int LocalDateTime::Day() const noexcept { return CalendarDays::Civil(DayNumber()).day; }
// ticks_ counts from midnight of day 0, so the remainder modulo a day is the time of day.
int LocalDateTime::Hour() const noexcept { return static_cast<int>(ticks_ % TicksPerDay / TicksPerHour); }
int LocalDateTime::Minute() const noexcept { return static_cast<int>(ticks_ % TicksPerHour / TicksPerMinute); }
int LocalDateTime::Second() const noexcept { return static_cast<int>(ticks_ % TicksPerMinute / TicksPerSecond); }

int LocalDateTime::DayOfYear() const noexcept {
  // This subtracts the day number of 1 January of the same year and adds 1. For example,
  // 2024-03-01 gives 31 + 29 + 1 = 61.
  const std::int64_t dayNumber = ticks_ / TicksPerDay;
  return static_cast<int>(dayNumber - Number(CalendarDays::Civil(dayNumber).year, 1, 1) + 1);
}

LocalDateTime LocalDateTime::AddMonths(std::int64_t months) const {
  Fields fields{};
  return AddMonths(months, fields);
}

LocalDateTime LocalDateTime::AddMonths(std::int64_t months, Fields& fields) const {
  // The whole range spans fewer than 120'000 months; a larger amount cannot land inside it, and
  // refusing it first keeps the month index below far from overflow.
  constexpr std::int64_t MonthsInRange = (MaxYear - MinYear + 1) * 12;
  if (months <= -MonthsInRange || months >= MonthsInRange) ThrowStepOutOfRange(ticks_, months, "months");
  const std::int64_t dayNumber = ticks_ / TicksPerDay;
  const CalendarDays::Date date = CalendarDays::Civil(dayNumber);
  // For 2024-01-31 plus 1 month, the index is 2024*12 + 0 + 1 = 24289, so the year is 2024, the
  // month is 2, lastDay is 29, and the day is clamped to 29.
  const std::int64_t monthIndex = std::int64_t{date.year} * 12 + (date.month - 1) + months;
  // A negative index truncates towards year 0, which the range check refuses like any other.
  const std::int64_t year = monthIndex / 12;
  if (year < MinYear || year > MaxYear) ThrowStepOutOfRange(ticks_, months, "months");
  const int month = static_cast<int>(monthIndex % 12) + 1;
  const int lastDay = DaysInMonth(static_cast<int>(year), month);
  const int day = date.day < lastDay ? date.day : lastDay;
  const std::int64_t timeOfDay = ticks_ % TicksPerDay;
  // The seconds of a day are below 86400, so they fit in 32 bits.
  const auto seconds = static_cast<std::uint32_t>(timeOfDay / TicksPerSecond);
  // fields receives the target's components, so a caller gets them without converting the result
  // back.
  fields = {
      static_cast<int>(year),        month, day, static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
      static_cast<int>(seconds % 60)};
  // The day's fraction of a second is kept, because timeOfDay is the full tick remainder.
  return LocalDateTime(Number(year, month, day) * TicksPerDay + timeOfDay);
}

LocalDateTime LocalDateTime::AddYears(std::int64_t years) const {
  std::int64_t months = 0;
  // Multiplying by 12 can overflow only for huge amounts, and these are refused here with the
  // years in the message. Smaller ones that are still out of range fail in AddMonths, which
  // reports them as months.
  if (__builtin_mul_overflow(years, 12, &months)) ThrowStepOutOfRange(ticks_, years, "years");
  return AddMonths(months);
}

std::string LocalDateTime::ToString() const {
  const CalendarDays::Date date = CalendarDays::Civil(ticks_ / TicksPerDay);
  char text[48];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.year, date.month, date.day,
                             Hour(), Minute(), Second());
  std::int64_t fraction = SubsecondTicks();
  if (fraction != 0) {
    int digits = 7;
    // Trailing zeros are dropped, so 5000000 ticks print as ".5" and 1234500 as ".12345". The loop
    // ends because fraction is not 0.
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ".%0*lld", digits,
                            static_cast<long long>(fraction));
  }
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace Platform
