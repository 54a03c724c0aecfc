// Records given in local time keep their local meaning: lnp tells them from instants when it
// schedules them, list says which they are, and once the zone changed (the delivery agent plans
// them again) they are due at the same wall-clock time in the new zone. Buttons may snooze.

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/lnp/lnp_testing.h"
#include "platform/clock/clock.h"
#include "support/scoped_env.h"
#include "toaststore/record_times.h"
#include "toaststore/sqlite_toast_store.h"

namespace Testing {
namespace {

using nlohmann::json;

// Ids 1, 2, 6 and 8 are expected to be local: 8 because it says so, even though its time is in
// milliseconds. Ids 4, 5 and 7 are instants, 7 by saying so even though its string has no offset.
// Id 3 is also expected to be an instant, even though its first time is local, because its
// interval is in hours.
constexpr const char* Records = R"([
  {"id": 1, "title": "at, local", "trigger": {"at": "2099-01-05T09:00:00"}},
  {"id": 2, "title": "calendar", "trigger": {"every": {"hour": 9, "minute": 0}, "count": 1}},
  {"id": 3, "title": "every 8 hours from a local start", "trigger": {"firstAt": "2099-01-05T09:00:00", "every": 8, "unit": "hour", "count": 1}},
  {"id": 4, "title": "Z", "trigger": {"at": "2099-01-05T08:00:00Z"}},
  {"id": 5, "title": "offset", "trigger": {"at": "2099-01-05T09:00:00+01:00"}},
  {"id": 6, "title": "every day from a local start", "trigger": {"firstAt": "2099-01-05T09:00:00", "every": "day", "count": 1}},
  {"id": 7, "title": "said to be an instant", "time": "instant", "trigger": {"at": "2099-01-05T09:00:00"}},
  {"id": 8, "title": "said to be local", "time": "local", "trigger": {"at": 4071283200000}}
])";

// id -> deliveryTime, and the ids with "time": "local", of `lnp list --times` in the zone tz.
struct Listing {
  // deliveryTime string of each id, as list prints it in the given zone.
  std::map<int, std::string> times;
  // Ids whose record says "time": "local", in the order list prints them.
  std::vector<int> local;
};

Listing ListIn(const TemporaryStore& store, std::string_view tz) {
  const LnpResult result = RunLnp({"list", "--times"}, {}, store.Variables(tz));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  Listing listing;
  // json::parse throws if list printed something that is not JSON, which fails the test.
  for (const json& record : json::parse(result.out)) {
    const int id = record.at("id");
    listing.times[id] = record.at("deliveryTime");
    // value gives "" when "time" is absent, so such a record counts as an instant.
    if (record.value("time", "") == "local") listing.local.push_back(id);
  }
  return listing;
}

class LnpRecordTimes : public LnpCommand {};

TEST_F(LnpRecordTimes, LocalRecordsKeepTheirWallClockWhenTheZoneChanges) {
  Succeed({"schedule"}, Records);
  const Listing berlin = ListIn(store, "Europe/Berlin");
  EXPECT_EQ(berlin.local, (std::vector<int>{1, 2, 6, 8}));
  EXPECT_EQ(berlin.times.at(1), "2099-01-05T09:00:00+01:00");
  // 4071283200000 ms shows as 09:00 in Berlin, the same wall-clock time as the local string of id
  // 1.
  EXPECT_EQ(berlin.times.at(8), "2099-01-05T09:00:00+01:00");

  // The flight: the agent plans the local records again in the new zone.
  {
    // TZ must be set before ProcessTimeZone is built. The block closes the store before list runs
    // again, and TZ is restored when the block ends.
    const ScopedEnv tz("TZ", "America/New_York");
    Lnp::Storage::SqliteToastStore opened(store.File());
    const Platform::ProcessTimeZone zone;
    // Replan is expected to report 4, the four local records.
    EXPECT_EQ(Lnp::Storage::RecordTimes(opened).Replan(zone, Platform::SystemClock().Now()), 4u);
  }
  const Listing newYork = ListIn(store, "America/New_York");
  EXPECT_EQ(newYork.local, berlin.local);
  // The local ones at 9:00 New York time; the others where they were (the interval at 17:00 Berlin).
  const std::map<int, std::string> expected = {
      {1, "2099-01-05T09:00:00-05:00"}, {3, "2099-01-05T11:00:00-05:00"}, {4, "2099-01-05T03:00:00-05:00"},
      {5, "2099-01-05T03:00:00-05:00"}, {6, "2099-01-06T09:00:00-05:00"}, {7, "2099-01-05T03:00:00-05:00"},
      {8, "2099-01-05T09:00:00-05:00"},
  };
  // Instants keep their moment: 08:00Z becomes 03:00-05:00. Id 3 was planned for 09:00 Berlin plus
  // 8 hours, which is 17:00+01:00 = 16:00Z = 11:00-05:00.
  for (const auto& [id, time] : expected) EXPECT_EQ(newYork.times.at(id), time) << "id " << id;
  const std::string calendar = newYork.times.at(2);
  // The date of the daily calendar toast depends on the day the test runs, so substr(10) drops
  // "YYYY-MM-DD" and only the time and offset are checked.
  EXPECT_EQ(calendar.substr(10), "T09:00:00-05:00") << calendar;
}

