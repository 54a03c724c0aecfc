// lnp schedule as a whole: any input ends in an answer (no crash at any depth or size), numbers
// that do not fit are overflows at their place, an input is scheduled entirely or not at all (the
// component rehearses it first; a failure of the real run removes what the run added), lnp
// judges units and calendar values exactly as the component does, and schedule says what it
// scheduled.

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/lnp/lnp_testing.h"
#include "toaststore/sqlite_toast_store.h"

namespace Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Far in the future: 2099-06-01T09:00:00+02:00.
constexpr const char* kLater = "4083980400000";

std::string Repeat(const std::string& text, std::size_t times) {
  std::string repeated;
  repeated.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

struct HostileInput {
  const char* what;
  std::string input;
  // The beginning of the message after "lnp: <command> failed: ".
  std::string message;
};

const HostileInput kHostileInputs[] = {
    {"arrays nested 100000 deep", Repeat("[", 100000) + Repeat("]", 100000), "[0][0]"},
    {"objects nested 100000 deep", Repeat(R"({"a":)", 100000) + "1" + Repeat("}", 100000), "a.a.a"},
    {"an input beyond 16 MiB", std::string((16u << 20) + 1, ' '),
     "standard input: longer than lnp reads (16 MiB) [E_BOUNDS]"},
    {"a long text where a number belongs", R"({"id": ")" + std::string(10'000'000, 'x') + R"("})",
     R"(id: expected an integer, not "xxxxxxxx)"},
};

class LnpHostileInput : public LnpCommand, public ::testing::WithParamInterface<HostileInput> {};

TEST_P(LnpHostileInput, EndsInAShortErrorForEveryCommandReadingRecords) {
  for (const char* command : {"schedule", "update", "preview"}) {
    SCOPED_TRACE(command);
    const LnpResult result = Run({command}, GetParam().input);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith("lnp: " + std::string(command) + " failed: " + GetParam().message));
    // Never the whole offending value: a message stays a line.
    EXPECT_LT(result.err.size(), 400u);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, LnpHostileInput, ::testing::ValuesIn(kHostileInputs));

TEST_F(LnpHostileInput, NestingIsRefusedBeyondSixtyFourLevelsOnly) {
  const LnpResult deep = Run({"schedule"}, Repeat("[", 65) + Repeat("]", 65));
  EXPECT_THAT(deep.err, HasSubstr(": arrays and objects nest deeper than 64 levels"));
  const LnpResult shallow = Run({"schedule"}, Repeat("[", 64) + Repeat("]", 64));
  EXPECT_THAT(shallow.err, HasSubstr("[0]: expected an object, not an array"));
}

struct Overflow {
  std::string input;
  std::string message;
};

const Overflow kOverflows[] = {
    {R"({"id": 1e400, "trigger": {}})", "id: 1e400 does not fit: beyond the range of a number"},
    {R"([{"id": 1, "trigger": {}}, {"id": 2, "trigger": {"every": -1e400}}])",
     "[1].trigger.every: -1e400 does not fit: beyond the range of a number"},
    {R"({"id": 1, "progressBar": {"value": 2E+999}, "trigger": {}})",
     "progressBar.value: 2E+999 does not fit: beyond the range of a number"},
    {R"([1e400])", "[0]: 1e400 does not fit: beyond the range of a number"},
    {R"({"id": 1, "badge": -2147483649, "trigger": {}})",
     "badge: -2147483649 does not fit: expected an integer of 32 bits"},
    {R"({"id": 1, "trigger": {"at": 1e300}})",
     "trigger.at: 1e+300 does not fit: expected milliseconds since 1970 of "
     "64 bits"},
    {R"({"id": 1, "trigger": {"every": {"weekday": [1, 4294967296]}}})",
     "trigger.every.weekday[1]: 4294967296 does not fit: expected an integer of 32 bits"},
};

class LnpOverflow : public LnpCommand, public ::testing::WithParamInterface<Overflow> {};

TEST_P(LnpOverflow, IsAnOverflowNamingItsField) {
  const LnpResult result = Run({"schedule"}, GetParam().input);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "lnp: schedule failed: " + GetParam().message + " [COR_E_OVERFLOW]\n");
}

INSTANTIATE_TEST_SUITE_P(Numbers, LnpOverflow, ::testing::ValuesIn(kOverflows));

class LnpSchedule : public LnpCommand {};

