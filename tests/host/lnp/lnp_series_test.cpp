// Reminders without end through lnp: a remind without a number of times, or a record whose trigger
// says "forever" or "until", keeps a window of 32 toasts waiting, listed as one record; cancelling
// or clearing its id ends it, so no later command schedules more of it.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/lnp/lnp_testing.h"

namespace Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class LnpSeries : public LnpCommand {
 protected:
  std::size_t Waiting() const { return nlohmann::json::parse(Json({"ids", "--scheduled"})).size(); }
};

TEST_F(LnpSeries, ARemindWithoutANumberOfTimesIsASeriesListedAsOneRecord) {
  LnpResult result = Run({"remind", "every day at 9:00", "Pills"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "lnp: remind: every day at 09:00, without end\n");
  EXPECT_THAT(Compact(result.out), HasSubstr(R"({"id":1,"toasts":32,)"));
  EXPECT_EQ(Waiting(), 32u);

  const auto listing = nlohmann::ordered_json::parse(Json({"list"}));
  ASSERT_EQ(listing.size(), 1u) << listing.dump();
  const auto& series = listing[0]["series"];
  EXPECT_EQ(series["rule"], R"({"every":{"hour":9,"minute":0},"forever":true})");
  EXPECT_EQ(series["forever"], true);
  EXPECT_THAT(series["nextDeliveryTime"].get<std::string>(), MatchesRegex(R"([^"]+T09:00:00\+0[12]:00)"));
  EXPECT_EQ(series["shown"], 0);
  EXPECT_EQ(listing[0]["trigger"]["occurrence"], 1);

  // With a number of times, a count as ever.
  result = Run({"remind", "every day at 10:00 for 3 times", "Tea"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Waiting(), 35u);
}

TEST_F(LnpSeries, ScheduleTakesForeverAndUntilAndRefusesThemWithACount) {
  Succeed({"schedule"}, R"([{"id": 4, "title": "A", "trigger": {"every": "hour", "forever": true}},
                            {"id": 5, "title": "B", "trigger": {"every": "day", "until": "2099-01-01T00:00:00Z"}},
                            {"id": 6, "title": "C", "trigger": {"every": "minute", "count": 2}}])");
  EXPECT_EQ(Waiting(), 66u);
  const auto listing = nlohmann::ordered_json::parse(Json({"list", "5"}));
  EXPECT_THAT(listing[0]["series"]["until"].get<std::string>(), HasSubstr("2099-01-01T"));

  for (const char* input : {R"({"id": 7, "trigger": {"every": "day", "forever": true, "count": 3}})",
                            R"({"id": 7, "trigger": {"every": "day", "forever": true, "until": 5}})",
                            R"({"id": 7, "trigger": {"every": "day", "forever": false}})"}) {
    const LnpResult result = Run({"schedule"}, input);
    EXPECT_NE(result.exitCode, 0) << input;
    EXPECT_THAT(result.err, HasSubstr("trigger")) << input;
  }
  EXPECT_EQ(Waiting(), 66u);
}

TEST_F(LnpSeries, CancelEndsTheSeriesSoNoLaterCommandRefillsIt) {
  Succeed({"schedule"}, R"([{"id": 1, "title": "A", "trigger": {"every": "day", "forever": true}},
                            {"id": 2, "title": "B", "trigger": {"every": "week", "forever": true}}])");
  EXPECT_EQ(Waiting(), 64u);
  // A series with nothing waiting would get its whole window again from the next writing command.
  Succeed({"cancel", "2"});
  Succeed({"schedule"}, R"({"id": 3, "title": "C", "trigger": {"in": 1, "unit": "day"}})");
  EXPECT_EQ(Waiting(), 33u);
  Succeed({"cancel-all"});
  Succeed({"remind", "in 1 day", "D"});
  EXPECT_EQ(Json({"ids", "--scheduled"}), "[1]");
}

}  // namespace
}  // namespace Testing
