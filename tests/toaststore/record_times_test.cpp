#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/store_testing.h"
#include "support/toast_platform_fixture.h"
#include "support/utc.h"
#include "toaststore/record_times.h"
#include "toaststore/sqlite_toast_store.h"

// Records given in local time follow the device's zone: their waiting toasts keep their wall-clock
// reading when the zone changes; records given as instants stay where they are.

namespace {

using namespace Lnp::Storage;
using Testing::Iso;
using Testing::Record;
using Testing::ScopedEnv;
using Testing::TempFolder;
using Testing::Utc;

// POSIX rules, so that the tests need no zone files: Berlin and New York as they are since 2007.
constexpr const char* Berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* NewYork = "EST5EDT,M3.2.0,M11.1.0";

// The process's zone with TZ set to rules while the call runs.
template <class Call>
auto InZone(const char* rules, Call&& call) {
  ScopedEnv tz("TZ", rules);
  const Platform::ProcessTimeZone zone;
  return call(zone);
}

// Each waiting toast of the application as "tag UTC-time", in the order added.
std::vector<std::string> Waiting(SqliteToastStore& store, Platform::Instant now) {
  std::vector<std::string> lines;
  for (const auto& toast : store.Scheduled("app", now)) {
    lines.push_back(toast.tag + " " + Iso(Platform::Instant{Platform::Ticks{toast.deliveryTicks}}));
  }
  return lines;
}

TEST(RecordTimes, AZoneChangeMovesLocalRecordsToTheSameWallClockAndLeavesInstants) {
  TempFolder folder;
  SqliteToastStore store(folder.File("toasts.db"));
  RecordTimes times(store);
  const auto now = Utc("2027-01-04T12:00");
  // Planned in Berlin: 9:00 local is 08:00 UTC.
  store.AddScheduled("app", Record("at-local", "2027-01-05T08:00"), now);
  store.AddScheduled("app", Record("calendar", "2027-01-06T08:00"), now);
  store.AddScheduled("app", Record("calendar", "2027-01-07T08:00"), now);
  store.AddScheduled("app", Record("utc", "2027-01-05T08:00"), now);
  store.AddScheduled("app", Record("offset", "2027-01-05T08:00"), now);
  store.AddScheduled("other", Record("at-local", "2027-01-05T08:00"), now);
  InZone(Berlin, [&](const Platform::TimeZone& zone) {
    times.Keep("app",
               {{"at-local", RecordTime::Local},
                {"calendar", RecordTime::Local},
                {"utc", RecordTime::Instant},
                {"offset", RecordTime::Instant}},
               0, zone);
    return 0;
  });
  // A toast of a local record added later, with no reading kept, is left alone.
  store.AddScheduled("app", Record("at-local", "2027-01-08T08:00"), now);
  EXPECT_EQ(times.LocalTags("app"), (std::set<std::string>{"at-local", "calendar"}));
  EXPECT_EQ(times.LocalTags("other"), std::set<std::string>{});

  // Planning again in the same zone moves nothing.
  EXPECT_EQ(InZone(Berlin, [&](const Platform::TimeZone& zone) { return times.Replan(zone, now); }), 0u);
  EXPECT_EQ(InZone(NewYork, [&](const Platform::TimeZone& zone) { return times.Replan(zone, now); }), 3u);
  EXPECT_EQ(Waiting(store, now), (std::vector<std::string>{
                                     "at-local 2027-01-05T14:00:00",
                                     "calendar 2027-01-06T14:00:00",
                                     "calendar 2027-01-07T14:00:00",
                                     "utc 2027-01-05T08:00:00",
                                     "offset 2027-01-05T08:00:00",
                                     "at-local 2027-01-08T08:00:00",
                                 }));
  // Once there, a second change notice moves nothing; flying back restores the first plan.
  EXPECT_EQ(InZone(NewYork, [&](const Platform::TimeZone& zone) { return times.Replan(zone, now); }), 0u);
  EXPECT_EQ(InZone(Berlin, [&](const Platform::TimeZone& zone) { return times.Replan(zone, now); }), 3u);
  EXPECT_EQ(Waiting(store, now)[0], "at-local 2027-01-05T08:00:00");
  std::vector<std::string> otherApp;
  for (const auto& toast : store.Scheduled("other", now)) {
    otherApp.push_back(Iso(Platform::Instant{Platform::Ticks{toast.deliveryTicks}}));
  }
  EXPECT_EQ(otherApp, std::vector<std::string>{"2027-01-05T08:00:00"});
}

TEST(RecordTimes, ScheduledAsInstantAgainTheRecordNoLongerMoves) {
  TempFolder folder;
  SqliteToastStore store(folder.File("toasts.db"));
  RecordTimes times(store);
  const auto now = Utc("2027-01-04T12:00");
  store.AddScheduled("app", Record("7", "2027-01-05T08:00"), now);
  InZone(Berlin, [&](const Platform::TimeZone& zone) {
    times.Keep("app", {{"7", RecordTime::Local}}, 0, zone);
    times.Keep("app", {{"7", RecordTime::Instant}}, 0, zone);
    return 0;
  });
  EXPECT_EQ(times.LocalTags("app"), std::set<std::string>{});
  EXPECT_EQ(InZone(NewYork, [&](const Platform::TimeZone& zone) { return times.Replan(zone, now); }), 0u);
  EXPECT_EQ(Waiting(store, now), std::vector<std::string>{"7 2027-01-05T08:00:00"});
}

TEST(RecordTimes, DueToastsAndOnesOnAStoreWithoutTheTablesStay) {
  TempFolder folder;
  SqliteToastStore store(folder.File("toasts.db"));
  RecordTimes times(store);
  const auto now = Utc("2027-01-05T07:00");
  store.AddScheduled("app", Record("1", "2027-01-05T08:00"), now);
  EXPECT_EQ(InZone(NewYork, [&](const Platform::TimeZone& zone) { return times.Replan(zone, now); }), 0u);
  InZone(Berlin, [&](const Platform::TimeZone& zone) {
    times.Keep("app", {{"1", RecordTime::Local}}, 0, zone);
    return 0;
  });
  // Due by now: delivered as planned, not moved.
  const auto later = Utc("2027-01-05T08:00");
  EXPECT_EQ(InZone(NewYork, [&](const Platform::TimeZone& zone) { return times.Replan(zone, later); }), 0u);
  EXPECT_EQ(store.History("app", later).size(), 1u);
}

// Readings a change of offset skips or repeats in the new zone are placed as the component places
// them: a skipped one at the offset before the change, a repeated one the first time round unless
// that has passed.
TEST(RecordTimes, ReadingsThatTheNewZoneSkipsOrRepeats) {
  const struct {
    const char* reading;  // planned in UTC, so the stored instant reads the same
    const char* now;
    const char* expected;  // after the move to Berlin
  } cases[] = {
      {"2027-03-28T02:30:00", "2027-03-27T00:00", "2027-03-28T01:30:00"},  // skipped: at +01:00, 03:30 CEST
      {"2027-10-31T02:30:00", "2027-10-30T00:00", "2027-10-31T00:30:00"},  // repeated: the first time, +02:00
      {"2027-10-31T02:30:00", "2027-10-31T00:45", "2027-10-31T01:30:00"},  // the first has passed: the second
      {"2027-07-01T09:00:00", "2027-06-30T00:00", "2027-07-01T07:00:00"},  // summer time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reading);
    TempFolder folder;
    SqliteToastStore store(folder.File("toasts.db"));
    RecordTimes times(store);
    const auto now = Utc(c.now);
    store.AddScheduled("app", Record("1", c.reading), now);
    InZone("UTC0", [&](const Platform::TimeZone& zone) {
      times.Keep("app", {{"1", RecordTime::Local}}, 0, zone);
      return 0;
    });
    EXPECT_EQ(InZone(Berlin, [&](const Platform::TimeZone& zone) { return times.Replan(zone, now); }), 1u);
    EXPECT_EQ(Waiting(store, now), std::vector<std::string>{std::string("1 ") + c.expected});
    // Either instant of a repeated reading is one it names: planning again keeps it.
    EXPECT_EQ(InZone(Berlin, [&](const Platform::TimeZone& zone) { return times.Replan(zone, now); }), 0u);
  }
}

TEST(SnoozeButtons, KeptPerRecordAndReplacedWhenTheRecordIsScheduledAgain) {
  TempFolder folder;
  SqliteToastStore store(folder.File("toasts.db"));
  SnoozeButtons buttons(store);
  EXPECT_EQ(buttons.Delay("app", "1", "snooze"), std::nullopt);
  buttons.Keep("app", {{"1", {{"snooze", std::chrono::seconds(600)}, {"later", std::chrono::seconds(3600)}}},
                       {"2", {{"snooze", std::chrono::seconds(60)}}}});
  EXPECT_EQ(buttons.Delay("app", "1", "snooze"), std::chrono::seconds(600));
  EXPECT_EQ(buttons.Delay("app", "2", "snooze"), std::chrono::seconds(60));
  EXPECT_EQ(buttons.Delay("other", "1", "snooze"), std::nullopt);
  EXPECT_EQ(buttons.Delay("app", "1", "done"), std::nullopt);
  buttons.Keep("app", {{"1", {}}});
  EXPECT_EQ(buttons.OfRecord("app", "1").size(), 0u);
  EXPECT_EQ(buttons.Delay("app", "2", "snooze"), std::chrono::seconds(60));
}

}  // namespace
