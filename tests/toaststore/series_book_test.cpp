#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/store_testing.h"
#include "support/toast_platform_fixture.h"
#include "support/utc.h"
#include "toaststore/series_book.h"
#include "toaststore/sqlite_toast_store.h"

// The series kept beside the toasts: ended with their id's toasts by whichever caller removes
// them, left alone by delivery and the history's quota, and never given a toast twice for one
// occurrence.

namespace {

using namespace Lnp::Storage;
using Testing::Iso;
using Testing::Record;
using Testing::TempFolder;
using Testing::Utc;

SeriesRow Row(const std::string& app, std::int32_t id, std::int32_t part = 0) {
  SeriesRow row;
  row.app = app;
  row.id = id;
  row.part = part;
  row.record = R"({"id":)" + std::to_string(id) + "}";
  row.options = "<options/>";
  row.rule = R"({"every":"day","forever":true})";
  row.createdTicks = Utc("2024-03-01T09:00").time_since_epoch().count();
  return row;
}

std::vector<std::int32_t> Ids(SeriesBook& book, const std::string& app) {
  std::vector<std::int32_t> ids;
  for (const auto& row : book.Series(app)) {
    if (row.part == 0) ids.push_back(row.id);
  }
  return ids;
}

std::vector<std::string> Times(const std::vector<ToastRecord>& toasts) {
  std::vector<std::string> times;
  for (const auto& toast : toasts)
    times.push_back(toast.tag + "@" + Iso(Platform::Instant(Platform::Ticks(toast.deliveryTicks))));
  return times;
}

class SeriesBookTest : public ::testing::Test {
 protected:
  TempFolder folder;
  SqliteToastStore store{folder.File("toasts.db")};
  SeriesBook book{store};
  Platform::Instant now = Utc("2024-03-01T09:00");
};

TEST_F(SeriesBookTest, KeepsRowsAsGivenAndCountsTheirWaitingToasts) {
  SeriesRow until = Row("A", 7, 1);
  until.untilTicks = Utc("2025-01-01T00:00").time_since_epoch().count();
  until.window = 16;
  book.Put({Row("A", 7), until, Row("B", 3)});
  EXPECT_EQ(book.Series("A"), (std::vector<SeriesRow>{Row("A", 7), until}));
  EXPECT_EQ(book.Applications(), (std::vector<std::string>{"A", "B"}));

  store.AddScheduled("A", Record("7", "2024-03-02T09:00"), now);
  store.AddScheduled("A", Record("7", "2024-03-03T09:00"), now);
  store.AddScheduled("A", Record("8", "2024-03-03T09:00"), now);
  EXPECT_EQ(book.Waiting("A", now), (std::map<std::int32_t, std::size_t>{{7, 2}}));
  // Delivered toasts no longer wait.
  EXPECT_EQ(book.Waiting("A", Utc("2024-03-02T12:00")), (std::map<std::int32_t, std::size_t>{{7, 1}}));

  EXPECT_TRUE(book.Advance("A", 7, 1, 33));
  EXPECT_TRUE(book.Advance("A", 7, 1, 20));  // never back
  EXPECT_EQ(book.Series("A")[1].nextOccurrence, 33);
  // Put replaces every row of the id.
  book.Put({Row("A", 7)});
  EXPECT_EQ(book.Series("A").size(), 1u);
  EXPECT_TRUE(book.End("A", 7));
  EXPECT_FALSE(book.End("A", 7));
  EXPECT_FALSE(book.Advance("A", 7, 0, 40));
}

TEST_F(SeriesBookTest, EndsWithItsIdsToastsRemovedButNotWithDeliveryOrTheHistorysQuota) {
  ToastLimits limits = store.Limits();
  limits.maxHistory = 1;
  store.Limits(limits);
  book.Put({Row("A", 1), Row("A", 2), Row("A", 3), Row("A", 4), Row("B", 1)});
  const auto cancelled = store.AddScheduled("A", Record("1", "2024-03-05T09:00"), now);
  store.AddScheduled("A", Record("2", "2024-03-01T10:00"), now);
  store.AddScheduled("A", Record("2", "2024-03-01T11:00"), now);
  store.AddScheduled("A", Record("3", "2024-03-05T09:00"), now);
  store.AddScheduled("A", Record("4", "2024-03-05T09:00"), now);
  ToastRecord phantom = Record("4", "2024-03-06T09:00");
  phantom.group = "other";
  const auto phantomKey = store.AddScheduled("A", phantom, now);

  // Two delivered, the first pushed out of a history of one: series 2 goes on.
  store.DeliverDue("A", Utc("2024-03-01T12:00"));
  EXPECT_EQ(Ids(book, "A"), (std::vector<std::int32_t>{1, 2, 3, 4}));
  store.ClearHistory("A", now);
  EXPECT_EQ(Ids(book, "A"), (std::vector<std::int32_t>{1, 2, 3, 4}));
  // Another party's toast of the same tag is none of the series'.
  EXPECT_TRUE(store.RemoveScheduled("A", phantomKey, now));
  EXPECT_EQ(Ids(book, "A"), (std::vector<std::int32_t>{1, 2, 3, 4}));

  // A cancel (one waiting toast taken out) and a clear (shown ones of the tag) end theirs only.
  EXPECT_TRUE(store.RemoveScheduled("A", cancelled, now));
  store.AddShown("A", Record("3", "2024-03-01T09:00"), now);
  EXPECT_EQ(store.RemoveShown("A", "3", "", now), 1u);
  EXPECT_EQ(Ids(book, "A"), (std::vector<std::int32_t>{2, 4}));
  EXPECT_EQ(Ids(book, "B"), (std::vector<std::int32_t>{1}));

  // Taking the waiting window out for a re-plan keeps the series.
  EXPECT_EQ(book.TakeWaiting("A", 4, now), 1u);
  EXPECT_EQ(Ids(book, "A"), (std::vector<std::int32_t>{2, 4}));
  // What is left waiting is the cleared series' toast, which clearing leaves.
  EXPECT_EQ(Times(store.Scheduled("A", now)), (std::vector<std::string>{"3@2024-03-05T09:00:00"}));
}

TEST_F(SeriesBookTest, AnOccurrenceAToastStandsForAlreadyIsNotAddedAgain) {
  book.Put({Row("A", 5)});
  const auto first = store.AddScheduled("A", Record("5", "2024-03-02T09:00"), now);
  const auto second = store.AddScheduled("A", Record("5", "2024-03-03T09:00"), now);
  // The window walked again: the waiting occurrences answer with their own toasts.
  EXPECT_EQ(store.AddScheduled("A", Record("5", "2024-03-02T09:00"), now), first);
  EXPECT_EQ(store.AddScheduled("A", Record("5", "2024-03-03T09:00"), now), second);
  // One the walk moved up to the present from less than a second before stands as well ...
  EXPECT_EQ(store.AddScheduled("A", Record("5", "2024-03-03T09:00:00.9"), now), second);
  // ... but the next occurrence, a second on, is new.
  const auto third = store.AddScheduled("A", Record("5", "2024-03-03T09:00:01"), now);
  EXPECT_NE(third, second);
  // A shown occurrence stands too, for a walk that meets it within its second.
  const auto later = Utc("2024-03-02T09:00:00.5");
  EXPECT_EQ(store.AddScheduled("A", Record("5", "2024-03-02T09:00:00.7"), later), first);
  EXPECT_EQ(Times(store.Scheduled("A", later)),
            (std::vector<std::string>{"5@2024-03-03T09:00:00", "5@2024-03-03T09:00:01"}));

  // Ids without a series, and other parties' toasts, are added as ever.
  const auto plain = store.AddScheduled("A", Record("6", "2024-03-04T09:00"), now);
  EXPECT_NE(store.AddScheduled("A", Record("6", "2024-03-04T09:00"), now), plain);
  ToastRecord phantom = Record("5", "2024-03-03T09:00");
  phantom.group = "other";
  EXPECT_NE(store.AddScheduled("A", phantom, now), second);
  EXPECT_EQ(store.Scheduled("A", later).size(), 5u);
}

TEST_F(SeriesBookTest, OutlivesTheStoreObjectAndIsAddedToAnOlderFile) {
  book.Put({Row("A", 9)});
  SqliteToastStore again(folder.File("toasts.db"));
  SeriesBook reopened(again);
  EXPECT_EQ(Ids(reopened, "A"), (std::vector<std::int32_t>{9}));
}

}  // namespace
