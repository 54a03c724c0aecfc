// lnp preview: the delivery times of the toasts that records would make, with the device clock
// pinned by --now in Europe/Berlin, printed as exact lines; the store is never touched.

#include <algorithm>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/lnp/lnp_testing.h"

namespace Testing {
namespace {

using ::testing::StartsWith;

class LnpPreview : public LnpCommand {};

TEST_F(LnpPreview, PrintsEachToastOfTheCalendarRulesInScheduleOrder) {
  // Wednesday 13 March 2024, 10:20:30; summer time begins on Sunday 31 March at 02:00.
  const LnpResult result = Run({"preview", "--now", "2024-03-13T10:20:30"}, R"([
    {"id": 1, "trigger": {"every": {"hour": 8, "minute": 30}, "count": 3}},
    {"id": 2, "trigger": {"every": {"weekday": 1, "hour": 9, "minute": 0}, "count": 3}},
    {"id": 3, "trigger": {"every": {"day": 15, "hour": 9, "minute": 0}, "count": 3}},
    {"id": 4, "trigger": {"every": {"minute": 15}, "count": 3}},
    {"id": 5, "trigger": {"every": {"weekday": 5, "weekOfMonth": 2, "hour": 9, "minute": 0}, "count": 4}},
    {"id": 6, "trigger": {"every": "day", "count": 2}},
    {"id": 7, "trigger": {"at": "2024-03-13T12:00:00.5"}},
    {"id": 8, "trigger": {"at": "2024-03-31T02:30:00"}}
  ])");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            // Every day at 08:30, from the next one.
            R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-14T08:30:00+01:00"})"
            "\n"
            R"({"id":1,"occurrence":2,"tag":"1","deliveryTime":"2024-03-15T08:30:00+01:00"})"
            "\n"
            R"({"id":1,"occurrence":3,"tag":"1","deliveryTime":"2024-03-16T08:30:00+01:00"})"
            "\n"
            // Mondays at 09:00, on the wall clock across the change to summer time.
            R"({"id":2,"occurrence":1,"tag":"2","deliveryTime":"2024-03-18T09:00:00+01:00"})"
            "\n"
            R"({"id":2,"occurrence":2,"tag":"2","deliveryTime":"2024-03-25T09:00:00+01:00"})"
            "\n"
            R"({"id":2,"occurrence":3,"tag":"2","deliveryTime":"2024-04-01T09:00:00+02:00"})"
            "\n"
            R"({"id":3,"occurrence":1,"tag":"3","deliveryTime":"2024-03-15T09:00:00+01:00"})"
            "\n"
            R"({"id":3,"occurrence":2,"tag":"3","deliveryTime":"2024-04-15T09:00:00+02:00"})"
            "\n"
            R"({"id":3,"occurrence":3,"tag":"3","deliveryTime":"2024-05-15T09:00:00+02:00"})"
            "\n"
            // 10:15 has passed, so the first occurrence makes no toast.
            R"({"id":4,"occurrence":2,"tag":"4","deliveryTime":"2024-03-13T11:15:00+01:00"})"
            "\n"
            R"({"id":4,"occurrence":3,"tag":"4","deliveryTime":"2024-03-13T12:15:00+01:00"})"
            "\n"
            // Fridays of the second week of the month.
            R"({"id":5,"occurrence":1,"tag":"5","deliveryTime":"2024-04-05T09:00:00+02:00"})"
            "\n"
            R"({"id":5,"occurrence":2,"tag":"5","deliveryTime":"2024-04-12T09:00:00+02:00"})"
            "\n"
            R"({"id":5,"occurrence":3,"tag":"5","deliveryTime":"2024-05-10T09:00:00+02:00"})"
            "\n"
            R"({"id":5,"occurrence":4,"tag":"5","deliveryTime":"2024-06-14T09:00:00+02:00"})"
            "\n"
            R"({"id":6,"occurrence":1,"tag":"6","deliveryTime":"2024-03-14T10:20:30+01:00"})"
            "\n"
            R"({"id":6,"occurrence":2,"tag":"6","deliveryTime":"2024-03-15T10:20:30+01:00"})"
            "\n"
            // A fraction of a second is shown only when there is one.
            R"({"id":7,"occurrence":1,"tag":"7","deliveryTime":"2024-03-13T12:00:00.5+01:00"})"
            "\n"
            // 02:30 does not exist that night; the toast comes at what the clock then reads.
            R"({"id":8,"occurrence":1,"tag":"8","deliveryTime":"2024-03-31T03:30:00+02:00"})"
            "\n");
  EXPECT_FALSE(std::filesystem::exists(store.File()));
}

TEST_F(LnpPreview, NowTakesAnOffsetAndTheOutputStaysLocal) {
  const LnpResult result =
      Run({"preview", "--now=2024-07-01T06:00:00Z"}, R"({"id": -1, "trigger": {"in": 90, "unit": "minute"}})");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, R"({"id":-1,"occurrence":1,"tag":"-1","deliveryTime":"2024-07-01T09:30:00+02:00"})"
                        "\n");
}

TEST_F(LnpPreview, AFailingRecordEndsItAfterTheToastsAddedBeforeIt) {
  // Day 31 exists in January, not in February: the second occurrence of record 2 fails, and
  // record 3 is never reached.
  const LnpResult result = Run({"preview", "--now", "2024-01-10T08:00:00"}, R"([
    {"id": 1, "trigger": {"every": {"hour": 8, "minute": 30}, "count": 2}},
    {"id": 2, "trigger": {"every": {"day": 31, "hour": 9, "minute": 0}, "count": 3}},
    {"id": 3, "trigger": {}}
  ])");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-01-10T08:30:00+01:00"})"
                        "\n"
                        R"({"id":1,"occurrence":2,"tag":"1","deliveryTime":"2024-01-11T08:30:00+01:00"})"
                        "\n"
                        R"({"id":2,"occurrence":1,"tag":"2","deliveryTime":"2024-01-31T09:00:00+01:00"})"
                        "\n");
  EXPECT_THAT(result.err, StartsWith("lnp: preview failed: "));
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

TEST_F(LnpPreview, InputErrorsPrintNoToastAtAll) {
  const LnpResult result =
      Run({"preview", "--now", "2024-01-10T08:00:00"},
          R"([{"id": 1, "trigger": {"in": 1}}, {"id": 2, "trigger": {"every": {"month": "13"}}}])");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "lnp: preview failed: [1].trigger.every.month: expected an integer, not \"13\" [E_INVALIDARG]\n");
}

TEST_F(LnpPreview, TheRepeatedAutumnHourIsTwoTimesByItsOffset) {
  // Summer time ends on Sunday 27 October 2024 at 03:00, when the clock goes back to 02:00: the
  // next 02:30 read in the first 02:10 and the one read in the second are an hour apart.
  const char* record = R"({"id": 1, "trigger": {"every": {"hour": 2, "minute": 30}, "count": 1}})";
  const LnpResult first = Run({"preview", "--now", "2024-10-27T02:10:00+02:00"}, record);
  const LnpResult second = Run({"preview", "--now", "2024-10-27T02:10:00+01:00"}, record);
  EXPECT_EQ(first.out, R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-10-27T02:30:00+02:00"})"
                       "\n");
  EXPECT_EQ(second.out, R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-10-27T02:30:00+01:00"})"
                        "\n");
}

}  // namespace
}  // namespace Testing
