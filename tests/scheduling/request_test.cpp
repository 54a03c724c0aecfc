/*
 * Tests the occurrence walk of a notification request against a device clock pinned to a Wednesday
 * in the Berlin zone. It covers how the trigger's unit, every and in fields become a step, and
 * which start the walk takes. It also covers how each raw date is filtered around now and bounded
 * by Before, and how count limits the walk. Each test builds an options record through Record,
 * constructs a Request from it, reads TriggerDate, and calls MoveNext until it returns false. The
 * final test checks that a walk which leaps past dropped occurrences yields the same dates as
 * stepping one by one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "options/options.h"
#include "platform/clock/clock.h"
#include "platform/error.h"
#include "scheduling/request.h"
#include "support/pinned_device.h"

namespace {

using LocalNotificationProxy::LocalNotification::Options;
using LocalNotificationProxy::LocalNotification::Request;
using LocalNotificationProxy::LocalNotification::Toast::Every;
using LocalNotificationProxy::LocalNotification::Toast::EveryValue;
using LocalNotificationProxy::LocalNotification::Toast::Trigger;
using Platform::LocalDateTime;

// Milliseconds since the epoch of a UTC reading.
std::int64_t UtcMs(const char* utc) {
  // Subtracting the epoch reading gives a tick count, and dividing by the ticks in a millisecond
  // turns it into milliseconds. No zone is involved, so the reading is taken as UTC.
  return (LocalDateTime::Parse(utc) - LocalDateTime(1970, 1, 1)) / (LocalDateTime::TicksPerSecond / 1000);
}

// Milliseconds since the epoch of a reading on the pinned zone's wall clock.
std::int64_t LocalMs(const char* local) {
  // Unlike UtcMs, the reading goes through the pinned device zone, so the same text yields an
  // instant an hour earlier in Berlin winter time.
  return Platform::ToUnixMilliseconds(Platform::DeviceTimeZone()->ToInstant(LocalDateTime::Parse(local)));
}

// The trigger of a test record; time fields as local readings so the tables read as dates.
struct TriggerFields {
  // Null time fields are left unset on the trigger. In, count, every and unit are always passed
  // on, so count defaults to one occurrence and in to zero.
  const char* at = nullptr;
  const char* firstAt = nullptr;
  const char* before = nullptr;
  const char* after = nullptr;
  std::int32_t in = 0;
  std::int32_t count = 1;
  // Takes a unit word, a number or a calendar record, as the step table below shows.
  EveryValue every{};
  std::optional<std::string> unit{};
};

// Builds a fresh trigger inside a fresh shared options record. Every time field passes through
// LocalMs, so the dates in the tables are Berlin wall-clock readings.
std::shared_ptr<Options> Record(const TriggerFields& fields) {
  auto trigger = std::make_shared<Trigger>();
  if (fields.at) trigger->At(LocalMs(fields.at));
  if (fields.firstAt) trigger->FirstAt(LocalMs(fields.firstAt));
  if (fields.before) trigger->Before(LocalMs(fields.before));
  if (fields.after) trigger->After(LocalMs(fields.after));
  trigger->In(fields.in);
  trigger->Count(fields.count);
  trigger->Every(fields.every);
  trigger->Unit(fields.unit);
  auto options = std::make_shared<Options>();
  options->Trigger(trigger);
  return options;
}

// A calendar record fixing the given minute, hour and day; components left absent stay free.
std::shared_ptr<Every> Calendar(std::optional<std::int32_t> minute, std::optional<std::int32_t> hour,
                                std::optional<std::int32_t> day = std::nullopt) {
  auto every = std::make_shared<Every>();
  every->Minute(minute);
  every->Hour(hour);
  every->Day(day);
  return every;
}

std::string Text(const std::optional<LocalDateTime>& date) { return date ? date->ToString() : "none"; }

// The filtered date of every occurrence, in the order the builder walks them.
std::vector<std::string> Dates(Request& request) {
  // The first date is read before any move, so the list holds one entry more than the number of
  // successful moves. An occurrence the filter drops shows as none.
  std::vector<std::string> dates{Text(request.TriggerDate())};
  while (request.MoveNext()) {
    dates.push_back(Text(request.TriggerDate()));
  }
  return dates;
}

// Wednesday, an hour ahead of UTC.
constexpr const char* Now = "2024-03-13T10:20:30";

class RequestTest : public testing::Test {
 protected:
  // Each test starts with the clock at Now in Europe/Berlin; tests may move it with Advance or
  // SetLocal.
  Testing::PinnedDevice device{Now, "Europe/Berlin"};
};

struct StepCase {
  const char* name;
  TriggerFields fields;
  std::vector<std::string> expected;
};

class RequestStep : public RequestTest, public testing::WithParamInterface<StepCase> {};

TEST_P(RequestStep, WorksOutUnitAndTicks) {
  Request request(Record(GetParam().fields));
  EXPECT_EQ(Dates(request), GetParam().expected);
}

// Now is 10:20:30, so each expected date is now plus one step per occurrence. A unit word is
// matched regardless of case and surrounding blanks. Digit text is read as the unit's numeric
// value: the tables show 5 stepping by weeks and 08 by years. Numbers are rounded half to even, so
// 2.5 steps by 2 and 3.5 by 4. Where no step results, the single date is now moved 0.2 s ahead.
const StepCase stepCases[] = {
    {"InWithUnitWord", {.in = 5, .count = 2, .unit = "minute"}, {"2024-03-13T10:25:30", "2024-03-13T10:30:30"}},
    {"UnitWordInCapitals", {.in = 5, .unit = "MINUTE"}, {"2024-03-13T10:25:30"}},
    {"UnitWordCapitalised", {.in = 5, .unit = "Minute"}, {"2024-03-13T10:25:30"}},
    {"UnitWordWithBlanks", {.in = 5, .unit = " minute\t"}, {"2024-03-13T10:25:30"}},
    {"EveryWord", {.count = 2, .every = "day"}, {"2024-03-14T10:20:30", "2024-03-15T10:20:30"}},
    {"UnitWordWinsOverEveryWord", {.every = "day", .unit = "hour"}, {"2024-03-13T11:20:30"}},
    {"EmptyUnitFallsBackToEveryWord", {.every = "hour", .unit = ""}, {"2024-03-13T11:20:30"}},
    {"NumericEveryWithUnit",
     {.count = 2, .every = 30.0, .unit = "minute"},
     {"2024-03-13T10:50:30", "2024-03-13T11:20:30"}},
    {"HalfRoundsDownToEven",
     {.count = 2, .every = 2.5, .unit = "minute"},
     {"2024-03-13T10:22:30", "2024-03-13T10:24:30"}},
    {"NumericEveryDefaultsToSeconds", {.count = 2, .every = 2.5}, {"2024-03-13T10:20:32", "2024-03-13T10:20:34"}},
    {"HalfRoundsUpToEven", {.every = 3.5}, {"2024-03-13T10:20:34"}},
    {"InWinsOverNumericEvery", {.in = 3, .every = 30.0, .unit = "minute"}, {"2024-03-13T10:23:30"}},
    {"DigitTextIsTheUnitOfThatNumber", {.count = 2, .every = "5"}, {"2024-03-20T10:20:30", "2024-03-27T10:20:30"}},
    {"DigitTextForYears", {.in = 1, .unit = "08"}, {"2025-03-13T10:20:30"}},
    // No step: the raw date is now, which the filter moves 0.2 s ahead.
    {"NullUnit", {.in = 3, .unit = "null"}, {"2024-03-13T10:20:30.2"}},
    {"NumberWithoutName", {.in = 3, .unit = "255"}, {"2024-03-13T10:20:30.2"}},
    {"NothingGiven", {}, {"2024-03-13T10:20:30.2"}},
    {"NullCalendarRecordIsNoRecord", {.every = std::shared_ptr<Every>()}, {"2024-03-13T10:20:30.2"}},
    {"AtMeansNoStep",
     {.at = "2024-03-14T08:00:00", .in = 5, .count = 3, .unit = "hour"},
     {"2024-03-14T08:00:00", "2024-03-14T08:00:00", "2024-03-14T08:00:00"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RequestStep, testing::ValuesIn(stepCases),
                         [](const testing::TestParamInfo<StepCase>& info) { return info.param.name; });

// Each case throws from the Request constructor, so a bad unit is caught when the request is
// built, before any date is asked for.
TEST_F(RequestTest, RefusesUnitsThatAreNoUnit) {
  const struct {
    const char* name;
    TriggerFields fields;
  } cases[] = {
      {"unknown word", {.in = 1, .unit = "fortnight"}},
      {"empty every word", {.every = ""}},
      {"blanks only", {.in = 1, .unit = "  "}},
      {"number past a byte", {.in = 1, .unit = "256"}},
      {"negative number", {.in = 1, .unit = "-4"}},
      {"number with letters", {.in = 1, .unit = "4days"}},
      // The unit is worked out first, so its error wins over the number's.
      {"before a bad number", {.every = std::nan(""), .unit = "fortnight"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Request(Record(c.fields)), Platform::ArgumentError);
  }
}

// Numbers are rounded to even before the 32-bit check. 2147483647.5 becomes 2147483648 and
// overflows, while 2147483646.5 becomes 2147483646 and fits. NaN and infinity overflow as well.
TEST_F(RequestTest, RefusesNumbersOutside32Bits) {
  const double numbers[] = {std::nan(""), std::numeric_limits<double>::infinity(), 2147483647.5, -2147483649.0, 1e10};
  for (double number : numbers) {
    SCOPED_TRACE(number);
    EXPECT_THROW(Request(Record({.every = number})), Platform::OverflowError);
  }
  // The extremes that do fit, rounded to even; both steps lie far from now.
  for (double number : {2147483646.5, -2147483648.5}) {
    SCOPED_TRACE(number);
    EXPECT_NO_THROW(Request(Record({.every = number})));
  }
}

// With a calendar record in every, the step comes from its components. In and even an unknown unit
// word are not consulted and raise no error. Minute 30 and hour 8 after 10:20 give 08:30 on the
// next day.
TEST_F(RequestTest, CalendarRecordIgnoresUnitAndIn) {
  Request request(Record({.in = 7, .count = 2, .every = Calendar(30, 8), .unit = "fortnight"}));
  EXPECT_EQ(Dates(request), (std::vector<std::string>{"2024-03-14T08:30:00", "2024-03-15T08:30:00"}));
}

// An empty record steps every other minute from the next midnight, and the day unit given
// alongside it plays no part.
TEST_F(RequestTest, EmptyCalendarRecordMatchesEveryOtherMinute) {
  Request request(Record({.count = 2, .every = std::make_shared<Every>(), .unit = "day"}));
  EXPECT_EQ(Dates(request), (std::vector<std::string>{"2024-03-14T00:00:00", "2024-03-14T00:02:00"}));
}

// A null record and a record without a trigger both throw at construction.
TEST_F(RequestTest, NeedsARecordWithTrigger) {
  EXPECT_THROW(Request(nullptr), Platform::AbsentValueError);
  EXPECT_THROW(Request(std::make_shared<Options>()), Platform::AbsentValueError);
}

// At is taken as the first date itself, while FirstAt and After each get one step added, as the
// one-day steps in the expected dates show. With none of them given, the walk starts from now plus
// one step.
TEST_F(RequestTest, StartsFromAtThenFirstAtThenAfterThenNow) {
  const struct {
    const char* name;
    TriggerFields fields;
    const char* first;
  } cases[] = {
      {"at wins",
       {.at = "2024-03-20T09:00", .firstAt = "2024-04-01T09:00", .after = "2024-05-01T09:00", .every = "day"},
       "2024-03-20T09:00:00"},
      {"first at before after",
       {.firstAt = "2024-04-01T09:00", .after = "2024-05-01T09:00", .every = "day"},
       "2024-04-02T09:00:00"},
      {"after alone", {.after = "2024-05-01T09:00", .every = "day"}, "2024-05-02T09:00:00"},
      {"now", {.every = "day"}, "2024-03-14T10:20:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(Request(Record(c.fields)).TriggerDate()), c.first);
  }
}

TEST_F(RequestTest, RefusesTimeFieldsOutsideTheCalendar) {
  // The values lie an hour past the last reading and two hours before the first, plus the int64
  // extremes; all of them fall outside the calendar.
  const std::int64_t far[] = {UtcMs("9999-12-31T23:00") + 3'600'000, UtcMs("0001-01-01T00:00") - 3'600'000 * 2,
                              std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t ms : far) {
    SCOPED_TRACE(ms);
    auto options = Record({});
    options->Trigger()->At(ms);
    // An out-of-range At fails when the request is built. An out-of-range Before only fails when
    // TriggerDate reads it to bound a date.
    EXPECT_THROW(Request{options}, Platform::OutOfRangeError);
    options->Trigger()->At(0);
    options->Trigger()->Before(ms);
    Request bounded(options);
    EXPECT_THROW(bounded.TriggerDate(), Platform::OutOfRangeError);
  }
}

// A date less than 0.2 s ahead of now is moved to now plus 0.2 s, and is dropped once it lies more
// than 1 s behind that moved point. So 10:20:29.2 is exactly 1 s behind 10:20:30.2 and kept, while
// 10:20:29.199 is dropped.
TEST_F(RequestTest, FiltersAroundNow) {
  const struct {
    const char* at;
    const char* expected;
  } cases[] = {
      {"2024-03-14T10:20:30", "2024-03-14T10:20:30"},      // far ahead
      {"2024-03-13T10:20:30.2", "2024-03-13T10:20:30.2"},  // exactly 0.2 s ahead
      {"2024-03-13T10:20:30.1", "2024-03-13T10:20:30.2"},  // less than 0.2 s ahead
      {"2024-03-13T10:20:29.2", "2024-03-13T10:20:30.2"},  // behind the moved date by exactly 1 s
      {"2024-03-13T10:20:29.199", "none"},                 // a millisecond more
      {"2024-03-12T10:20:30", "none"},                     // far behind
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(Text(Request(Record({.at = c.at})).TriggerDate()), c.expected);
  }
}

TEST_F(RequestTest, ReadsNowOnEveryFilter) {
  Request request(Record({.at = "2024-03-13T10:20:31"}));
  EXPECT_EQ(Text(request.TriggerDate()), "2024-03-13T10:20:31");
  // Now becomes 10:20:31.5 and the moved point 10:20:31.7, which is 0.7 s past the date, so the
  // date is raised to that point.
  device.Advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(Text(request.TriggerDate()), "2024-03-13T10:20:31.7");
  // The moved point becomes 10:20:32.7, 1.7 s past the date, so the date is dropped.
  device.Advance(std::chrono::seconds(1));
  EXPECT_EQ(Text(request.TriggerDate()), "none");
}

// FirstAt plus one day equals Before exactly, and both dates are dropped; the occurrence count
// still advances to 3.
TEST_F(RequestTest, BeforeIsExclusive) {
  Request atBound(Record({.firstAt = "2024-03-14T10:00", .before = "2024-03-15T10:00", .count = 2, .every = "day"}));
  EXPECT_EQ(Dates(atBound), (std::vector<std::string>{"none", "none"}));
  EXPECT_EQ(atBound.Occurrence(), 3);

  Request justAfter(
      Record({.firstAt = "2024-03-14T10:00", .before = "2024-03-15T10:00:00.001", .count = 3, .every = "day"}));
  // Moving the bound one millisecond later lets the first date through, while the later ones stay
  // at or past it.
  EXPECT_EQ(Dates(justAfter), (std::vector<std::string>{"2024-03-15T10:00:00", "none", "none"}));
}

// A count below one is treated as one: there is no next occurrence and only the first date is
// listed.
TEST_F(RequestTest, CountsBelowOneMeanOne) {
  for (std::int32_t count : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    SCOPED_TRACE(count);
    Request request(Record({.count = count, .every = "day"}));
    EXPECT_FALSE(request.HasNext());
    EXPECT_EQ(Dates(request), (std::vector<std::string>{"2024-03-14T10:20:30"}));
  }
}

TEST_F(RequestTest, WalksThroughCurrentLastAndEnded) {
  Request request(Record({.count = 2, .every = "day"}));
  // current
  EXPECT_EQ(request.Occurrence(), 2);
  EXPECT_TRUE(request.HasNext());
  EXPECT_EQ(Text(request.TriggerDate()), "2024-03-14T10:20:30");
  // last
  EXPECT_TRUE(request.MoveNext());
  EXPECT_EQ(request.Occurrence(), 3);
  EXPECT_FALSE(request.HasNext());
  EXPECT_EQ(Text(request.TriggerDate()), "2024-03-15T10:20:30");
  // ended, and stays so without asking the calculator again
  EXPECT_FALSE(request.MoveNext());
  EXPECT_EQ(Text(request.TriggerDate()), "none");
  EXPECT_FALSE(request.MoveNext());
  EXPECT_FALSE(request.HasNext());
  EXPECT_EQ(request.Occurrence(), 3);
}

TEST_F(RequestTest, EndsAtOnceWhenTheCalculatorHasNoDate) {
  // March 1st 2024 at 09:00 lies before now, so the calculator has no date at all. The request
  // ends at once despite a count of 5.
  auto every = Calendar(0, 9, 1);
  every->Month(3);
  every->Year(2024);
  Request request(Record({.count = 5, .every = every}));
  EXPECT_EQ(request.Occurrence(), 2);
  EXPECT_FALSE(request.HasNext());
  EXPECT_EQ(Text(request.TriggerDate()), "none");
  EXPECT_FALSE(request.MoveNext());
}

TEST_F(RequestTest, KeepsTheCurrentDateWhenMoveNextFails) {
  device.SetLocal("2024-01-01T00:00");
  // The second date would need February 31st, so stepping fails. The request keeps its first date
  // but still counts the failed occurrence.
  Request request(Record({.firstAt = "2024-01-10T08:00", .count = 3, .every = Calendar(0, 9, 31)}));
  EXPECT_EQ(Text(request.TriggerDate()), "2024-01-31T09:00:00");
  EXPECT_THROW(request.MoveNext(), Platform::OutOfRangeError);
  EXPECT_EQ(Text(request.TriggerDate()), "2024-01-31T09:00:00");
  EXPECT_EQ(request.Occurrence(), 3);
}

// The walk does not write back into the shared record: after it ends, the record's trigger still
// reads occurrence 1 and count 3.
TEST_F(RequestTest, SharesTheRecordAndLeavesItsTriggerAlone) {
  auto options = Record({.count = 3, .every = "day"});
  Request request(options);
  while (request.MoveNext()) {
  }
  EXPECT_EQ(request.Options(), options);
  EXPECT_EQ(options->Trigger()->Occurrence(), 1);
  EXPECT_EQ(options->Trigger()->Count(), 3);
}

TEST_F(RequestTest, AddingDaysKeepsTheClockReadingAcrossDaylightSaving) {
  // Adding a day across the 31 March change keeps 08:00 on the clock instead of adding 24 hours.
  device.SetLocal("2024-03-30T08:00");
  Request daily(Record({.count = 3, .every = "day"}));
  EXPECT_EQ(Dates(daily),
            (std::vector<std::string>{"2024-03-31T08:00:00", "2024-04-01T08:00:00", "2024-04-02T08:00:00"}));

  // Hours move the reading by exactly that many, even into the hour the change skips.
  Request hourly(Record({.firstAt = "2024-03-31T00:30", .count = 3, .every = "hour"}));
  EXPECT_EQ(Dates(hourly),
            (std::vector<std::string>{"2024-03-31T01:30:00", "2024-03-31T02:30:00", "2024-03-31T03:30:00"}));
}

TEST_F(RequestTest, ReadsTimeFieldsInTheZoneOnBothSidesOfAChange) {
  // The clock is moved to January so that every At here lies ahead of now and passes the filter.
  device.SetLocal("2024-01-01T00:00");
  const struct {
    const char* utc;
    const char* local;
  } cases[] = {
      {"2024-03-31T00:59:59", "2024-03-31T01:59:59"},  // last second of winter time
      {"2024-03-31T01:00:00", "2024-03-31T03:00:00"},  // first second of summer time
      {"2024-10-27T00:30:00", "2024-10-27T02:30:00"},  // the repeated hour, first time
      {"2024-10-27T01:30:00", "2024-10-27T02:30:00"},  // and second time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    auto options = Record({});
    options->Trigger()->At(UtcMs(c.utc));
    EXPECT_EQ(Text(Request(options).TriggerDate()), c.local);
  }
}

}  // namespace

namespace {

// "occurrence date" of every occurrence that the filter lets through, walked one by one with
// MoveNext, or leaping past and stopping as the builder's walk does; the walk ends at the
// first failure, which is listed by kind.
std::vector<std::string> Passed(const std::shared_ptr<Options>& record, bool leaping) {
  std::vector<std::string> passed;
  try {
    Request request(record);
    bool moved = true;
    while (moved) {
      const auto date = request.TriggerDate();
      // Occurrence is one ahead of the date just read, so one is taken off to label that date.
      if (date) passed.push_back(std::to_string(request.Occurrence() - 1) + " " + date->ToString());
      if (!leaping) {
        moved = request.MoveNext();
      } else if (date) {
        moved = request.MoveNext();
      } else {
        // When the filter dropped the date, the leaping walk stops once no later occurrence can
        // fire; otherwise it leaps past the dropped stretch instead of stepping once.
        if (request.NoLaterOccurrenceFires()) break;
        moved = request.MoveNextLeapingPast();
      }
    }
  } catch (const Platform::Error& e) {
    // typeid of the caught reference names the dynamic type, so two walks failing with different
    // error kinds compare unequal.
    passed.push_back(std::string("error ") + typeid(e).name());
  }
  return passed;
}

}  // namespace

// The leaps and early stops of the walk against walking every occurrence one by one: random
// interval rules of every unit and step, starting up to a few hundred steps before now, some with
// a Before bound; a walk that ended at the end of the range one by one may end early instead.
TEST_F(RequestTest, LeapingPastGivesTheOccurrencesOfAWalkOneByOne) {
  // Each of the 400 rounds draws a unit, an in from -2 to 9 and a count from 1 to 400. It also
  // draws a start behind now and, one time in three, a Before up to 39 units past now, then
  // compares the two walks.
  static const char* const units[] = {"second", "minute", "hour", "day", "week", "month", "quarter", "year"};
  std::mt19937_64 random(0x9E3779B97F4A7C15);
  const auto next = [&random](std::int64_t below) {
    return std::uniform_int_distribution<std::int64_t>(0, below - 1)(random);
  };
  constexpr std::int64_t unitSeconds[] = {1, 60, 3600, 86'400, 604'800, 2'629'746, 7'889'238, 31'556'952};
  const LocalDateTime now = LocalDateTime::Parse(Now);
  for (int i = 0; i < 400; ++i) {
    const auto unit = static_cast<std::size_t>(next(8));
    const auto in = static_cast<std::int32_t>(next(12) - 2);
    // The start lies behind now by up to half of 299 steps, with an in below one counted as one.
    const std::int64_t back = (next(300) * unitSeconds[unit] * std::max(in, 1)) / 2;
    // Now and then a start from which one date falls exactly on the last moment the filter takes.
    const std::string firstAt =
        (next(4) == 0
             ? now.AddTicks(-8'000'000).AddSeconds(-next(unit >= 5 ? 20 : 300) * unitSeconds[unit] * std::max(in, 1))
             : now.AddSeconds(-back).AddTicks(next(10'000'000)))
            .ToString();
    std::string before = now.AddSeconds(next(40) * unitSeconds[unit]).ToString();
    auto record = Record({.firstAt = firstAt.c_str(),
                          .before = next(3) == 0 ? before.c_str() : nullptr,
                          .in = in,
                          .count = static_cast<std::int32_t>(next(400) + 1),
                          .unit = std::string(units[unit])});
    SCOPED_TRACE(std::string(units[unit]) + " x" + std::to_string(in) + " from " + firstAt);
    const auto oneByOne = Passed(record, false);
    const auto leaping = Passed(record, true);
    // A one-by-one walk may run into an error at the end of the range where the leaping walk stops
    // without it, so only the dates before that error are compared.
    if (!oneByOne.empty() && oneByOne.back().starts_with("error")) {
      EXPECT_EQ(std::vector<std::string>(oneByOne.begin(), oneByOne.end() - 1), leaping);
    } else {
      EXPECT_EQ(oneByOne, leaping);
    }
  }
}
