// Listings that say when: list and get with --times show each toast's delivery time in local time
// with its UTC offset, under any time zone, in a form schedule takes back.

#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/lnp/lnp_testing.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;

// Adds JsonIn to the shared fixture, so each run can pick its own time zone while all runs share
// the one store.
class LnpTimes : public LnpCommand {
 protected:
  // Runs lnp under the given TZ and returns its output as compact JSON. Unlike Json, it requires
  // exit code 0 but not an empty standard error.
  std::string JsonIn(std::string_view tz, const std::vector<std::string>& args) const {
    const LnpResult result = RunLnp(args, {}, store.Variables(tz));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return Compact(result.out);
  }
};

TEST_F(LnpTimes, ListAndGetShowTheDeliveryTimeInTheLocalZoneWithItsOffset) {
  // The two records fall on either side of the summer-time change, so each zone below must print
  // two different offsets. Record 2 repeats daily for a count of 2.
  Succeed({"schedule"}, R"([{"id": 1, "trigger": {"at": "2099-06-01T09:00:00+02:00"}},
                            {"id": 2, "trigger": {"firstAt": "2099-11-30T09:00:00+01:00", "every": "day", "count": 2}}])");
  // Expected delivery texts per zone: first is for record 1, and second and third are for record
  // 2's two occurrences.
  const struct {
    const char* tz;
    const char* first;
    const char* second;
    const char* third;
  } zones[] = {
      {"Europe/Berlin", "2099-06-01T09:00:00+02:00", "2099-12-01T09:00:00+01:00", "2099-12-02T09:00:00+01:00"},
      {"America/New_York", "2099-06-01T03:00:00-04:00", "2099-12-01T03:00:00-05:00", "2099-12-02T03:00:00-05:00"},
  };
  // The stored instants are the same in every zone; only their printing changes. 09:00+02:00 on 1
  // June is 07:00 UTC, which is 03:00-04:00 in New York, while the December times take -05:00. So
  // the offset follows each instant rather than being fixed per zone.
  for (const auto& zone : zones) {
    SCOPED_TRACE(zone.tz);
    // list prints record 2 once per occurrence, each with its own occurrence number and
    // deliveryTime. The trigger keeps the same epoch-millisecond firstAt in every zone.
    EXPECT_EQ(JsonIn(zone.tz, {"list", "--times"}),
              std::string(R"([{"id":1,"badge":0,"silent":false,"trigger":{"at":4083980400000,"count":1,)") +
                  R"("occurrence":1},"deliveryTime":")" + zone.first + R"("},)" +
                  R"({"id":2,"badge":0,"silent":false,"trigger":{"firstAt":4099708800000,"count":2,"occurrence":1,)" +
                  R"("every":"day"},"deliveryTime":")" + zone.second + R"("},)" +
                  R"({"id":2,"badge":0,"silent":false,"trigger":{"firstAt":4099708800000,"count":2,"occurrence":2,)" +
                  R"("every":"day"},"deliveryTime":")" + zone.third + R"("}])");
    // get by id prints only the occurrence numbered 1 of record 2.
    EXPECT_EQ(JsonIn(zone.tz, {"get", "2", "--times"}),
              std::string(R"({"id":2,"badge":0,"silent":false,"trigger":{"firstAt":4099708800000,"count":2,)") +
                  R"("occurrence":1,"every":"day"},"deliveryTime":")" + zone.second + R"("})");
  }
  // A record asked for twice has its time twice.
  EXPECT_EQ(JsonIn("Europe/Berlin", {"list", "1", "1", "--times"}),
            R"([{"id":1,"badge":0,"silent":false,"trigger":{"at":4083980400000,"count":1,"occurrence":1},)"
            R"("deliveryTime":"2099-06-01T09:00:00+02:00"},{"id":1,"badge":0,"silent":false,"trigger":)"
            R"({"at":4083980400000,"count":1,"occurrence":1},"deliveryTime":"2099-06-01T09:00:00+02:00"}])");
  // Without --times the listing is as before.
  EXPECT_EQ(Json({"get", "1"}), R"({"id":1,"badge":0,"silent":false,"trigger":{"at":4083980400000,"count":1,)"
                                R"("occurrence":1}})");
}

// Scheduling the printed listing again must give back the same listing, with deliveryTime and the
// millisecond triggers included in the input.
TEST_F(LnpTimes, AListingWithTimesIsInputToScheduleAgain) {
  Succeed({"schedule"}, R"({"id": 1, "title": "Tea", "trigger": {"at": "2099-06-01T09:00:00+02:00"}})");
  const LnpResult listing = Run({"list", "--times"});
  ASSERT_EQ(listing.exitCode, 0);
  // The store is emptied first, so the second listing can only come from the re-scheduled text.
  Succeed({"cancel-all"});
  Succeed({"schedule"}, listing.out);
  // Both sides go through Compact, so the comparison is on the JSON content in lnp's field order,
  // not on spacing.
  EXPECT_EQ(Compact(Run({"list", "--times"}).out), Compact(listing.out));
}

