// Reminders without end walked over years on a clock that a test moves: the component (dlopened,
// scheduling in its rehearsals at the test's clock) makes each window, the SQLite store keeps it,
// and the agent's wakeups (one at each toast) deliver and refill. The right dates come, none twice,
// none missed at a window's edge, occurrence numbers going on, and never more than a window waits.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "agent/series_projection.h"
#include "agent/series_refill.h"
#include "projection/component.h"
#include "projection/local_notification_proxy.h"
#include "projection/records.h"
#include "projection/rehearsal.h"
#include "support/store_testing.h"
#include "support/utc.h"
#include "toaststore/series_book.h"
#include "toaststore/sqlite_toast_store.h"

namespace {

using Lnp::Agent::ProjectionSeries;
using Lnp::Agent::RefillSeries;
using Lnp::Agent::SeriesWindow;
using Lnp::Agent::SeriesWindowRecord;
using Lnp::Storage::SeriesBook;
using Lnp::Storage::SeriesRow;
using Lnp::Storage::SqliteToastStore;
using Lnp::Storage::ToastRecord;
using Testing::Iso;
using Testing::Utc;
namespace Notification = Projection::LocalNotificationProxy::LocalNotification;
namespace Toast = Projection::LocalNotificationProxy::LocalNotification::Toast;
using Proxy = Projection::LocalNotificationProxy::LocalNotificationProxy;

constexpr const char* App = "series.test";

std::int64_t Ms(Platform::Instant instant) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

// The component as the refill uses it, with its Schedule made at the test's clock: the rehearsal's
// toasts are added to the test's store as the component would add them at that moment.
class ComponentAtClock final : public Lnp::Agent::SeriesComponent {
 public:
  ComponentAtClock(const Projection::Component& component, SqliteToastStore& store, const Platform::Instant& now)
      : component_(component), projection_(component), store_(store), now_(now) {}

  std::optional<std::int32_t> FirstAhead(const std::string& options, std::int32_t count,
                                         Platform::Instant now) override {
    return projection_.FirstAhead(options, count, now);
  }
  void Schedule(const std::vector<SeriesWindowRecord>& windows) override {
    ++schedules;
    std::vector<Projection::RehearsedToast> toasts;
    {
      const Projection::PlatformRehearsal rehearsal(component_, now_.time_since_epoch().count(),
                                                    Projection::PlatformRehearsal::Contents::Kept);
      Proxy(component_).Schedule(projection_.Records(windows));
      toasts = rehearsal.Scheduled();
    }
    // One operation of the store, as the component's Schedule is.
    store_.BeginOperation();
    for (const auto& toast : toasts) {
      ToastRecord record;
      record.content = toast.content;
      record.deliveryTicks = toast.deliveryTicks;
      record.tag = toast.tag;
      record.group = toast.group;
      store_.AddScheduled(App, record, now_);
    }
    store_.EndOperation(true);
  }

  int schedules = 0;

 private:
  Projection::Component component_;
  ProjectionSeries projection_;
  SqliteToastStore& store_;
  const Platform::Instant& now_;
};

class SeriesRefill : public ::testing::Test {
 protected:
  SeriesRefill() {
    ::setenv("TZ", "UTC", 1);
    ::setenv("LNP_TOAST_STORE", "memory", 1);
  }

  // A series of id made now: one row per trigger, each starting after now as lnp makes them.
  void Make(std::int32_t id, const std::vector<Toast::Trigger>& triggers, std::optional<Platform::Instant> until = {}) {
    std::vector<SeriesRow> rows;
    for (std::size_t part = 0; part < triggers.size(); ++part) {
      const Notification::Options record(component);
      record.Id(id);
      record.Title("Series " + std::to_string(id));
      triggers[part].After(Ms(now));
      if (until) triggers[part].Before(Ms(*until) + 1);
      record.Trigger(triggers[part]);
      SeriesRow row;
      row.app = App;
      row.id = id;
      row.part = static_cast<std::int32_t>(part);
      row.options = record.GetXml();
      row.window = Lnp::Agent::SeriesPartWindow(triggers.size());
      if (until) row.untilTicks = until->time_since_epoch().count() + 10'000;
      row.createdTicks = now.time_since_epoch().count();
      rows.push_back(row);
    }
    book.Put(rows);
  }

