/*
 * Runs one set of behaviour checks against every store kind that Testing::StoreKinds() lists,
 * building a store per test through the fixture's maker. Most tests work through the calls in a
 * fixed order: add scheduled or shown toasts at a time "now", then read Scheduled, History,
 * DeliverDue or a VisitScheduled walk at the same or a later time. Those reads deliver every due
 * toast before answering, so a toast can move into history without a DeliverDue call. Limits and
 * Setting change how later calls behave, so each test sets them before it adds toasts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/store_testing.h"
#include "support/toast_platform_fixture.h"

// What every toast store must do alike, run against each implementation.

namespace {

using namespace Windows::UI::Notifications;
using namespace Lnp::Storage;
using Testing::Record;
using Testing::Tags;
using Testing::Utc;

// Most tests use this one application id; "Other", "A" and "B" appear only where keeping
// applications apart is the point.
constexpr std::string_view app = "App";

// The parameter picks the store implementation, so each TEST_P body runs once per kind.
class ToastStoreTest : public ::testing::TestWithParam<Testing::StoreKind> {
 protected:
  // Test bodies get their stores only through this call, so the same body covers every kind; the
  // update test calls it once per case.
  std::shared_ptr<ToastStore> NewStore() { return makeStore_(); }

 private:
  // Built from GetParam() in the member initializer, which gtest allows in a parameterized
  // fixture's constructor.
  Testing::StoreMaker makeStore_{GetParam()};
};

// StoreKindTestName adds the kind to each test's name, so a failure shows which implementation
// broke.
INSTANTIATE_TEST_SUITE_P(Stores, ToastStoreTest, Testing::StoreKinds(), Testing::StoreKindTestName);

// Every toast a walk of app's schedule hands over, in order.
std::vector<ToastRecord> VisitAll(ToastStore& store, Platform::Instant now) {
  // Collects records in the order the walk hands them over; the walk moves each record, so nothing
  // is copied twice.
  std::vector<ToastRecord> visited;
  store.VisitScheduled(app, now, [&](ToastRecord&& record) {
    visited.push_back(std::move(record));
    // Returning true asks the walk to go on to the next toast.
    return true;
  });
  return visited;
}

// "late" is added first, so its key is smaller, but it is due at 09:20 and "early" at 09:10.
// Delivery at 09:30 must return early then late: delivery time decides the order, not the key.
TEST_P(ToastStoreTest, DeliverDueMovesWholeRecordsAndReturnsThemInDeliveryOrder) {
  const auto store = NewStore();
  const auto now = Utc("2024-03-01T09:00");
  ToastRecord late = Record("late", "2024-03-01T09:20");
  late.group = "g";
  late.id = "late#1";
  late.data = NotificationDataRecord{7, {{"progress.value", "0.5"}}};
  late.key = store->AddScheduled(app, late, now);
  ToastRecord early = Record("early", "2024-03-01T09:10");
  early.key = store->AddScheduled(app, early, now);
  store->AddScheduled(app, Record("later", "2024-03-01T10:00"), now);
  EXPECT_LT(late.key, early.key);

  const auto moved = store->DeliverDue(app, Utc("2024-03-01T09:30"));
  // Whole records are compared, so the key, group, id and data values must all survive the move.
  EXPECT_EQ(moved, (std::vector<ToastRecord>{early, late}));
  // History must list what was delivered in the same order, and still answer at a "now" before the
  // delivery times.
  EXPECT_EQ(store->History(app, now), moved);
  EXPECT_EQ(Tags(store->Scheduled(app, now)), std::vector<std::string>{"later"});
  // A second delivery finds nothing: the records left the schedule rather than being copied.
  EXPECT_TRUE(store->DeliverDue(app, Utc("2024-03-01T09:30")).empty());
}

// A walk delivers first, as Scheduled does, and hands over the very records Scheduled lists.
TEST_P(ToastStoreTest, VisitScheduledHandsOverTheScheduleAfterDeliveryAndStopsWhenAsked) {
  const auto store = NewStore();
  const auto added = Utc("2024-03-01T09:00");
  // Due at 09:10, so the walk at 09:30 must deliver it before walking.
  store->AddScheduled(app, Record("due", "2024-03-01T09:10"), added);
  for (const char* tag : {"a", "b", "c"}) store->AddScheduled(app, Record(tag, "2024-03-01T10:00"), added);
  const auto now = Utc("2024-03-01T09:30");
  std::vector<ToastRecord> visited;
  store->VisitScheduled(app, now, [&](ToastRecord&& record) {
    visited.push_back(std::move(record));
    return true;
  });
  // The due toast is in history, showing the walk delivered before handing over anything.
  EXPECT_EQ(Tags(store->History(app, now)), std::vector<std::string>{"due"});
  EXPECT_EQ(visited, store->Scheduled(app, now));
  EXPECT_EQ(Tags(visited), (std::vector<std::string>{"a", "b", "c"}));

  std::vector<ToastRecord> first;
  store->VisitScheduled(app, now, [&](ToastRecord&& record) {
    first.push_back(std::move(record));
    // Returning false stops the walk after the first toast.
    return false;
  });
  EXPECT_EQ(Tags(first), std::vector<std::string>{"a"});
}

// The visitor may change the schedule: the walk goes on past the toast taken out next to it (which
// a store reading one toast at a time leaves out) and does not reach the toast added meanwhile.
TEST_P(ToastStoreTest, VisitScheduledGoesOnPastToastsTakenOutOrAddedDuringTheWalk) {
  const auto store = NewStore();
  const auto now = Utc("2024-03-01T09:00");
  std::vector<std::uint64_t> keys;
  for (const char* tag : {"a", "b", "c"})
    keys.push_back(store->AddScheduled(app, Record(tag, "2024-03-01T10:00"), now));
  std::vector<std::string> visited;
  store->VisitScheduled(app, now, [&](ToastRecord&& record) {
    visited.push_back(record.tag);
    if (record.tag == "a") {
      // Takes "b" out while "a" is being handed over; "b" is the next toast in key order.
      EXPECT_TRUE(store->RemoveScheduled(app, keys[1], now));
      store->AddScheduled(app, Record("d", "2024-03-01T10:00"), now);
    }
    return true;
  });
  // The in-memory store must skip "b"; other kinds may already have read it before the removal.
  if (GetParam() == Testing::StoreKind::InMemory) {
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "c"}));
  } else {
    EXPECT_THAT(visited, ::testing::AnyOf(::testing::ElementsAre("a", "c"), ::testing::ElementsAre("a", "b", "c")));
  }
  // "d", added during the walk, is still scheduled afterwards, behind the toasts added before it.
  EXPECT_EQ(Tags(store->Scheduled(app, now)), (std::vector<std::string>{"a", "c", "d"}));
}

// A walk over a long schedule (read in parts by a store that reads a few toasts at a time) hands
// over every waiting toast of the application once, in order, each with all its data values,
// whatever other applications and the history hold between them.
TEST_P(ToastStoreTest, VisitScheduledHandsOverALongScheduleWholeAndInOrder) {
  const auto store = NewStore();
  // With these limits none of the 150 toasts and none of the 14 shown ones (i = 0, 11, ..., 143)
  // is refused or dropped.
  store->Limits(ToastLimits{.maxScheduled = 1000, .maxHistory = 20});
  const auto now = Utc("2024-03-01T09:00");
  for (int i = 0; i < 150; ++i) {
    ToastRecord record = Record("t" + std::to_string(i), "2024-03-01T10:00");
    // Every seventh toast carries three values, so records with and without data alternate
    // throughout the walk.
    if (i % 7 == 0) {
      record.data = NotificationDataRecord{static_cast<std::uint32_t>(i), {{"a", "1"}, {"b", "2"}, {"c", "3"}}};
    }
    store->AddScheduled(app, record, now);
    // Every fifth step also schedules a toast for "Other", and every eleventh shows one for app,
    // so foreign rows lie between app's.
    if (i % 5 == 0) store->AddScheduled("Other", Record("o" + std::to_string(i), "2024-03-01T10:00"), now);
    if (i % 11 == 0) store->AddShown(app, Record("s" + std::to_string(i), "2024-03-01T08:00"), now);
  }
  const std::vector<ToastRecord> visited = VisitAll(*store, now);
  ASSERT_EQ(visited.size(), 150u);
  EXPECT_EQ(visited, store->Scheduled(app, now));
  // 147 is the last multiple of 7 below 150, so the last toast with data sits near the end of the
  // walk and must still arrive with all three values.
  EXPECT_EQ(visited[147].data, (NotificationDataRecord{147, {{"a", "1"}, {"b", "2"}, {"c", "3"}}}));
}

// The values of toasts lying between the schedule's (another application's, the history's) stay
// theirs: each toast of a long walk comes with its own values only, or none.
TEST_P(ToastStoreTest, VisitScheduledHandsOverEachToastWithItsOwnValuesOnly) {
  const auto store = NewStore();
  // History is raised to 200 so all 150 shown toasts stay in it between the scheduled ones.
  store->Limits(ToastLimits{.maxScheduled = 1000, .maxHistory = 200});
  const auto now = Utc("2024-03-01T09:00");
  // Each value names its own toast's tag, so a value taken from another toast would show as the
  // wrong tag.
  const auto withData = [](ToastRecord record, int sequence) {
    record.data = NotificationDataRecord{static_cast<std::uint32_t>(sequence), {{"of", record.tag}}};
    return record;
  };
  for (int i = 0; i < 150; ++i) {
    const std::string n = std::to_string(i);
    store->AddShown(app, withData(Record("s" + n, "2024-03-01T08:00"), i), now);
    store->AddScheduled("Other", withData(Record("o" + n, "2024-03-01T10:00"), i), now);
    ToastRecord record = Record("t" + n, "2024-03-01T10:00");
    // Only every third toast has data; t1 must arrive with none rather than a neighbour's.
    store->AddScheduled(app, i % 3 == 0 ? withData(record, i) : record, now);
  }
  const std::vector<ToastRecord> visited = VisitAll(*store, now);
  ASSERT_EQ(visited.size(), 150u);
  EXPECT_EQ(visited, store->Scheduled(app, now));
  EXPECT_EQ(visited[0].data, (NotificationDataRecord{0, {{"of", "t0"}}}));
  EXPECT_EQ(visited[1].data, std::nullopt);
  EXPECT_EQ(visited[147].data, (NotificationDataRecord{147, {{"of", "t147"}}}));
}

// A refused add must not deliver anything as a side effect.
TEST_P(ToastStoreTest, RefusedAddLeavesEvenDueToastsWaiting) {
  const auto store = NewStore();
  store->Limits(ToastLimits{.maxScheduled = 3, .maxHistory = 20});
  store->AddScheduled(app, Record("due", "2024-03-01T09:10"), Utc("2024-03-01T09:00"));
  store->AddScheduled(app, Record("a", "2024-03-01T10:00"), Utc("2024-03-01T09:00"));
  store->AddScheduled(app, Record("b", "2024-03-01T10:00"), Utc("2024-03-01T09:00"));
  // Lowering the quota removes nothing; it only refuses the next toast.
  store->Limits(ToastLimits{.maxScheduled = 2, .maxHistory = 20});
  // Three toasts wait against a quota of two, so this add at 09:10 is refused.
  EXPECT_THROW(store->AddScheduled(app, Record("c", "2024-03-01T10:00"), Utc("2024-03-01T09:10")),
               Platform::PlatformError);
  // "due" only leaves the schedule now, showing the refused add left it waiting even though it was
  // already due at 09:10.
  EXPECT_EQ(Tags(store->DeliverDue(app, Utc("2024-03-01T09:10"))), std::vector<std::string>{"due"});
  EXPECT_EQ(Tags(store->Scheduled(app, Utc("2024-03-01T09:10"))), (std::vector<std::string>{"a", "b"}));
}

// A toast whose content exceeds the limit is refused, adding or delivering nothing; one at the
// limit is taken.
TEST_P(ToastStoreTest, ContentBeyondTheLimitIsRefusedChangingNothing) {
  const auto store = NewStore();
  // maxContentBytes is 64, so 65 bytes is one over.
  store->Limits(ToastLimits{.maxScheduled = 10, .maxHistory = 20, .maxContentBytes = 64});
  store->AddScheduled(app, Record("due", "2024-03-01T09:10"), Utc("2024-03-01T09:00"));
  ToastRecord large = Record("large", "2024-03-01T10:00");
  large.content = std::string(65, 'x');
  const auto at = Utc("2024-03-01T09:20");
  // Each lambda is wrapped in std::function so both share one type in the initializer list.
  for (const auto& add : {std::function([&] { store->AddScheduled(app, large, at); }),
                          std::function([&] { store->AddShown(app, large, at); })}) {
    try {
      add();
      // Reached only when the add did not throw.
      ADD_FAILURE() << "took a toast beyond the content limit";
    } catch (const Platform::PlatformError& error) {
      EXPECT_EQ(error.Code(), ContentTooLargeCode);
      // The message must give both the content's size and the limit.
      EXPECT_THAT(error.what(), ::testing::HasSubstr("65 bytes, more than the 64"));
    }
  }
  // Delivery at 09:20 still finds "due", so neither refused call delivered it.
  EXPECT_EQ(Tags(store->DeliverDue(app, at)), std::vector<std::string>{"due"});
  // Exactly 64 bytes is taken: the limit is inclusive.
  large.content.resize(64);
  EXPECT_NO_THROW(store->AddScheduled(app, large, at));
}

// A sent sequence of 0 always replaces. Otherwise it replaces only when it is above the stored
// one. Equal or older keeps the stored data. Stored 4294967295 with 1 sent is kept: the numbers do
// not wrap round.
TEST_P(ToastStoreTest, UpdateReplacesDataOnlyWithZeroOrANewerSequenceNumber) {
  const struct {
    std::uint32_t stored;
    std::uint32_t sent;
    bool replaced;
  } cases[] = {
      {0, 0, true}, {0, 1, true}, {3, 0, true}, {3, 4, true}, {3, 3, false}, {3, 2, false}, {4'294'967'295u, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " stored, " + std::to_string(c.sent) + " sent");
    const auto store = NewStore();
    const auto now = Utc("2024-03-01T09:00");
    ToastRecord shown = Record("5", "2024-03-01T09:00");
    shown.data = NotificationDataRecord{c.stored, {{"progress.value", "0.1"}}};
    store->AddShown(app, shown, now);
    // The count is of matching shown toasts, so it is 1 whether or not the data was replaced.
    EXPECT_EQ(store->UpdateShown(app, "5", "", NotificationDataRecord{c.sent, {{"progress.value", "0.9"}}}, now), 1u);
    // When not replaced, the stored sequence and value must remain untouched.
    const auto expected = c.replaced ? NotificationDataRecord{c.sent, {{"progress.value", "0.9"}}} : *shown.data;
    EXPECT_EQ(store->History(app, now).at(0).data, expected);
  }
}

TEST_P(ToastStoreTest, ApplicationsAreKeptApart) {
  const auto store = NewStore();
  const auto now = Utc("2024-03-01T09:00");
  // The key comes from "A"; the calls under "B" below must neither find it nor touch "A"'s
  // history.
  const auto key = store->AddScheduled("A", Record("1", "2024-03-01T09:10"), now);
  store->AddShown("A", Record("2", "2024-03-01T09:00"), now);
  EXPECT_FALSE(store->RemoveScheduled("B", key, now));
  store->ClearHistory("B", now);
  // No "B" toast matches, so nothing is updated and 0 comes back.
  EXPECT_EQ(store->UpdateShown("B", "2", "", NotificationDataRecord{}, now), 0u);
  EXPECT_TRUE(store->Scheduled("B", now).empty());
  EXPECT_EQ(Tags(store->Scheduled("A", now)), std::vector<std::string>{"1"});
  EXPECT_EQ(Tags(store->History("A", now)), std::vector<std::string>{"2"});
}

TEST_P(ToastStoreTest, RecordsComeBackExactlyAsStored) {
  // Quotes and SQL in texts, absent data against data without values, the extremes of times.
  const std::string applicationIds[] = {"App", "", "O'Brien\"; DROP TABLE toasts; --"};
  ToastRecord longAgo = Record("long ago", "2024-03-01T09:10");
  // The smallest tick count is due at any time, so the first read delivers it.
  longAgo.deliveryTicks = std::numeric_limits<std::int64_t>::min();
  ToastRecord plain = Record("plain", "2024-03-01T09:10");
  ToastRecord texts = Record("it's \"quoted\" ?1 %s", "2024-03-01T09:10");
  texts.content = "<toast launch=\"&amp;\"><text>\xC3\xA9\xF0\x9F\x94\x94 ' \"</text></toast>";
  texts.group = "'; --";
  texts.id = "?";
  texts.data = NotificationDataRecord{4'294'967'295u, {{"", ""}, {"progress.status", "it's 50%"}, {"\xC3\xA9", "x"}}};
  ToastRecord emptyData = Record("empty data", "2024-03-01T09:10");
  emptyData.data = NotificationDataRecord{};
  // Only the delivery time is set; every text is left at its default.
  ToastRecord emptyTexts;
  emptyTexts.deliveryTicks = Utc("2024-03-01T09:10").time_since_epoch().count();
  ToastRecord farAhead = Record("far ahead", "2024-03-01T09:10");
  // The largest tick count is never due in this test.
  farAhead.deliveryTicks = std::numeric_limits<std::int64_t>::max();

  for (const std::string& id : applicationIds) {
    SCOPED_TRACE("application \"" + id + "\"");
    const auto store = NewStore();
    const auto now = Utc("2024-03-01T09:00");
    std::vector<ToastRecord> added;
    // Each record is a copy, so the key written to it is kept in "added" for comparison.
    for (ToastRecord record : {longAgo, plain, texts, emptyData, emptyTexts, farAhead}) {
      record.key = store->AddScheduled(id, record, now);
      added.push_back(record);
    }
    // The toast due long ago was delivered by the next call, with its own delivery time.
    const std::vector<ToastRecord> due(added.begin() + 1, added.end() - 1);
    EXPECT_EQ(store->History(id, now), std::vector<ToastRecord>{added.front()});
    EXPECT_EQ(store->Scheduled(id, now), std::vector<ToastRecord>(added.begin() + 1, added.end()));
    // A toast due exactly at "now" counts as due.
    EXPECT_EQ(store->DeliverDue(id, Utc("2024-03-01T09:10")), due);
    // History keeps delivery order: the long-ago toast first, then the four delivered at 09:10.
    EXPECT_EQ(store->History(id, Utc("2024-03-01T09:10")), std::vector<ToastRecord>(added.begin(), added.end() - 1));
    EXPECT_EQ(store->Scheduled(id, Utc("2024-03-01T09:10")), std::vector<ToastRecord>{added.back()});
  }
}

TEST_P(ToastStoreTest, KeysAreNeverGivenTwiceEvenAfterTheNewestLeft) {
  const auto store = NewStore();
  const auto now = Utc("2024-03-01T09:00");
  const auto first = store->AddScheduled(app, Record("1", "2024-03-01T10:00"), now);
  // A shown toast of another application takes a key from the same sequence as scheduled ones.
  const auto second = store->AddShown("Other", Record("2", "2024-03-01T10:00"), now);
  const auto third = store->AddScheduled(app, Record("3", "2024-03-01T10:00"), now);
  EXPECT_TRUE(store->RemoveScheduled(app, third, now));
  // A key already removed matches nothing the second time.
  EXPECT_FALSE(store->RemoveScheduled(app, third, now));
  // "third" was the newest key and has left, yet "fourth" must still be larger.
  const auto fourth = store->AddScheduled(app, Record("4", "2024-03-01T10:00"), now);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, fourth);
  // Keys no store gives out match nothing.
  EXPECT_FALSE(store->RemoveScheduled(app, 0, now));
  EXPECT_FALSE(store->RemoveScheduled(app, std::numeric_limits<std::uint64_t>::max(), now));
  EXPECT_EQ(Tags(store->Scheduled(app, now)), (std::vector<std::string>{"1", "4"}));
}

TEST_P(ToastStoreTest, QuotasAndSettingsAreKeptAsSet) {
  const auto store = NewStore();
  // A fresh store starts at 4096 scheduled and 20 in history.
  EXPECT_EQ(store->Limits(), (ToastLimits{.maxScheduled = 4096, .maxHistory = 20}));
  const std::size_t unbounded = std::numeric_limits<std::size_t>::max();
  // size_t's maximum stands for no limit; 25 shown toasts, more than the default 20, must all
  // stay.
  store->Limits(ToastLimits{.maxScheduled = unbounded, .maxHistory = unbounded});
  EXPECT_EQ(store->Limits(), (ToastLimits{.maxScheduled = unbounded, .maxHistory = unbounded}));
  const auto now = Utc("2024-03-01T09:00");
  for (int i = 0; i < 25; ++i) {
    store->AddShown(app, Record(std::to_string(i), "2024-03-01T09:00"), now);
  }
  EXPECT_EQ(store->History(app, now).size(), 25u);
  // A history of none keeps nothing, not even the toast just shown.
  store->Limits(ToastLimits{.maxScheduled = 0, .maxHistory = 0});
  store->AddShown(app, Record("last", "2024-03-01T09:00"), now);
  EXPECT_TRUE(store->History(app, now).empty());
  // A scheduled quota of zero refuses every add.
  EXPECT_THROW(store->AddScheduled(app, Record("x", "2024-03-01T10:00"), now), Platform::PlatformError);

  // An application never set reads as Enabled.
  EXPECT_EQ(store->Setting(app), NotificationSetting::Enabled);
  for (const auto value : {NotificationSetting::DisabledByManifest, NotificationSetting::DisabledForApplication,
                           NotificationSetting::Enabled}) {
    store->Setting(app, value);
    EXPECT_EQ(store->Setting(app), value);
  }
  // Settings are kept per application; changing "Other" leaves app as it was.
  store->Setting("Other", NotificationSetting::DisabledForUser);
  EXPECT_EQ(store->Setting(app), NotificationSetting::Enabled);
  EXPECT_EQ(store->Setting("Other"), NotificationSetting::DisabledForUser);
}

TEST_P(ToastStoreTest, UpdateSetsValuesOneByOneOnEveryMatchingShownToast) {
  const auto store = NewStore();
  const auto now = Utc("2024-03-01T09:00");
  ToastRecord withData = Record("5", "2024-03-01T09:00");
  withData.data = NotificationDataRecord{2, {{"progress.value", "0.1"}, {"progress.status", "Downloading"}}};
  store->AddShown(app, withData, now);
  // Same tag, no data and no group: it matches the update and gains data.
  store->AddShown(app, Record("5", "2024-03-01T09:00"), now);
  ToastRecord grouped = Record("5", "2024-03-01T09:00");
  grouped.group = "g";
  // Same tag but group "g", so an update with an empty group leaves it alone.
  store->AddShown(app, grouped, now);
  // Scheduled toasts are never touched by UpdateShown even when the tag matches.
  store->AddScheduled(app, Record("5", "2024-03-01T10:00"), now);

  // Only the two ungrouped shown toasts match; sequence 3 is newer than the stored 2.
  EXPECT_EQ(store->UpdateShown(app, "5", "", NotificationDataRecord{3, {{"progress.value", "0.5"}}}, now), 2u);
  const auto history = store->History(app, now);
  ASSERT_EQ(history.size(), 3u);
  // Values merge one by one: "progress.status" stays, "progress.value" is replaced.
  EXPECT_EQ(history[0].data,
            (NotificationDataRecord{3, {{"progress.status", "Downloading"}, {"progress.value", "0.5"}}}));
  // The toast without data now holds only the sent values.
  EXPECT_EQ(history[1].data, (NotificationDataRecord{3, {{"progress.value", "0.5"}}}));
  EXPECT_EQ(history[2].data, std::nullopt);
  EXPECT_EQ(store->Scheduled(app, now).at(0).data, std::nullopt);
}

}  // namespace