TEST_F(LnpSchedule, AFailureOfTheRealRunRemovesWhatTheRunAdded) {
  Succeed({"schedule"}, std::string(R"({"id": 9, "trigger": {"at": )") + kLater + "}}");
  // The rehearsal cannot know the user's store is nearly full: three toasts at most.
  Lnp::Storage::SqliteToastStore(store.File()).Limits({.maxScheduled = 3, .maxHistory = 20});

  const LnpResult result = Run({"schedule"}, std::string(R"([{"id": 5, "trigger": {}},
      {"id": 1, "trigger": {"at": )") + kLater + R"(}},
      {"id": 2, "trigger": {"firstAt": )" + kLater +
                                                 R"(, "every": "day", "count": 3}}])");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_THAT(result.err, StartsWith("lnp: schedule failed: [2]: "));
  // The toast of 5, shown at once, left the history too; 9 was there before and stays.
  EXPECT_EQ(Json({"ids"}), "[9]");
}

TEST_F(LnpSchedule, AScheduleFullBeforeTheRunRefusesTheFirstRecordWithItsPlace) {
  Succeed({"schedule"}, std::string(R"({"id": 9, "trigger": {"at": )") + kLater + "}}");
  Lnp::Storage::SqliteToastStore(store.File()).Limits({.maxScheduled = 1, .maxHistory = 20});

  const LnpResult result = Run({"schedule"}, std::string(R"([{"id": 1, "trigger": {"at": )") + kLater +
                                                 R"(}}, {"id": 2, "trigger": {"at": )" + kLater + "}}]");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, StartsWith("lnp: schedule failed: [0]: the application's toast schedule is full"));
  EXPECT_EQ(Json({"ids"}), "[9]");
}

// A schedule is one commit of the store: killed at any moment, it leaves every record or none.
TEST_F(LnpSchedule, AKilledScheduleLeavesAllTheRecordsOrNone) {
  constexpr int kRecords = 4096;
  nlohmann::json records = nlohmann::json::array();
  for (int id = 1; id <= kRecords; ++id) {
    records.push_back({{"id", id}, {"title", "t"}, {"trigger", {{"at", std::stoll(kLater)}}}});
  }
  const std::string input = records.dump();
  for (const int delay : {20, 60, 120, 200, 300, 450}) {
    SCOPED_TRACE(delay);
    Succeed({"cancel-all"});
    LnpProcess process({"schedule"}, input, store.Variables("Europe/Berlin"));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    process.Kill(SIGKILL);
    process.Wait();
    const std::size_t count = nlohmann::json::parse(Json({"ids"})).size();
    EXPECT_TRUE(count == 0 || count == kRecords) << count << " ids";
  }
}

// The rehearsal of schedule keeps no toast's content, yet refuses a toast too large for a store
// before the store is touched, as preview (which keeps them) does.
TEST_F(LnpSchedule, AToastTooLargeForTheStoreIsRefusedByTheRehearsal) {
  Succeed({"schedule"}, std::string(R"({"id": 9, "trigger": {"at": )") + kLater + "}}");
  const std::string input = std::string(R"([{"id": 1, "trigger": {"at": )") + kLater + R"(}},
      {"id": 2, "text": ")" +
                            std::string(70'000, 'y') + R"(", "trigger": {"at": )" + kLater + "}}]";
  for (const char* command : {"schedule", "preview"}) {
    SCOPED_TRACE(command);
    const LnpResult result = Run({command}, input);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err,
                HasSubstr("lnp: " + std::string(command) +
                          " failed: [1].trigger: the toast's content "
                          "has 210630 bytes, more than the 65536 a toast may have [ERROR_FILE_TOO_LARGE]\n"));
  }
  EXPECT_EQ(Json({"ids"}), "[9]");
}

TEST_F(LnpSchedule, PrintsPerRecordItsToastsAndSaysWhenOneScheduledNothing) {
  // A repeat's first toast comes one step after firstAt.
  const LnpResult result = Run({"schedule"}, R"([
    {"id": 1, "trigger": {"firstAt": "2099-05-31T09:00", "every": "day", "count": 3}},
    {"id": 2, "trigger": {"at": "2001-01-01T09:00"}},
    {"id": 3, "trigger": {"at": "2099-12-01T09:00"}}
  ])");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(Compact(result.out), R"([{"id":1,"toasts":3,"firstDeliveryTime":"2099-06-01T09:00:00+02:00",)"
                                 R"("lastDeliveryTime":"2099-06-03T09:00:00+02:00"},{"id":2,"toasts":0},)"
                                 R"({"id":3,"toasts":1,"firstDeliveryTime":"2099-12-01T09:00:00+01:00",)"
                                 R"("lastDeliveryTime":"2099-12-01T09:00:00+01:00"}])");
  EXPECT_EQ(result.err,
            "lnp: schedule: [1] (id 2) scheduled nothing: every time it names has passed or lies outside its bounds\n");
}

TEST_F(LnpSchedule, UpdateSaysWhenNoShownToastTookTheData) {
  const LnpResult result = Run({"update"}, R"({"id": 4, "progressBar": {"enabled": true, "value": 0.5}})");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "lnp: update: input (id 4): no shown toast took the data\n");
}

// What the component makes of unit words, counts and calendar values, as the preview of it shows;
// lnp once refused all of these with rules of its own.
struct Parity {
  const char* trigger;
  std::vector<std::string> deliveryTimes;
};

const Parity kParities[] = {
    {R"({"every": "+3", "count": 2})", {"2024-03-13T11:20:30+01:00", "2024-03-13T12:20:30+01:00"}},
    {R"({"every": "\nday", "count": 2})", {"2024-03-14T10:20:30+01:00", "2024-03-15T10:20:30+01:00"}},
    {R"({"every": "", "unit": "day", "count": 2})", {"2024-03-14T10:20:30+01:00", "2024-03-15T10:20:30+01:00"}},
    {R"({"every": {"hour": 4}, "unit": "fortnight"})", {"2024-03-14T04:00:00+01:00"}},
    {R"({"unit": "day", "every": "fortnight"})", {"2024-03-14T10:20:30+01:00"}},
    {R"({"at": "2024-03-20T09:00", "every": 1e12})", {"2024-03-20T09:00:00+01:00"}},
    {R"({"every": {"weekday": 8}})", {"2024-03-18T00:00:00+01:00"}},
    {R"({"every": {"weekOfMonth": 7, "weekday": 2}})", {"2024-03-29T00:00:00+01:00"}},
};

class LnpUnitParity : public LnpCommand, public ::testing::WithParamInterface<Parity> {};

TEST_P(LnpUnitParity, ScheduleTakesWhatTheComponentTakes) {
  const std::string record = std::string(R"({"id": 1, "trigger": )") + GetParam().trigger + "}";
  const LnpResult preview = Run({"preview", "--now", "2024-03-13T10:20:30"}, record);
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  std::string expected;
  for (std::size_t i = 0; i < GetParam().deliveryTimes.size(); ++i) {
    expected += R"({"id":1,"occurrence":)" + std::to_string(i + 1) + R"(,"tag":"1","deliveryTime":")" +
                GetParam().deliveryTimes[i] + "\"}\n";
  }
  EXPECT_EQ(preview.out, expected);
  const LnpResult schedule = Run({"schedule"}, record);
  EXPECT_EQ(schedule.exitCode, 0) << schedule.err;
}

