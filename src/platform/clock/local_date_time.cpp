#include "platform/clock/local_date_time.h"

#include <array>
#include <cstdio>

#include "platform/error.h"

namespace Platform {

namespace {

constexpr int MinYear = 1;
constexpr int MaxYear = 9999;

// Day numbers count from 0001-01-01 = 0. The civil conversions below are Howard Hinnant's
// days_from_civil / civil_from_days, shifted to an era that starts on 0000-03-01 so that every
// quantity stays non-negative for years 1 to 9999 (no floor division needed, no loops).
constexpr std::int64_t DaysFrom0000March1To0001January1 = 306;

// Unsigned 32-bit arithmetic throughout: every quantity is non-negative and below 2^32 for years
// 1 to 9999, and divisions by constants are cheapest so.
constexpr std::int64_t DayNumber(std::int64_t year, int month, int day) noexcept {
  const auto y = static_cast<std::uint32_t>(year - (month <= 2 ? 1 : 0));
  const auto m = static_cast<std::uint32_t>(month);
  const std::uint32_t era = y / 400;
  const std::uint32_t yearOfEra = y - era * 400;
  const std::uint32_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<std::uint32_t>(day) - 1;
  const std::uint32_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return std::int64_t{era} * 146097 + dayOfEra - DaysFrom0000March1To0001January1;
}

struct CivilDate {
  int year;
  int month;
  int day;
};

constexpr CivilDate CivilFromDayNumber(std::int64_t dayNumber) noexcept {
  const auto z = static_cast<std::uint32_t>(dayNumber + DaysFrom0000March1To0001January1);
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

static_assert(DayNumber(1, 1, 1) == 0);
static_assert(DayNumber(9999, 12, 31) == LocalDateTime::MaxTicks / LocalDateTime::TicksPerDay);
static_assert((LocalDateTime::MaxTicks + 1) % LocalDateTime::TicksPerDay == 0);
static_assert(CivilFromDayNumber(DayNumber(2024, 2, 29)).day == 29);

constexpr const char* MonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};

// "2024-03-13T10:20:30", with no fraction, for messages; components need not name a date.
std::string Reading(int year, int month, int day, int hour, int minute, int second) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  return text;
}

// Why the components name no date-time, in words, for the first component that is wrong.
std::string WhyNoDateTime(int year, int month, int day, int hour, int minute, int second, std::int64_t subsecondTicks) {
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

// Throws OutOfRangeError saying that `ticks` moved by `amount` units left years 1 to 9999.
[[noreturn]] void ThrowOutOfRange(std::int64_t ticks, std::int64_t amount, const char* units) {
  const std::string magnitude = amount < 0 ? std::to_string(amount).substr(1) : std::to_string(amount);
  std::string unitWords(units);
  if (magnitude == "1" && unitWords.back() == 's' && unitWords.find(' ') == std::string::npos) unitWords.pop_back();
  throw OutOfRangeError(LocalDateTime::FromTicks(ticks).ToString() + (amount < 0 ? " minus " : " plus ") + magnitude +
                        " " + unitWords + " lies outside years 1 to 9999");
}

// amount * unitTicks added to ticks; any overflow of int64 is necessarily outside the range.
LocalDateTime AddScaled(std::int64_t ticks, std::int64_t amount, std::int64_t unitTicks, const char* units) {
  std::int64_t delta = 0;
  std::int64_t result = 0;
  if (__builtin_mul_overflow(amount, unitTicks, &delta) || __builtin_add_overflow(ticks, delta, &result) ||
      result < 0 || result > LocalDateTime::MaxTicks) {
    ThrowOutOfRange(ticks, amount, units);
  }
  return LocalDateTime::FromTicks(result);
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The decimal value of text[pos, pos + count); FormatError unless all of them are ASCII digits.
int ReadDigits(std::string_view text, std::size_t pos, std::size_t count) {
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

bool IsLeapYear(int year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) noexcept {
  static constexpr std::array<int, 12> Lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : Lengths[static_cast<std::size_t>(month - 1)];
}

LocalDateTime::LocalDateTime(int year, int month, int day, int hour, int minute, int second,
                             std::int64_t subsecondTicks) {
  if (year < MinYear || year > MaxYear || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || subsecondTicks < 0 ||
      subsecondTicks >= TicksPerSecond) {
    throw OutOfRangeError(Reading(year, month, day, hour, minute, second) +
                          " does not exist: " + WhyNoDateTime(year, month, day, hour, minute, second, subsecondTicks));
  }
  ticks_ = DayNumber(year, month, day) * TicksPerDay + hour * TicksPerHour + minute * TicksPerMinute +
           second * TicksPerSecond + subsecondTicks;
}

LocalDateTime LocalDateTime::FromTicks(std::int64_t ticks) {
  if (ticks < 0 || ticks > MaxTicks) {
    throw OutOfRangeError("a date-time " + std::to_string(ticks) +
                          " ten-millionths of a second after 0001-01-01T00:00:00 lies outside years 1 to 9999");
  }
  return LocalDateTime(ticks);
}

LocalDateTime LocalDateTime::Parse(std::string_view text) {
  // Fixed layout "YYYY-MM-DDTHH:MM" then optional ":SS" and optional ".f" to ".fffffff".
  const int year = ReadDigits(text, 0, 4);
  Expect(text, 4, '-');
  const int month = ReadDigits(text, 5, 2);
  Expect(text, 7, '-');
  const int day = ReadDigits(text, 8, 2);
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
      const std::size_t digits = text.size() - pos - 1;
      if (digits < 1 || digits > 7) {
        throw FormatError("not a date-time: \"" + std::string(text) + "\"");
      }
      fraction = ReadDigits(text, pos + 1, digits);
      for (std::size_t i = digits; i < 7; ++i) fraction *= 10;
    }
  }
  return LocalDateTime(year, month, day, hour, minute, second, fraction);
}

LocalDateTime::Fields LocalDateTime::Civil() const noexcept {
  // Never negative, so unsigned division (cheaper by constants) gives the same result.
  const auto ticks = static_cast<std::uint64_t>(ticks_);
  const CivilDate date = CivilFromDayNumber(static_cast<std::int64_t>(ticks / TicksPerDay));
  const auto timeOfDay = static_cast<std::uint32_t>(ticks % TicksPerDay / TicksPerSecond);
  return {date.year,
          date.month,
          date.day,
          static_cast<int>(timeOfDay / 3600),
          static_cast<int>(timeOfDay / 60 % 60),
          static_cast<int>(timeOfDay % 60)};
}

int DayOfYear(int year, int month, int day) noexcept {
  static constexpr std::array<int, 12> DaysBefore{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return DaysBefore[static_cast<std::size_t>(month - 1)] + day + (month > 2 && IsLeapYear(year) ? 1 : 0);
}

int LocalDateTime::Year() const noexcept { return CivilFromDayNumber(ticks_ / TicksPerDay).year; }
int LocalDateTime::Month() const noexcept { return CivilFromDayNumber(ticks_ / TicksPerDay).month; }
int LocalDateTime::Day() const noexcept { return CivilFromDayNumber(ticks_ / TicksPerDay).day; }
int LocalDateTime::Hour() const noexcept { return static_cast<int>(ticks_ % TicksPerDay / TicksPerHour); }
int LocalDateTime::Minute() const noexcept { return static_cast<int>(ticks_ % TicksPerHour / TicksPerMinute); }
int LocalDateTime::Second() const noexcept { return static_cast<int>(ticks_ % TicksPerMinute / TicksPerSecond); }
std::int64_t LocalDateTime::SubsecondTicks() const noexcept { return ticks_ % TicksPerSecond; }

int LocalDateTime::DayOfWeek() const noexcept {
  // 0001-01-01 was a Monday in the proleptic Gregorian calendar.
  return static_cast<int>((static_cast<std::uint64_t>(ticks_) / TicksPerDay + 1) % 7);
}

int LocalDateTime::DayOfYear() const noexcept {
  const std::int64_t dayNumber = ticks_ / TicksPerDay;
  return static_cast<int>(dayNumber - DayNumber(CivilFromDayNumber(dayNumber).year, 1, 1) + 1);
}

LocalDateTime LocalDateTime::Date() const noexcept { return LocalDateTime(ticks_ - ticks_ % TicksPerDay); }

LocalDateTime LocalDateTime::AddTicks(std::int64_t ticks) const {
  return AddScaled(ticks_, ticks, 1, "ten-millionths of a second");
}
LocalDateTime LocalDateTime::AddSeconds(std::int64_t seconds) const {
  return AddScaled(ticks_, seconds, TicksPerSecond, "seconds");
}
LocalDateTime LocalDateTime::AddMinutes(std::int64_t minutes) const {
  return AddScaled(ticks_, minutes, TicksPerMinute, "minutes");
}
LocalDateTime LocalDateTime::AddHours(std::int64_t hours) const {
  return AddScaled(ticks_, hours, TicksPerHour, "hours");
}
LocalDateTime LocalDateTime::AddDays(std::int64_t days) const { return AddScaled(ticks_, days, TicksPerDay, "days"); }

LocalDateTime LocalDateTime::AddMonths(std::int64_t months) const {
  // The whole range spans fewer than 120'000 months; a larger amount cannot land inside it, and
  // refusing it first keeps the month index below far from overflow.
  constexpr std::int64_t MonthsInRange = (MaxYear - MinYear + 1) * 12;
  if (months <= -MonthsInRange || months >= MonthsInRange) ThrowOutOfRange(ticks_, months, "months");
  const std::int64_t dayNumber = ticks_ / TicksPerDay;
  const CivilDate date = CivilFromDayNumber(dayNumber);
  const std::int64_t monthIndex = std::int64_t{date.year} * 12 + (date.month - 1) + months;
  // A negative index truncates towards year 0, which the range check refuses like any other.
  const std::int64_t year = monthIndex / 12;
  if (year < MinYear || year > MaxYear) ThrowOutOfRange(ticks_, months, "months");
  const int month = static_cast<int>(monthIndex % 12) + 1;
  const int lastDay = DaysInMonth(static_cast<int>(year), month);
  const int day = date.day < lastDay ? date.day : lastDay;
  return LocalDateTime(DayNumber(year, month, day) * TicksPerDay + ticks_ % TicksPerDay);
}

LocalDateTime LocalDateTime::AddYears(std::int64_t years) const {
  std::int64_t months = 0;
  if (__builtin_mul_overflow(years, 12, &months)) ThrowOutOfRange(ticks_, years, "years");
  return AddMonths(months);
}

std::string LocalDateTime::ToString() const {
  const CivilDate date = CivilFromDayNumber(ticks_ / TicksPerDay);
  char text[48];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date.year, date.month, date.day,
                             Hour(), Minute(), Second());
  std::int64_t fraction = SubsecondTicks();
  if (fraction != 0) {
    int digits = 7;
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
