// lnp remind: a reminder in words becomes the records schedule takes, scheduled the way schedule
// schedules them (checked first, all or nothing), under the next free id; words it does not
// understand are a usage error that lists the accepted forms.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/lnp/lnp_testing.h"

namespace Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class LnpRemind : public LnpCommand {};

TEST_F(LnpRemind, PrintsTheRecordsScheduleTakes) {
  const LnpResult result = Run({"remind", "--print", "--id", "5", "in 2h", "Tea", "The kettle", "--button", "done:Done",
                                "--button", "later:In a minute"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "lnp: remind: in 2 hours\n");
  EXPECT_EQ(Compact(result.out),
            R"([{"id":5,"title":"Tea","text":"The kettle","actions":[{"type":"button","id":"done","title":"Done"},)"
            R"({"type":"button","id":"later","title":"In a minute"}],"trigger":{"in":2,"unit":"hour"}}])");
}

TEST_F(LnpRemind, TakesTheNextFreeIdAndSchedulesAsScheduleDoes) {
  // An empty store: id 1.
  LnpResult result = Run({"remind", "every day at 9:00 for 3 times", "Pills", "Two of them"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "lnp: remind: every day at 09:00, 3 times\n");
  EXPECT_THAT(Compact(result.out),
              MatchesRegex(R"(\[\{"id":1,"toasts":3,"firstDeliveryTime":"[^"]+T09:00:00\+0[12]:00",)"
                           R"("lastDeliveryTime":"[^"]+T09:00:00\+0[12]:00"\}\])"));
  // One more than the greatest id in use.
  Succeed({"schedule"}, R"({"id": 7, "title": "Later", "trigger": {"in": 1, "unit": "day"}})");
  result = Run({"remind", "in 10 minutes", "Tea", "--button", "done:Done"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(Compact(result.out), HasSubstr(R"({"id":8,"toasts":1,)"));
  EXPECT_EQ(
      Json({"list", "8"}),
      R"([{"id":8,"title":"Tea","badge":0,"silent":false,"trigger":{"in":10,"count":1,"occurrence":1,"unit":"minute"}}])");
  // A weekday set: one record per weekday, all with the one id, seven toasts in all.
  result = Run({"remind", "every weekday at 9:00, 7 times", "Stand up"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "lnp: remind: every weekday at 09:00, 7 times\n");
  EXPECT_EQ(Json({"ids", "--scheduled"}), "[1,1,1,7,8,9,9,9,9,9,9,9]");
}

TEST_F(LnpRemind, AReminderTheComponentRefusesSchedulesNothing) {
  Succeed({"schedule"}, R"({"id": 1, "trigger": {"in": 1, "unit": "day"}})");
  // Day 31 of every month: the component fails at the first month without one.
  const LnpResult result = Run({"remind", "every month on the 31st at 8:00 for 12 times", "Rent"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("lnp: remind: every month on the 31st at 08:00, 12 times\n"
                                    "lnp: remind failed: [0].trigger.every: the calendar components name a date"));
  EXPECT_THAT(result.err, HasSubstr("[E_BOUNDS]\n"));
  EXPECT_EQ(Json({"ids"}), "[1]");
}

TEST_F(LnpRemind, WordsItDoesNotUnderstandAreAUsageError) {
  for (const char* when : {"at 25:00", "every 0 minutes", "in minutes", "next friday-ish"}) {
    SCOPED_TRACE(when);
    const LnpResult result = Run({"remind", when, "Tea"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr(std::string("lnp remind: cannot read '") + when + "': "));
    EXPECT_THAT(result.err, HasSubstr("accepted forms:\n  in 10 minutes | in 2h"));
    EXPECT_THAT(result.err, HasSubstr("\nusage: lnp remind WHEN TITLE"));
    EXPECT_EQ(result.out, "");
  }
  const LnpResult button = Run({"remind", "in 2h", "Tea", "--button", "done"});
  EXPECT_EQ(button.exitCode, 2);
  EXPECT_THAT(button.err, HasSubstr("--button takes ID:LABEL"));
  EXPECT_FALSE(std::filesystem::exists(store.File()));
}

TEST_F(LnpRemind, PreviewReadsTheSameWordsAtItsMoment) {
  // Wednesday 13 March 2024, 10:20:30: the next weekday mornings, Thursday first.
  const LnpResult result = Run({"preview", "--now", "2024-03-13T10:20:30", "--when", "every weekday at 9:00, 3 times"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "lnp: preview: every weekday at 09:00, 3 times\n");
  EXPECT_EQ(result.out, R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-18T09:00:00+01:00"})"
                        "\n"
                        R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-14T09:00:00+01:00"})"
                        "\n"
                        R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-15T09:00:00+01:00"})"
                        "\n");
  EXPECT_EQ(Run({"preview", "--when", "at 25:00"}).exitCode, 2);
}

}  // namespace
}  // namespace Testing