INSTANTIATE_TEST_SUITE_P(Triggers, LnpUnitParity, ::testing::ValuesIn(kParities));

TEST_F(LnpSchedule, CalendarSetsMakeOneRecordPerCombinationWithTheSameId) {
  const LnpResult result = Run({"preview", "--now", "2024-03-13T10:20:30"},
                               R"({"id": 1, "trigger": {"every": {"weekday": [2, 6], "hour": [8, 18], "minute": 0}}})");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-19T08:00:00+01:00"})"
                        "\n"
                        R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-19T18:00:00+01:00"})"
                        "\n"
                        R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-16T08:00:00+01:00"})"
                        "\n"
                        R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-16T18:00:00+01:00"})"
                        "\n");
  const LnpResult tooMany = Run({"schedule"}, R"({"id": 1, "trigger": {"every": {"month": [1,2,3,4,5,6,7,8,9,10,11,12],
          "day": [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28],
          "hour": [0,1,2,3,4,5,6,7,8,9,10,11,12,13]}}})");
  EXPECT_EQ(tooMany.err,
            "lnp: schedule failed: trigger.every: the calendar sets make more than 4096 "
            "records [E_BOUNDS]\n");
  // Nothing is scheduled: the store is empty, or was never made.
  const LnpResult ids = Run({"ids"});
  EXPECT_TRUE(ids.out == "[]\n" || ids.err.find("no toast store at") != std::string::npos) << ids.out << ids.err;
}

}  // namespace
}  // namespace Testing
