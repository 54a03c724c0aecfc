/*
 * Tests an interval trigger that adds a fixed number of ticks of one unit to the previous date. It
 * covers seconds through years, negative ticks stepping backwards, and zero ticks or a unit
 * without a step leaving the date where it is. It also covers month ends clamped to shorter
 * months, and steps that leave the calendar throwing OutOfRangeError. Each case walks the trigger
 * from a start reading with Testing::Walk, which lists each date and stops at the first error,
 * listing it by kind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "scheduling/trigger/interval_trigger.h"
#include "scheduling/trigger_walk.h"

namespace {

using LocalNotificationProxy::LocalNotification::Trigger::DateTrigger;
using LocalNotificationProxy::LocalNotification::Trigger::IntervalTrigger;
using Unit = DateTrigger::Unit;

// Extreme tick counts; multiplied by a week, quarter or year they no longer fit 32 bits.
constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();

struct IntervalCase {
  const char* name;
  std::int32_t ticks;
  Unit unit;
  const char* start;
  std::vector<std::string> expected;
};

class IntervalTriggerWalk : public testing::TestWithParam<IntervalCase> {};

TEST_P(IntervalTriggerWalk, StepsFromThePreviousDate) {
  const IntervalCase& c = GetParam();
  // A fresh trigger per case, since its occurrence count rises with each date it gives.
  IntervalTrigger trigger(c.ticks, c.unit);
  EXPECT_EQ(Testing::Walk(trigger, c.start, c.expected.size()), c.expected);
}

// A month step keeps the day it landed on, so a 31st clamped to the 29th stays on the 29th the
// following month. A quarter from 30 November lands on 28 February and then stays on the 28th.
// Max32 seconds from 2024 lands in 2092, and Min32 seconds in 1956.
const IntervalCase intervalCases[] = {
    {"ZeroTicksRepeatTheStart",
     0,
     Unit::DAY,
     "2024-03-13T10:20:30",
     {"2024-03-13T10:20:30", "2024-03-13T10:20:30", "2024-03-13T10:20:30"}},
    {"NullUnitDoesNotMove", 5, Unit::NULL_, "2024-03-13T10:20:30", {"2024-03-13T10:20:30", "2024-03-13T10:20:30"}},
    {"UnitAboveYearDoesNotMove",
     1,
     static_cast<Unit>(9),
     "2024-03-13T10:20:30",
     {"2024-03-13T10:20:30", "2024-03-13T10:20:30"}},
    {"LargestUnitValueDoesNotMove", Max32, static_cast<Unit>(255), "2024-03-13T10:20:30", {"2024-03-13T10:20:30"}},
    {"SecondsCrossMidnight", 90, Unit::SECOND, "2024-03-13T23:58:00", {"2024-03-13T23:59:30", "2024-03-14T00:01:00"}},
    {"Minutes", 45, Unit::MINUTE, "2024-03-13T10:20:30", {"2024-03-13T11:05:30", "2024-03-13T11:50:30"}},
    {"TwoHours",
     2,
     Unit::HOUR,
     "2024-03-13T10:15:00",
     {"2024-03-13T12:15:00", "2024-03-13T14:15:00", "2024-03-13T16:15:00"}},
    {"DaysBackwards", -1, Unit::DAY, "2024-03-01T10:00:00", {"2024-02-29T10:00:00", "2024-02-28T10:00:00"}},
    {"WeekIsSevenDays", 1, Unit::WEEK, "2024-03-13T10:20:30", {"2024-03-20T10:20:30", "2024-03-27T10:20:30"}},
    {"QuarterIsThreeMonths", 1, Unit::QUARTER, "2024-11-30T10:00:00", {"2025-02-28T10:00:00", "2025-05-28T10:00:00"}},
    {"MonthEndStaysCutShortLeapYear",
     1,
     Unit::MONTH,
     "2024-01-31T10:00:00",
     {"2024-02-29T10:00:00", "2024-03-29T10:00:00"}},
    {"MonthEndStaysCutShortCommonYear",
     1,
     Unit::MONTH,
     "2023-01-31T10:00:00",
     {"2023-02-28T10:00:00", "2023-03-28T10:00:00"}},
    {"LeapDayPlusYears", 1, Unit::YEAR, "2024-02-29T09:00:00", {"2025-02-28T09:00:00", "2026-02-28T09:00:00"}},
    {"LargestSecondStep", Max32, Unit::SECOND, "2024-03-13T10:20:30", {"2092-03-31T13:34:37"}},
    {"SmallestSecondStep", Min32, Unit::SECOND, "2024-03-13T10:20:30", {"1956-02-24T07:06:22"}},
    {"StepIntoTheLastYear", 1, Unit::YEAR, "9998-12-31T23:59:59", {"9999-12-31T23:59:59", "OutOfRangeError"}},
    {"StepPastTheLastSecond", 1, Unit::SECOND, "9999-12-31T23:59:58", {"9999-12-31T23:59:59", "OutOfRangeError"}},
    {"StepBeforeTheFirstDay", -1, Unit::DAY, "0001-01-02T00:00:00", {"0001-01-01T00:00:00", "OutOfRangeError"}},
    // Products that leave 32 bits are taken whole and so land far outside the calendar.
    {"HugeWeekly", Max32, Unit::WEEK, "2024-03-13T10:20:30", {"OutOfRangeError"}},
    {"HugeNegativeWeekly", Min32, Unit::WEEK, "2024-03-13T10:20:30", {"OutOfRangeError"}},
    {"HugeQuarterly", Max32, Unit::QUARTER, "2024-03-13T10:20:30", {"OutOfRangeError"}},
    {"HugeNegativeQuarterly", Min32, Unit::QUARTER, "2024-03-13T10:20:30", {"OutOfRangeError"}},
    {"HugeYearly", Max32, Unit::YEAR, "2024-03-13T10:20:30", {"OutOfRangeError"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, IntervalTriggerWalk, testing::ValuesIn(intervalCases),
                         [](const testing::TestParamInfo<IntervalCase>& info) { return info.param.name; });

// Occurrence starts at 1 and rises by one for each date asked for.
TEST(IntervalTrigger, CountsEveryDateAskedIncludingAFailingStep) {
  IntervalTrigger trigger(1, Unit::DAY);
  EXPECT_EQ(trigger.Occurrence(), 1);
  // Walk asks for three dates but stops at the error after two.
  EXPECT_EQ(Testing::Walk(trigger, "9999-12-30T08:00:00", 3),
            (std::vector<std::string>{"9999-12-31T08:00:00", "OutOfRangeError"}));
  // The failing step was counted before it was taken.
  EXPECT_EQ(trigger.Occurrence(), 3);
}

}  // namespace