TEST_F(LnpRecordTimes, TimeAndSnoozeAreChecked) {
  const struct {
    const char* input;
    const char* error;
  } cases[] = {
      {R"({"id": 1, "time": "floating", "trigger": {}})", "time: expected \"local\" or \"instant\""},
      {R"({"id": 1, "actions": [{"type": "button", "id": "s", "snooze": "soon"}], "trigger": {}})",
       "actions[0].snooze: expected a duration"},
      {R"({"id": 1, "actions": [{"type": "button", "id": "s", "snooze": "2 months"}], "trigger": {}})",
       "actions[0].snooze: expected a duration"},
      {R"({"id": 1, "actions": [{"type": "button", "id": "s", "snooze": 0}], "trigger": {}})",
       "actions[0].snooze: expected a duration"},
      {R"({"id": 1, "actions": [{"type": "button", "title": "s", "snooze": 60}], "trigger": {}})",
       "actions[0].id: missing"},
  };
  for (const auto& c : cases) {
    // Each bad record must fail the whole run and name the field's path in the error.
    const LnpResult result = Run({"schedule"}, c.input);
    EXPECT_NE(result.exitCode, 0) << c.input;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
  }
  // No refused record may create a store file, which is checked once after all cases.
  EXPECT_FALSE(std::filesystem::exists(store.File()));
}

TEST_F(LnpRecordTimes, SnoozeButtonsAreKeptForTheAgent) {
  Succeed({"schedule"}, R"({"id": 3, "title": "Tea", "trigger": {"at": "2099-01-05T09:00:00"},
                            "actions": [{"type": "button", "id": "snooze", "title": "10 more minutes",
                                         "snooze": "10 minutes"},
                                        {"type": "button", "id": "later", "title": "Later", "snooze": 3600},
                                        {"type": "button", "id": "done", "title": "Done"}]})");
  Lnp::Storage::SqliteToastStore opened(store.File());
  // Snooze durations are read by app name and record id as a string. "10 minutes" becomes 600 s
  // and 3600 stays 3600 s, while "done", which has no snooze, is absent.
  Lnp::Storage::SnoozeButtons buttons(opened);
  const std::map<std::string, std::chrono::seconds> expected = {{"later", std::chrono::seconds(3600)},
                                                                {"snooze", std::chrono::seconds(600)}};
  EXPECT_EQ(buttons.OfRecord("LocalNotificationProxy.App", "3"), expected);
  // Scheduled again without them, the record has none.
  Succeed({"schedule", "--replace"}, R"({"id": 3, "title": "Tea", "trigger": {"at": "2099-01-05T09:00:00"}})");
  EXPECT_TRUE(buttons.OfRecord("LocalNotificationProxy.App", "3").empty());
}

TEST_F(LnpRecordTimes, RemindAddsASnoozeButton) {
  // --print shows the record remind would schedule; --snooze adds one button with id "snooze" and
  // a title built from the duration words.
  const LnpResult result = Run({"remind", "in 1 hour", "Tea", "--snooze", "10 minutes", "--print"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const json records = json::parse(result.out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("actions"),
            json::parse(R"([{"type":"button","id":"snooze","title":"Snooze 10 minutes","snooze":"10 minutes"}])"));
  // A --snooze duration that cannot be read is refused with an error naming the option.
  const LnpResult refused = Run({"remind", "in 1 hour", "Tea", "--snooze", "a while"});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("--snooze: expected a duration"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace Testing