  Toast::Trigger Every(std::optional<std::int32_t> hour, std::optional<std::int32_t> weekday = {},
                       std::optional<std::int32_t> day = {}) const {
    const Toast::Every every(component);
    every.Minute(0);
    every.Hour(hour);
    every.Weekday(weekday);
    every.Day(day);
    const Toast::Trigger trigger(component);
    trigger.Every(every);
    return trigger;
  }
  Toast::Trigger EveryUnit(const std::string& unit) const {
    const Toast::Trigger trigger(component);
    trigger.Every(unit);
    return trigger;
  }

  // Wakes as the agent does until `end`: at each toast due, delivering and refilling; returns the
  // delivered toasts by id as "<UTC time> #<occurrence>".
  std::map<std::int32_t, std::vector<std::string>> RunUntil(Platform::Instant end) {
    std::map<std::int32_t, std::vector<std::string>> shown;
    for (;;) {
      const auto due = store.NextDue(App);
      if (!due || *due > end) break;
      now = *due;
      for (const auto& toast : store.DeliverDue(App, now)) {
        const auto occurrence = Notification::Options::Parse(component, toast.content).Trigger().Occurrence();
        shown[std::stoi(toast.tag)].push_back(Iso(Platform::Instant(Platform::Ticks(toast.deliveryTicks))) + " #" +
                                              std::to_string(occurrence));
      }
      RefillSeries(book, fake, App, now);
      for (const auto& [id, waiting] : book.Waiting(App, now)) {
        EXPECT_LE(waiting, static_cast<std::size_t>(SeriesWindow)) << "id " << id << " at " << Iso(now);
      }
    }
    now = end;
    return shown;
  }

  Projection::Component component{LNP_COMPONENT_PATH};
  Testing::TempFolder folder;
  SqliteToastStore store{folder.File("toasts.db")};
  SeriesBook book{store};
  Platform::Instant now = Utc("2024-03-01T08:00");
  ComponentAtClock fake{component, store, now};
};

// The expected deliveries: from first on, each step later, those the filter keeps, numbered from 1.
std::vector<std::string> Expected(Platform::Instant first, Platform::Instant end, Platform::Ticks step,
                                  bool (*keep)(Platform::Instant) = nullptr) {
  std::vector<std::string> times;
  int occurrence = 0;
  for (Platform::Instant at = first; at <= end; at += step) {
    if (keep && !keep(at)) continue;
    times.push_back(Iso(at) + " #" + std::to_string(++occurrence));
  }
  return times;
}

constexpr Platform::Ticks Hour{36'000'000'000};
constexpr Platform::Ticks Day{24 * 36'000'000'000};

TEST_F(SeriesRefill, DeliversEveryOccurrenceOverYearsWithNumbersGoingOn) {
  Make(1, {Every(9)});
  Make(2, {EveryUnit("hour")});
  Make(3, {Every(9, {}, 1)});
  Make(4, {Every(9)}, Utc("2024-09-30T23:59:59"));
  RefillSeries(book, fake, App, now);
  EXPECT_EQ(book.Waiting(App, now), (std::map<std::int32_t, std::size_t>{{1, 32}, {2, 32}, {3, 32}, {4, 32}}));

  // The hourly series only for its first 40 days: a walk from its start gets long after that.
  auto shown = RunUntil(Utc("2024-04-10T08:00"));
  EXPECT_EQ(shown[2], Expected(Utc("2024-03-01T09:00"), Utc("2024-04-10T08:00"), Hour));
  // Cancelled as the component cancels (its waiting toasts taken out): the series ends with them.
  for (const auto& toast : store.Scheduled(App, now)) {
    if (toast.tag == "2") store.RemoveScheduled(App, toast.key, now);
  }
  EXPECT_EQ(book.Waiting(App, now).count(2), 0u);
  const auto rest = RunUntil(Utc("2027-03-01T08:00"));
  for (const auto& [id, times] : rest) shown[id].insert(shown[id].end(), times.begin(), times.end());

  EXPECT_EQ(shown[1], Expected(Utc("2024-03-01T09:00"), Utc("2027-03-01T08:00"), Day));
  const auto firstOfMonth = [](Platform::Instant at) { return Iso(at).substr(8, 2) == "01"; };
  EXPECT_EQ(shown[3], Expected(Utc("2024-03-01T09:00"), Utc("2027-03-01T08:00"), Day, firstOfMonth));
  EXPECT_EQ(shown[4], Expected(Utc("2024-03-01T09:00"), Utc("2024-09-30T23:59:59"), Day));
  // The series with an end ended once nothing was left of it; the others go on.
  std::vector<std::int32_t> ids;
  for (const auto& row : book.Series(App)) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 3}));
}

