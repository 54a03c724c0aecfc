/*
 * Tests a match trigger that yields the dates fitting a rule of fixed calendar components: minute,
 * hour, day, month, year, weekday and week of month. The cases cover which date comes first from a
 * start, how later dates follow, what unit the trigger steps by, when the rule runs out of dates,
 * and when fitting or stepping leaves the calendar. Each case builds the trigger through
 * Rule::Make and walks it with Testing::Walk from a start reading. A rule with no further date
 * yields none, and a failure is listed as OutOfRangeError.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scheduling/trigger/match_trigger.h"
#include "scheduling/trigger_walk.h"

namespace {

using LocalNotificationProxy::LocalNotification::Trigger::DateTrigger;
using LocalNotificationProxy::LocalNotification::Trigger::MatchTrigger;
using Platform::LocalDateTime;
using Unit = DateTrigger::Unit;

// The calendar components of a rule, named so the tables below read like the rules they state.
struct Rule {
  // Make passes the first five components as one group. It puts weekday and week of month in the
  // first and third places of the second group and leaves the other two empty.
  std::optional<std::int32_t> minute{}, hour{}, day{}, month{}, year{}, weekday{}, weekOfMonth{};

  MatchTrigger Make() const {
    return MatchTrigger({minute, hour, day, month, year}, {weekday, std::nullopt, weekOfMonth, std::nullopt});
  }
};

// Wednesday; the starting point of most cases.
constexpr const char* Start = "2024-03-13T10:20:30";

struct MatchCase {
  const char* name;
  Rule rule;
  const char* start;
  std::vector<std::string> expected;
};

class MatchTriggerWalk : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchTriggerWalk, YieldsTheMatchingDates) {
  const MatchCase& c = GetParam();
  // Make builds a fresh trigger per case, so no occurrence count carries over between cases.
  MatchTrigger trigger = c.rule.Make();
  EXPECT_EQ(Testing::Walk(trigger, c.start, c.expected.size()), c.expected);
}

// The expected dates come from the trigger alone, so a first date may lie before the start, as it
// does for the hourly rule at 10:15. A rule whose fixed components are all passed yields none
// rather than an error. The cases with no components, or with only an hour and day, step two
// minutes at a time.
const MatchCase matchCases[] = {
    {"DailyAfterToday",
     {.minute = 30, .hour = 8},
     Start,
     {"2024-03-14T08:30:00", "2024-03-15T08:30:00", "2024-03-16T08:30:00"}},
    {"DailyStartingToday",
     {.minute = 30, .hour = 8},
     "2024-03-13T07:00:00",
     {"2024-03-13T08:30:00", "2024-03-14T08:30:00"}},
    // The first date lies before the start; the occurrence walk filters it, not the calculator.
    {"HourlyFirstDateInThisHour",
     {.minute = 15},
     Start,
     {"2024-03-13T10:15:00", "2024-03-13T11:15:00", "2024-03-13T12:15:00"}},
    {"HourlyPastTheMinuteAfterMidnight",
     {.minute = 15},
     "2024-03-13T00:20:30",
     {"2024-03-13T01:15:00", "2024-03-13T02:15:00"}},
    {"BehindByLessThanAMinuteStays", {.minute = 20, .hour = 10}, Start, {"2024-03-13T10:20:00", "2024-03-14T10:20:00"}},
    {"NoComponentsEveryOtherMinute",
     {},
     Start,
     {"2024-03-14T00:00:00", "2024-03-14T00:02:00", "2024-03-14T00:04:00", "2024-03-14T00:06:00"}},
    {"HourOnlyEveryOtherMinute",
     {.hour = 8},
     "2024-03-13T07:00:00",
     {"2024-03-13T08:00:00", "2024-03-13T08:02:00", "2024-03-13T08:04:00", "2024-03-13T08:06:00"}},
    {"HourOnlyRollsToNextDay", {.hour = 8}, "2024-03-13T08:58:00", {"2024-03-13T08:59:00", "2024-03-14T08:00:00"}},
    {"EveryOtherMinuteOfTheThirteenth", {.hour = 8, .day = 13}, Start, {"2024-04-13T08:00:00", "2024-04-13T08:02:00"}},
    {"EveryOtherMinuteOfAFixedDatePassed", {.hour = 8, .day = 13, .month = 3}, Start, {"none"}},
    {"Mondays",
     {.minute = 0, .hour = 9, .weekday = 1},
     Start,
     {"2024-03-18T09:00:00", "2024-03-25T09:00:00", "2024-04-01T09:00:00"}},
    {"MondaysStartingOnAMonday",
     {.minute = 0, .hour = 9, .weekday = 1},
     "2024-03-11T08:00:00",
     {"2024-03-11T09:00:00", "2024-03-18T09:00:00"}},
    {"Sundays",
     {.minute = 0, .hour = 9, .weekday = 7},
     Start,
     {"2024-03-17T09:00:00", "2024-03-24T09:00:00", "2024-03-31T09:00:00"}},
    {"FifteenthOfEachMonth",
     {.minute = 0, .hour = 9, .day = 15},
     Start,
     {"2024-03-15T09:00:00", "2024-04-15T09:00:00", "2024-05-15T09:00:00"}},
    {"ThirtyFirstFailsInFebruary",
     {.minute = 0, .hour = 9, .day = 31},
     "2024-01-10T08:00:00",
     {"2024-01-31T09:00:00", "OutOfRangeError"}},
    {"HourlyOnTheFirstOfEachMonth", {.minute = 0, .day = 1}, Start, {"2024-04-01T00:00:00", "2024-04-01T01:00:00"}},
    {"HourlyOnTheFirstOfMarch",
     {.minute = 0, .day = 1, .month = 3},
     Start,
     {"2025-03-01T00:00:00", "2025-03-01T01:00:00"}},
    {"HourlyOnAFixedDayPassed", {.minute = 0, .day = 1, .month = 3, .year = 2024}, Start, {"none"}},
    {"FirstOfMarchEachYear",
     {.minute = 0, .hour = 9, .day = 1, .month = 3},
     Start,
     {"2025-03-01T09:00:00", "2026-03-01T09:00:00", "2027-03-01T09:00:00"}},
    {"YearlyTodayHourPassed",
     {.minute = 0, .hour = 9, .day = 13, .month = 3},
     Start,
     {"2025-03-13T09:00:00", "2026-03-13T09:00:00", "2027-03-13T09:00:00"}},
    {"YearlyTodayHourAhead",
     {.minute = 0, .hour = 11, .day = 13, .month = 3},
     Start,
     {"2024-03-13T11:00:00", "2025-03-13T11:00:00"}},
    {"LeapDayFailsNextYear",
     {.minute = 0, .hour = 9, .day = 29, .month = 2},
     "2024-01-10T08:00:00",
     {"2024-02-29T09:00:00", "OutOfRangeError"}},
    {"FixedDateAhead",
     {.minute = 0, .hour = 9, .day = 20, .month = 3, .year = 2024},
     Start,
     {"2024-03-20T09:00:00", "2024-03-20T09:00:00", "2024-03-20T09:00:00"}},
    {"FixedDatePassed", {.minute = 0, .hour = 9, .day = 1, .month = 3, .year = 2024}, Start, {"none"}},
    {"WeekdayWithDayConflicts", {.minute = 0, .hour = 9, .day = 5, .weekday = 1}, Start, {"none"}},
    {"MondaysOfAFixedMonth",
     {.minute = 0, .hour = 9, .month = 3, .year = 2024, .weekday = 1},
     Start,
     {"2024-03-18T09:00:00", "2024-03-25T09:00:00", "none"}},
    {"MondayOfTheFirstWeek",
     {.minute = 0, .hour = 9, .weekday = 1, .weekOfMonth = 1},
     Start,
     {"2024-04-01T09:00:00", "2024-04-29T09:00:00", "2024-06-26T09:00:00", "2024-08-01T09:00:00"}},
    {"FridayOfTheSecondWeek",
     {.minute = 0, .hour = 9, .weekday = 5, .weekOfMonth = 2},
     Start,
     {"2024-04-05T09:00:00", "2024-04-12T09:00:00", "2024-05-10T09:00:00", "2024-06-14T09:00:00"}},
    {"DaysOfTheSecondWeek",
     {.minute = 0, .hour = 9, .weekOfMonth = 2},
     Start,
     {"2024-04-01T09:00:00", "2024-04-08T09:00:00", "2024-04-09T09:00:00", "2024-04-10T09:00:00"}},
    {"FirstWeekOfAFixedYearRunsOut",
     {.minute = 0, .hour = 9, .year = 2024, .weekOfMonth = 1},
     "2024-12-13T10:00:00",
     {"none"}},
    {"SixthWeekFallsBackToTheFirst",
     {.minute = 0, .hour = 9, .weekOfMonth = 6},
     Start,
     {"2024-03-01T09:00:00", "2024-03-01T09:00:00", "2024-03-01T09:00:00"}},
    // The fallback is the 1st of the month the week was looked for in, also when the shift reaches
    // January; December 2024 does have a sixth week (Monday 30th and Tuesday 31st).
    {"SixthWeekOfDecemberStaysInItsYear",
     {.minute = 0, .hour = 9, .weekOfMonth = 6},
     "2024-12-13T10:00:00",
     {"2024-12-01T09:00:00", "2024-12-30T09:00:00"}},
    {"NonexistentHourFails", {.minute = 0, .hour = 24}, Start, {"OutOfRangeError"}},
    {"NonexistentMonthFails", {.minute = 0, .hour = 9, .day = 1, .month = 13}, Start, {"OutOfRangeError"}},
    {"StepPastTheLastYearFails",
     {.minute = 0, .hour = 9, .day = 31, .month = 12},
     "9999-06-01T00:00:00",
     {"9999-12-31T09:00:00", "OutOfRangeError"}},
    // Far-off targets shift by whole 64-bit amounts and leave the calendar instead of wrapping.
    {"FarOffWeekOfMonthFails", {.minute = 0, .hour = 9, .weekOfMonth = 2147483647}, Start, {"OutOfRangeError"}},
    {"FarOffWeekdayFails", {.minute = 0, .hour = 9, .weekday = -2147483647 - 1}, Start, {"OutOfRangeError"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MatchTriggerWalk, testing::ValuesIn(matchCases),
                         [](const testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

// The unit is named after the first free component counting up from minute, or NULL_ when all five
// are set. Adding a weekday turns it into WEEK, except where day is set and month or year is still
// free, as the withWeekday column shows.
TEST(MatchTrigger, WorksOutTheUnitFromTheFirstFreeComponent) {
  const struct {
    Rule rule;
    Unit unit;
    Unit withWeekday;
  } cases[] = {
      {{}, Unit::MINUTE, Unit::WEEK},
      {{.hour = 9, .day = 1, .month = 1, .year = 2024}, Unit::MINUTE, Unit::WEEK},
      {{.minute = 0}, Unit::HOUR, Unit::WEEK},
      {{.minute = 0, .hour = 9}, Unit::DAY, Unit::WEEK},
      {{.minute = 0, .hour = 9, .month = 3}, Unit::DAY, Unit::WEEK},
      {{.minute = 0, .hour = 9, .day = 1}, Unit::MONTH, Unit::MONTH},
      {{.minute = 0, .hour = 9, .day = 1, .month = 3}, Unit::YEAR, Unit::YEAR},
      {{.minute = 0, .hour = 9, .day = 1, .month = 3, .year = 2024}, Unit::NULL_, Unit::WEEK},
  };
  for (const auto& c : cases) {
    Rule weekly = c.rule;
    weekly.weekday = 3;
    SCOPED_TRACE(testing::Message() << "expected unit " << static_cast<int>(c.unit));
    // Each rule is checked as given and again with weekday 3 added.
    EXPECT_EQ(c.rule.Make().Unit(), c.unit);
    EXPECT_EQ(weekly.Make().Unit(), c.withWeekday);
  }
}

// Step failures leave the counter alone; failures while fitting to the components come after it.
TEST(MatchTrigger, CountsAFailingFitButNotAFailingStep) {
  // From 10 January, a 31st rule reaches 31 January, then fails fitting February after the counter
  // rose, leaving 3.
  MatchTrigger fitFails = Rule{.minute = 0, .hour = 9, .day = 31}.Make();
  EXPECT_EQ(Testing::Walk(fitFails, "2024-01-10T08:00:00", 2),
            (std::vector<std::string>{"2024-01-31T09:00:00", "OutOfRangeError"}));
  EXPECT_EQ(fitFails.Occurrence(), 3);

  MatchTrigger stepFails = Rule{.minute = 0, .hour = 9, .day = 31, .month = 12}.Make();
  // A December 31st rule in year 9999 fails while stepping to the next year, before counting,
  // leaving 2.
  EXPECT_EQ(Testing::Walk(stepFails, "9999-06-01T00:00:00", 2),
            (std::vector<std::string>{"9999-12-31T09:00:00", "OutOfRangeError"}));
  EXPECT_EQ(stepFails.Occurrence(), 2);
}

TEST(MatchTrigger, CountsDatesThatAreNone) {
  // Every component is fixed on a date already passed, so the single call returns nullopt. That
  // empty answer still raises the count to 2.
  MatchTrigger trigger = Rule{.minute = 0, .hour = 9, .day = 1, .month = 3, .year = 2024}.Make();
  EXPECT_EQ(trigger.Occurrence(), 1);
  EXPECT_EQ(trigger.GetNextTriggerDate(LocalDateTime::Parse(Start)), std::nullopt);
  EXPECT_EQ(trigger.Occurrence(), 2);
}

// Derived only to lift the week-of-month function into public reach, so the test can call it
// without a trigger.
class WeekOfMonthProbe : public MatchTrigger {
 public:
  using MatchTrigger::GetWeekOFMonth;
};

// Weeks begin on Monday, and the days before the first Monday form week 1. So Friday 1 March 2024
// is week 1 and Monday 4 March is week 2. September 2024 starts on a Sunday, which makes the 30th
// week 6.
TEST(MatchTrigger, NumbersWeeksOfTheMonthFromMonday) {
  const struct {
    const char* date;
    std::int32_t week;
  } cases[] = {
      {"2024-04-01T09:00", 1},  // a month that starts on a Monday
      {"2024-04-07T23:59", 1}, {"2024-04-08T00:00", 2},
      {"2024-04-30T00:00", 5}, {"2024-03-01T00:00", 1},  // a month that starts on a Friday
      {"2024-03-03T00:00", 1}, {"2024-03-04T00:00", 2},
      {"2024-09-30T00:00", 6}, {"2024-12-01T00:00", 1},  // a month that starts on a Sunday
      {"2024-12-02T00:00", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(WeekOfMonthProbe::GetWeekOFMonth(LocalDateTime::Parse(c.date)), c.week);
  }
}

}  // namespace
