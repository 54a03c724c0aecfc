/*
 * Tests LocalDateTime, a wall-clock reading limited to years 1 to 9999 and counted in ticks, where
 * 10'000'000 ticks make one second. The tests cover building a reading from its parts and refusing
 * impossible parts, the error messages, the FromTicks range, and a day-by-day walk that checks
 * every date. A table-driven test covers arithmetic, and further tests cover the Fields overload
 * of AddMonths and ISO parsing. The Outcome helper turns either a result or the kind of error it
 * raised into one string, so a single expected column can hold both.
 */
#include "platform/clock/local_date_time.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/error.h"

namespace {

using Platform::LocalDateTime;

constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
// Outcome returns these names in place of a reading; neither name can be mistaken for an ISO text.
constexpr const char* OutOfRange = "OutOfRangeError";
constexpr const char* BadFormat = "FormatError";

// The outcome of an operation as one text: the ISO reading, or the kind of error it raised.
template <typename Operation>
std::string Outcome(Operation operation) {
  // Only the two error kinds are turned into text; any other exception escapes to the test
  // framework and fails the test.
  try {
    return operation().ToString();
  } catch (const Platform::OutOfRangeError&) {
    return OutOfRange;
  } catch (const Platform::FormatError&) {
    return BadFormat;
  }
}

// Every part must come back unchanged from its accessor, and ToString drops trailing zeros of the
// fraction: 5'000'000 ticks prints ".5", 1 tick prints ".0000001", and 0 ticks prints no fraction
// at all.
TEST(LocalDateTime, ConstructsFromComponentsThatNameADateTime) {
  const struct {
    int year, month, day, hour, minute, second;
    std::int64_t subsecond;
    const char* expected;
  } cases[] = {
      {1, 1, 1, 0, 0, 0, 0, "0001-01-01T00:00:00"},
      {9999, 12, 31, 23, 59, 59, 9'999'999, "9999-12-31T23:59:59.9999999"},
      {2024, 2, 29, 12, 30, 0, 0, "2024-02-29T12:30:00"},
      {2000, 2, 29, 0, 0, 0, 0, "2000-02-29T00:00:00"},
      {2023, 2, 28, 0, 0, 0, 0, "2023-02-28T00:00:00"},
      {2024, 4, 30, 7, 5, 3, 1, "2024-04-30T07:05:03.0000001"},
      {2024, 12, 31, 23, 59, 59, 5'000'000, "2024-12-31T23:59:59.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const LocalDateTime value(c.year, c.month, c.day, c.hour, c.minute, c.second, c.subsecond);
    EXPECT_EQ(value.ToString(), c.expected);
    EXPECT_EQ(value.Year(), c.year);
    EXPECT_EQ(value.Month(), c.month);
    EXPECT_EQ(value.Day(), c.day);
    EXPECT_EQ(value.Hour(), c.hour);
    EXPECT_EQ(value.Minute(), c.minute);
    EXPECT_EQ(value.Second(), c.second);
    EXPECT_EQ(value.SubsecondTicks(), c.subsecond);
  }
}

// Each label names the single rule its row breaks. The year-0 row is the last tick before
// 0001-01-01, so it checks the lower bound exactly rather than far below it.
TEST(LocalDateTime, RefusesComponentsThatNameNoDateTime) {
  const struct {
    const char* label;
    int year, month, day, hour, minute, second;
    std::int64_t subsecond;
  } cases[] = {
      {"29 February of a common year", 2023, 2, 29, 0, 0, 0, 0},
      {"29 February 1900 (century, not leap)", 1900, 2, 29, 0, 0, 0, 0},
      {"31 April", 2024, 4, 31, 0, 0, 0, 0},
      {"day 0", 2024, 1, 0, 0, 0, 0, 0},
      {"month 0", 2024, 0, 1, 0, 0, 0, 0},
      {"month 13", 2024, 13, 1, 0, 0, 0, 0},
      {"year 0", 0, 12, 31, 23, 59, 59, 9'999'999},
      {"year 10000", 10000, 1, 1, 0, 0, 0, 0},
      {"hour 24", 2024, 1, 1, 24, 0, 0, 0},
      {"minute 60", 2024, 1, 1, 0, 60, 0, 0},
      {"second 60", 2024, 1, 1, 0, 0, 60, 0},
      {"negative second", 2024, 1, 1, 0, 0, -1, 0},
      {"a whole second of ticks", 2024, 1, 1, 0, 0, 0, 10'000'000},
      {"negative ticks", 2024, 1, 1, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The temporary is built and discarded; only its constructor is under test, and it must raise
    // OutOfRangeError specifically.
    EXPECT_THROW(LocalDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.subsecond),
                 Platform::OutOfRangeError);
  }
}

// A message first writes the reading as requested, even when it is impossible (month 13, hour 24,
// a five-digit year), and then gives the reason. For arithmetic, the sign becomes a word:
// AddMonths(-3) reads "minus 3 months".
TEST(LocalDateTime, SaysInPlainWordsWhyADateDoesNotExist) {
  const struct {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[] { LocalDateTime(2026, 2, 31, 9); }, "2026-02-31T09:00:00 does not exist: February 2026 has 28 days"},
      {[] { LocalDateTime(2024, 13, 1); }, "2024-13-01T00:00:00 does not exist: there is no month 13"},
      {[] { LocalDateTime(2024, 1, 1, 24); }, "2024-01-01T24:00:00 does not exist: there is no hour 24"},
      {[] { LocalDateTime(10000, 1, 1); }, "10000-01-01T00:00:00 does not exist: years run from 1 to 9999"},
      {[] { LocalDateTime(9999, 12, 31).AddDays(1); }, "9999-12-31T00:00:00 plus 1 day lies outside years 1 to 9999"},
      {[] { LocalDateTime(1, 3, 1).AddMonths(-3); }, "0001-03-01T00:00:00 minus 3 months lies outside years 1 to 9999"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // This line runs only when the call returned normally. An exception of another type is not
      // caught here and ends the test.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const Platform::OutOfRangeError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Tick 0 is 0001-01-01T00:00:00 and MaxTicks is the last tick of 9999, while the default
// constructor gives tick 0. One tick outside each end is refused, and so are both int64 extremes.
TEST(LocalDateTime, FromTicksCoversExactlyYearsOneTo9999) {
  EXPECT_EQ(LocalDateTime::FromTicks(0).ToString(), "0001-01-01T00:00:00");
  EXPECT_EQ(LocalDateTime::FromTicks(LocalDateTime::MaxTicks).ToString(), "9999-12-31T23:59:59.9999999");
  EXPECT_EQ(LocalDateTime().ToString(), "0001-01-01T00:00:00");
  for (const std::int64_t ticks : {std::int64_t{-1}, LocalDateTime::MaxTicks + 1, Int64Min, Int64Max}) {
    SCOPED_TRACE(ticks);
    EXPECT_THROW(LocalDateTime::FromTicks(ticks), Platform::OutOfRangeError);
  }
}

// Walks every day of the range with a plain day-by-day calendar as the reference, so any slip in
// the closed-form conversions (century rules, era boundaries, month lengths) shows up at its date.
TEST(LocalDateTime, ComponentsAgreeWithADayByDayCalendarOverTheWholeRange) {
  // These variables hold the reference calendar, advanced by hand one day at a time using
  // DaysInMonth alone.
  int year = 1;
  int month = 1;
  int day = 1;
  int dayOfYear = 1;
  int dayOfWeek = 1;  // 0001-01-01 was a Monday.
  // MaxTicks lies inside the final day, so integer division floors it to that day's index, the
  // index of 9999-12-31.
  const std::int64_t lastDay = LocalDateTime::MaxTicks / LocalDateTime::TicksPerDay;
  for (std::int64_t n = 0; n <= lastDay; ++n) {
    const LocalDateTime value = LocalDateTime::FromTicks(n * LocalDateTime::TicksPerDay);
    // The last check runs the conversion backwards, so both directions between ticks and
    // components are compared every day.
    if (value.Year() != year || value.Month() != month || value.Day() != day || value.DayOfYear() != dayOfYear ||
        value.DayOfWeek() != dayOfWeek || LocalDateTime(year, month, day).Ticks() != value.Ticks()) {
      ADD_FAILURE() << "day " << n << " reads " << value.ToString() << " (day of year " << value.DayOfYear()
                    << ", day of week " << value.DayOfWeek() << "), expected " << year << '-' << month << '-' << day
                    << " (" << dayOfYear << ", " << dayOfWeek << ")";
      // The walk stops at the first mismatch; otherwise one slip would be reported again for every
      // day that follows it.
      return;
    }
    // Sunday is 0, so Saturday (6) wraps to 0.
    dayOfWeek = (dayOfWeek + 1) % 7;
    ++dayOfYear;
    if (++day > Platform::DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
        dayOfYear = 1;
      }
    }
  }
  // After 9999-12-31 the reference rolls over to 10000-01-01, which shows the loop covered exactly
  // the whole range.
  EXPECT_EQ(year, 10000);
}

// Sunday is 0. The day of year counts from 1: 2024-02-29 is 31 + 29 = 60, and 2023-03-01 is 31 +
// 28 + 1 = 60 as well.
TEST(LocalDateTime, DayOfWeekAndDayOfYear) {
  const struct {
    const char* date;
    int dayOfWeek;  // Sunday = 0
    int dayOfYear;
  } cases[] = {
      {"0001-01-01T00:00", 1, 1},   {"2024-02-29T23:59", 4, 60},  {"2024-03-31T02:30", 0, 91},
      {"2023-03-01T00:00", 3, 60},  {"2024-12-31T12:00", 2, 366}, {"2023-12-31T12:00", 0, 365},
      {"2000-12-31T00:00", 0, 366}, {"1900-12-31T00:00", 1, 365}, {"9999-12-31T23:59:59.9999999", 5, 365},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    const LocalDateTime value = LocalDateTime::Parse(c.date);
    EXPECT_EQ(value.DayOfWeek(), c.dayOfWeek);
    EXPECT_EQ(value.DayOfYear(), c.dayOfYear);
  }
}

// The time of day is cleared down to the subsecond ticks, including at the last tick of the range.
TEST(LocalDateTime, DateDropsTheTimeOfDay) {
  EXPECT_EQ(LocalDateTime::Parse("2024-05-06T13:14:15.5").Date().ToString(), "2024-05-06T00:00:00");
  EXPECT_EQ(LocalDateTime::Parse("9999-12-31T23:59:59.9999999").Date().ToString(), "9999-12-31T00:00:00");
}

// 1900 is divisible by 100 but not by 400, so it is a common year, while 2000 is a leap year. A
// month outside 1 to 12 gives 0 rather than an error.
TEST(LocalDateTime, DaysInMonthAndLeapYears) {
  EXPECT_EQ(Platform::DaysInMonth(2024, 2), 29);
  EXPECT_EQ(Platform::DaysInMonth(2023, 2), 28);
  EXPECT_EQ(Platform::DaysInMonth(1900, 2), 28);
  EXPECT_EQ(Platform::DaysInMonth(2000, 2), 29);
  EXPECT_EQ(Platform::DaysInMonth(2024, 4), 30);
  EXPECT_EQ(Platform::DaysInMonth(2024, 12), 31);
  EXPECT_EQ(Platform::DaysInMonth(2024, 0), 0);
  EXPECT_EQ(Platform::DaysInMonth(2024, 13), 0);
}

enum class Unit { Ticks, Seconds, Minutes, Hours, Days, Months, Years };

// Each Unit is sent to its own Add method. The final return is reached only by a value outside the
// enumerators.
LocalDateTime Add(LocalDateTime start, Unit unit, std::int64_t amount) {
  switch (unit) {
    case Unit::Ticks: return start.AddTicks(amount);
    case Unit::Seconds: return start.AddSeconds(amount);
    case Unit::Minutes: return start.AddMinutes(amount);
    case Unit::Hours: return start.AddHours(amount);
    case Unit::Days: return start.AddDays(amount);
    case Unit::Months: return start.AddMonths(amount);
    case Unit::Years: return start.AddYears(amount);
  }
  return start;
}

struct ArithmeticCase {
  const char* start;
  Unit unit;
  std::int64_t amount;
  const char* expected;  // ISO reading, or OutOfRange
};

// Gtest uses this to print a parameter in failure messages, with the unit shown as its number; for
// example, Months prints 5.
void PrintTo(const ArithmeticCase& c, std::ostream* os) {
  *os << c.start << " + " << c.amount << " of unit " << static_cast<int>(c.unit);
}

class LocalDateTimeArithmetic : public testing::TestWithParam<ArithmeticCase> {};

TEST_P(LocalDateTimeArithmetic, MovesTheClockReading) {
  const ArithmeticCase& c = GetParam();
  // The start is parsed inside the lambda, so a start that fails to parse would also come out as
  // an error name rather than escape.
  EXPECT_EQ(Outcome([&] { return Add(LocalDateTime::Parse(c.start), c.unit, c.amount); }), c.expected);
}

// Worked row: 9999-12 as year*12 + month-1 is 119'999; minus 119'987 gives 12, which is year 1,
// month 1, and day 31 fits January. Int64Max / 12 + 1 years is the smallest count whose product by
// 12 exceeds Int64Max. 3'000'000 days or 120'000 months from 2024 pass year 9999.
const ArithmeticCase ArithmeticCases[] = {
    // Month-end rule: the day is cut to the target month's last day, the time of day kept.
    {"2024-01-31T10:00", Unit::Months, 1, "2024-02-29T10:00:00"},
    {"2023-01-31T10:00", Unit::Months, 1, "2023-02-28T10:00:00"},
    {"2024-05-31T23:59:59.9999999", Unit::Months, 1, "2024-06-30T23:59:59.9999999"},
    {"2024-03-31T08:00", Unit::Months, -1, "2024-02-29T08:00:00"},
    {"2024-01-15T00:00", Unit::Months, -13, "2022-12-15T00:00:00"},
    {"2024-12-15T00:00", Unit::Months, 1, "2025-01-15T00:00:00"},
    {"2024-01-15T00:00", Unit::Months, -1, "2023-12-15T00:00:00"},
    {"2024-08-31T00:00", Unit::Months, 0, "2024-08-31T00:00:00"},
    {"2024-02-29T09:30", Unit::Years, 1, "2025-02-28T09:30:00"},
    {"2024-02-29T09:30", Unit::Years, 4, "2028-02-29T09:30:00"},
    {"2024-02-29T09:30", Unit::Years, -100, "1924-02-29T09:30:00"},
    {"2000-02-29T00:00", Unit::Years, -100, "1900-02-28T00:00:00"},
    {"9999-12-31T23:59", Unit::Months, -119'987, "0001-01-31T23:59:00"},
    {"0001-01-31T00:00", Unit::Months, 119'987, "9999-12-31T00:00:00"},
    {"9999-12-31T00:00", Unit::Years, -9998, "0001-12-31T00:00:00"},
    // Clock-reading arithmetic: a day is 24 clock hours whatever the zone does.
    {"2023-12-31T22:00", Unit::Days, 1, "2024-01-01T22:00:00"},
    {"2024-01-01T00:00", Unit::Days, -1, "2023-12-31T00:00:00"},
    {"2024-02-28T06:00", Unit::Days, 2, "2024-03-01T06:00:00"},
    {"2024-03-30T02:30", Unit::Days, 1, "2024-03-31T02:30:00"},
    {"2024-12-31T23:00", Unit::Hours, 2, "2025-01-01T01:00:00"},
    {"2024-03-31T01:30", Unit::Hours, 1, "2024-03-31T02:30:00"},
    {"2024-01-01T00:30", Unit::Minutes, -90, "2023-12-31T23:00:00"},
    {"2024-01-01T00:00", Unit::Seconds, 86'400 * 366, "2025-01-01T00:00:00"},
    {"2024-01-01T00:00", Unit::Ticks, -1, "2023-12-31T23:59:59.9999999"},
    // The ends of the range, reached and left by one step.
    {"0001-01-01T00:00:00.0000001", Unit::Ticks, -1, "0001-01-01T00:00:00"},
    {"9999-12-31T23:59:59.9999998", Unit::Ticks, 1, "9999-12-31T23:59:59.9999999"},
    {"0001-01-01T00:00", Unit::Ticks, -1, OutOfRange},
    {"9999-12-31T23:59:59.9999999", Unit::Ticks, 1, OutOfRange},
    {"0001-01-01T00:00", Unit::Seconds, -1, OutOfRange},
    {"9999-12-31T23:00", Unit::Hours, 1, OutOfRange},
    {"9999-12-31T00:00", Unit::Days, 1, OutOfRange},
    {"0001-01-31T00:00", Unit::Months, -1, OutOfRange},
    {"0001-12-31T00:00", Unit::Months, -12, OutOfRange},
    {"9999-12-01T00:00", Unit::Months, 1, OutOfRange},
    {"0001-06-01T00:00", Unit::Years, -1, OutOfRange},
    {"0001-01-01T00:00", Unit::Years, 9999, OutOfRange},
    // Amounts of any size refuse cleanly, without overflowing on the way.
    {"2024-06-15T12:00", Unit::Ticks, Int64Max, OutOfRange},
    {"2024-06-15T12:00", Unit::Ticks, Int64Min, OutOfRange},
    {"9999-12-31T23:59:59.9999999", Unit::Ticks, Int64Max, OutOfRange},
    {"2024-06-15T12:00", Unit::Seconds, Int64Max, OutOfRange},
    {"2024-06-15T12:00", Unit::Minutes, Int64Min, OutOfRange},
    {"2024-06-15T12:00", Unit::Hours, Int64Max, OutOfRange},
    {"2024-06-15T12:00", Unit::Days, Int64Max, OutOfRange},
    {"2024-06-15T12:00", Unit::Days, Int64Min, OutOfRange},
    {"2024-06-15T12:00", Unit::Days, 3'000'000, OutOfRange},
    {"2024-06-15T12:00", Unit::Months, Int64Max, OutOfRange},
    {"2024-06-15T12:00", Unit::Months, Int64Min, OutOfRange},
    {"2024-06-15T12:00", Unit::Months, 120'000, OutOfRange},
    {"2024-06-15T12:00", Unit::Years, Int64Max, OutOfRange},
    {"2024-06-15T12:00", Unit::Years, Int64Min, OutOfRange},
    {"2024-06-15T12:00", Unit::Years, Int64Max / 12 + 1, OutOfRange},
    {"2024-06-15T12:00", Unit::Years, 10'000, OutOfRange},
};

// This instantiates one test per row of ArithmeticCases, all under the prefix Table.
INSTANTIATE_TEST_SUITE_P(Table, LocalDateTimeArithmetic, testing::ValuesIn(ArithmeticCases));

// Each step starts from the previous result's own day, so 31 January becomes 29 February and then
// 29 March, not 31 March.
TEST(LocalDateTime, MonthStepsFromAShortenedDayStayShortened) {
  LocalDateTime date = LocalDateTime::Parse("2024-01-31T10:00");
  date = date.AddMonths(1);
  EXPECT_EQ(date.ToString(), "2024-02-29T10:00:00");
  date = date.AddMonths(1);
  EXPECT_EQ(date.ToString(), "2024-03-29T10:00:00");
}

// The fields as one ISO reading to the second, to compare them with a date's own reading.
std::string Reading(const LocalDateTime::Fields& f) {
  char text[64];
  // The zero padding matches ToString, so year 1 prints as 0001 and the two texts can be compared
  // directly.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
  return text;
}

// This reruns the Months rows of the arithmetic table through the overload that also fills Fields.
TEST(LocalDateTime, MonthStepHandsBackTheFieldsOfItsResult) {
  for (const ArithmeticCase& c : ArithmeticCases) {
    if (c.unit != Unit::Months) continue;
    SCOPED_TRACE(testing::PrintToString(c));
    const LocalDateTime start = LocalDateTime::Parse(c.start);
    // The fields start at -1 so that any field left untouched shows up in the comparison.
    LocalDateTime::Fields fields{-1, -1, -1, -1, -1, -1};
    if (c.expected == std::string(OutOfRange)) {
      EXPECT_THROW(start.AddMonths(c.amount, fields), Platform::OutOfRangeError);
      // When the step fails, the fields must not have been written.
      EXPECT_EQ(fields.year, -1);
      continue;
    }
    const LocalDateTime result = start.AddMonths(c.amount, fields);
    EXPECT_EQ(result.ToString(), c.expected);
    // Fields holds no subseconds, so only the first 19 characters, YYYY-MM-DDTHH:MM:SS, are
    // compared.
    EXPECT_EQ(Reading(fields), result.ToString().substr(0, 19));
  }
}

// Parse accepts either T or a space as the separator, optional seconds, and a fraction of 1 to 7
// digits, but only after the seconds. A wrong shape raises FormatError, while the right shape
// naming an impossible date raises OutOfRangeError.
TEST(LocalDateTime, ParsesAndWritesIsoTexts) {
  const struct {
    const char* text;
    const char* expected;  // ToString of the result, or the error kind
  } cases[] = {
      {"2024-03-31T02:30", "2024-03-31T02:30:00"},
      {"2024-03-31 02:30", "2024-03-31T02:30:00"},
      {"2024-03-31T02:30:15", "2024-03-31T02:30:15"},
      {"2024-03-31 02:30:15.5", "2024-03-31T02:30:15.5"},
      {"2024-03-31T02:30:15.1230000", "2024-03-31T02:30:15.123"},
      {"2024-03-31T02:30:15.0000001", "2024-03-31T02:30:15.0000001"},
      {"2024-03-31T02:30:15.0000000", "2024-03-31T02:30:15"},
      {"2024-03-31T02:30:15.9999999", "2024-03-31T02:30:15.9999999"},
      {"0001-01-01T00:00", "0001-01-01T00:00:00"},
      {"9999-12-31T23:59:59.9999999", "9999-12-31T23:59:59.9999999"},
      {"2024-02-29T00:00", "2024-02-29T00:00:00"},
      // Not the form.
      {"", BadFormat},
      {"2024-03-31", BadFormat},
      {"2024-03-31T", BadFormat},
      {"2024-03-31T02", BadFormat},
      {"2024-3-31T02:30", BadFormat},
      {"2024-03-31T2:30", BadFormat},
      {"24-03-31T02:30", BadFormat},
      {"02024-03-31T02:30", BadFormat},
      {"+024-03-31T02:30", BadFormat},
      {"2024/03/31T02:30", BadFormat},
      {"2024-03-31t02:30", BadFormat},
      {"2024-03-31_02:30", BadFormat},
      {"2024-03-31T02.30", BadFormat},
      {"2024-03-31T02:30:", BadFormat},
      {"2024-03-31T02:30:5", BadFormat},
      {"2024-03-31T02:30:0a", BadFormat},
      {"2024-03-31T02:30:00.", BadFormat},
      {"2024-03-31T02:30:00,5", BadFormat},
      {"2024-03-31T02:30:00.12345678", BadFormat},
      {"2024-03-31T02:30:00.5Z", BadFormat},
      {"2024-03-31T02:30Z", BadFormat},
      {"2024-03-31T02:30:00+01:00", BadFormat},
      {" 2024-03-31T02:30", BadFormat},
      {"2024-03-31T02:30 ", BadFormat},
      {"2024-03-31T02:30.5", BadFormat},
      // The form, but no such date or time.
      {"0000-01-01T00:00", OutOfRange},
      {"2023-02-29T00:00", OutOfRange},
      {"1900-02-29T00:00", OutOfRange},
      {"2024-13-01T00:00", OutOfRange},
      {"2024-00-10T00:00", OutOfRange},
      {"2024-04-31T00:00", OutOfRange},
      {"2024-01-00T00:00", OutOfRange},
      {"2024-01-01T24:00", OutOfRange},
      {"2024-01-01T23:60", OutOfRange},
      {"2024-01-01T23:59:60", OutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Outcome([&] { return LocalDateTime::Parse(c.text); }), c.expected);
  }
}

TEST(LocalDateTime, ParseReadsOnlyTheGivenView) {
  const std::string text = "2024-03-31T02:30:15.25 and more";
  // The view ends just after ".25". Reading past its end would meet " and more", which a trailing
  // space alone already makes a FormatError.
  EXPECT_EQ(LocalDateTime::Parse(std::string_view(text).substr(0, 22)).ToString(), "2024-03-31T02:30:15.25");
}

}  // namespace