TEST_F(SeriesRefill, AWeekdaySetSharesTheWindowAndSkipsTheWeekend) {
  Make(5, {Every(9, 1), Every(9, 2), Every(9, 3), Every(9, 4), Every(9, 5)});
  RefillSeries(book, fake, App, now);
  EXPECT_EQ(book.Waiting(App, now).at(5), 30u);
  const auto shown = RunUntil(Utc("2025-03-01T08:00"));
  std::vector<std::string> days;
  for (const auto& text : shown.at(5)) days.push_back(text.substr(0, 19));
  std::vector<std::string> expected;
  const auto weekday = [](Platform::Instant at) {
    // 1970-01-01 was a Thursday.
    const auto day = (at.time_since_epoch() / Day) % 7;
    return day != 2 && day != 3;
  };
  for (const auto& text : Expected(Utc("2024-03-01T09:00"), Utc("2025-03-01T08:00"), Day, weekday))
    expected.push_back(text.substr(0, 19));
  EXPECT_EQ(days, expected);
}

TEST_F(SeriesRefill, ARefillTwiceOrAfterTheScheduleRanDryAddsEachOccurrenceOnce) {
  Make(6, {Every(9)});
  RefillSeries(book, fake, App, now);
  // Another host refilling the same window at once, or one that died before noting how far it got.
  RefillSeries(book, fake, App, now, {6});
  RefillSeries(book, fake, App, now, {6});
  EXPECT_EQ(book.Waiting(App, now).at(6), 32u);

  // Nobody refills for 100 days (no agent, no lnp): the window runs dry; the next refill starts at
  // the first occurrence ahead, its number counting the days passed unseen.
  now = Utc("2024-06-09T12:00");
  store.DeliverDue(App, now);
  EXPECT_EQ(book.Waiting(App, now).at(6), 0u);
  RefillSeries(book, fake, App, now);
  const auto waiting = store.Scheduled(App, now);
  ASSERT_EQ(waiting.size(), 32u);
  EXPECT_EQ(Iso(Platform::Instant(Platform::Ticks(waiting.front().deliveryTicks))), "2024-06-10T09:00:00");
  EXPECT_EQ(Notification::Options::Parse(component, waiting.front().content).Trigger().Occurrence(), 102);
}

TEST_F(SeriesRefill, TheQuotaHoldsMoreThanAHundredSeries) {
  for (std::int32_t id = 1; id <= 120; ++id) Make(id, {Every(id % 24)});
  RefillSeries(book, fake, App, now);
  EXPECT_EQ(store.Scheduled(App, now).size(), 120u * SeriesWindow);
  EXPECT_EQ(fake.schedules, 1);
}

TEST_F(SeriesRefill, AReplanSchedulesTheWaitingWindowAgain) {
  Make(7, {Every(9)});
  RefillSeries(book, fake, App, now);
  const auto before = store.Scheduled(App, now);
  EXPECT_TRUE(Lnp::Agent::ReplanSeries(book, fake, App, 7, now));
  const auto after = store.Scheduled(App, now);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.front().deliveryTicks, before.front().deliveryTicks);
  EXPECT_GT(after.front().key, before.back().key);
  EXPECT_FALSE(Lnp::Agent::ReplanSeries(book, fake, App, 8, now));
}

}  // namespace