TEST_F(LnpTimes, AnOffsetWithSecondsIsPrintedToTheSecondAndReadBackToTheSameInstant) {
  // Local mean time before standard time: Bangkok +06:42:04 until 1920-04-01, New York -04:56:02
  // until 1883-11-18 noon. Whole-minute offsets print as ever. Each preview's text, scheduled as a
  // first time in the same zone, is stored as the instant preview printed.
  const struct {
    const char* tz;
    const char* now;
    const char* printed;  // ten minutes after now
    const char* milliseconds;
  } cases[] = {
      {"Asia/Bangkok", "1920-03-31T23:30:00+06:42:04", "1920-03-31T23:40:00+06:42:04", "-1570086124000"},
      {"Asia/Bangkok", "1920-03-31T16:47:56Z", "1920-03-31T23:40:00+06:42:04", "-1570086124000"},
      {"America/New_York", "1883-11-18T11:00:00-04:56:02", "1883-11-18T11:10:00-04:56:02", "-2717654038000"},
      {"Europe/Berlin", "2024-10-27T02:10:00+01:00", "2024-10-27T02:20:00+01:00", "1729992000000"},
  };
  // Each case schedules a fresh id, so the get below reads only the record of that case.
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.now);
    // --now fixes the clock, so ten minutes after 23:30:00+06:42:04 prints 23:40:00 at the same
    // offset. The second Bangkok case names the same instant in UTC (16:47:56 plus 6:42:04 is
    // 23:30:00), so it prints the same text. The Berlin case lies in the hour repeated when summer
    // time ended on 27 October 2024; the +01:00 offset keeps it on the second pass.
    const LnpResult preview = RunLnp({"preview", "--now", c.now},
                                     R"({"id": 1, "trigger": {"in": 10, "unit": "minute"}})", store.Variables(c.tz));
    EXPECT_EQ(preview.err, "");
    EXPECT_EQ(preview.out, std::string(R"({"id":1,"occurrence":1,"tag":"1","deliveryTime":")") + c.printed + "\"}\n");
    // A step long enough to reach the future, so that the record is kept.
    const std::string record = R"({"id": )" + std::to_string(++id) + R"(, "trigger": {"firstAt": ")" + c.printed +
                               R"(", "every": 94000000, "unit": "minute", "count": 2}})";
    // 94000000 minutes is about 178 years, so even from 1883 the second occurrence falls after the
    // present.
    const LnpResult scheduled = RunLnp({"schedule"}, record, store.Variables(c.tz));
    ASSERT_EQ(scheduled.exitCode, 0) << scheduled.err;
    // The trailing comma in the expected substring stops a longer number with the same leading
    // digits from matching.
    EXPECT_THAT(JsonIn(c.tz, {"get", std::to_string(id)}),
                ::testing::HasSubstr(std::string(R"("firstAt":)") + c.milliseconds + ","));
  }
  // A table shows the offset so too.
  EXPECT_EQ(RunLnp({"preview", "--table", "--now", "1920-03-31T16:47:56Z"},
                   R"({"id": 1, "trigger": {"in": 10, "unit": "minute"}})", store.Variables("Asia/Bangkok"))
                .out,
            "ID  OCCURRENCE  TAG  DELIVERY\n"
            "1   1           1    Wed 1920-03-31 23:40:00 +06:42:04\n");
}

// Each text breaks the form once: a one-digit second, minute 60, hour 24, second 60, no colons, or
// a fourth field. All are refused with the same message naming the offset.
TEST_F(LnpTimes, AnOffsetIsHoursAndMinutesWithSecondsOrNothing) {
  for (const char* offset : {"+06:42:4", "+06:60", "+24:00", "+06:42:60", "+0642", "+06:42:04:00"}) {
    SCOPED_TRACE(offset);
    const LnpResult result =
        RunLnp({"schedule"}, std::string(R"({"id": 1, "trigger": {"at": "2099-06-01T09:00:00)") + offset + R"("}})",
               store.Variables("Asia/Bangkok"));
    // Exit code 1 with exactly one line on standard error.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              std::string("lnp: schedule failed: trigger.at: not a time-zone offset: ") + offset + " [COR_E_FORMAT]\n");
  }
}

// A toast with an empty trigger, once listed as triggered, gets a deliveryTime in local form with
// its offset. The regex pins neither the date nor the seconds, since they come from the clock.
TEST_F(LnpTimes, ShownToastsTellWhenTheyWereShown) {
  Succeed({"schedule"}, R"({"id": 3, "trigger": {}})");
  std::this_thread::sleep_for(300ms);
  const auto listing = nlohmann::json::parse(Run({"list", "--triggered", "--times"}).out);
  // This store holds only the one toast, so exactly one triggered entry is expected.
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_THAT(listing[0].value("deliveryTime", ""),
              ::testing::MatchesRegex("20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9:.]+[+-][0-9][0-9]:[0-9][0-9]"));
}

}  // namespace
}  // namespace Testing
