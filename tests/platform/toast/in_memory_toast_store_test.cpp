/*
 * Tests InMemoryToastStore through its per-application scheduled list and history. Record builds a
 * toast whose content carries its tag and whose due time comes from Utc. AddScheduled returns
 * keys, DeliverDue moves due toasts into history in delivery order, and lowered limits only refuse
 * later adds. UpdateShown replaces data only for a newer sequence number.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/toast/in_memory_toast_store.h"
#include "toast_platform_fixture.h"

namespace {

using namespace Windows::UI::Notifications;
using Testing::Utc;

constexpr std::string_view app = "App";

// The tag is moved into the record last because content is built from it first.
ToastRecord Record(std::string tag, std::string_view dueUtc) {
  ToastRecord record;
  record.content = "<toast><text>" + tag + "</text></toast>";
  record.deliveryTicks = Utc(dueUtc).time_since_epoch().count();
  record.tag = std::move(tag);
  return record;
}

std::vector<std::string> Tags(const std::vector<ToastRecord>& records) {
  std::vector<std::string> tags;
  for (const auto& record : records) {
    tags.push_back(record.tag);
  }
  return tags;
}

// late is added first and gets the lower key, yet early comes out first because delivery follows
// due time. Records are compared whole, so group, id and data must survive the move.
TEST(InMemoryToastStore, DeliverDueMovesWholeRecordsAndReturnsThemInDeliveryOrder) {
  InMemoryToastStore store;
  const auto now = Utc("2024-03-01T09:00");
  ToastRecord late = Record("late", "2024-03-01T09:20");
  late.group = "g";
  late.id = "late#1";
  late.data = NotificationDataRecord{7, {{"progress.value", "0.5"}}};
  late.key = store.AddScheduled(app, late, now);
  ToastRecord early = Record("early", "2024-03-01T09:10");
  early.key = store.AddScheduled(app, early, now);
  store.AddScheduled(app, Record("later", "2024-03-01T10:00"), now);
  EXPECT_LT(late.key, early.key);

  const auto moved = store.DeliverDue(app, Utc("2024-03-01T09:30"));
  EXPECT_EQ(moved, (std::vector<ToastRecord>{early, late}));
  EXPECT_EQ(store.History(app, now), moved);
  EXPECT_EQ(Tags(store.Scheduled(app, now)), std::vector<std::string>{"later"});
  EXPECT_TRUE(store.DeliverDue(app, Utc("2024-03-01T09:30")).empty());
}

TEST(InMemoryToastStore, RefusedAddLeavesEvenDueToastsWaiting) {
  InMemoryToastStore store(ToastLimits{.maxScheduled = 3, .maxHistory = 20});
  store.AddScheduled(app, Record("due", "2024-03-01T09:10"), Utc("2024-03-01T09:00"));
  store.AddScheduled(app, Record("a", "2024-03-01T10:00"), Utc("2024-03-01T09:00"));
  store.AddScheduled(app, Record("b", "2024-03-01T10:00"), Utc("2024-03-01T09:00"));
  // Lowering the quota removes nothing; it only refuses the next toast.
  store.Limits(ToastLimits{.maxScheduled = 2, .maxHistory = 20});
  EXPECT_THROW(store.AddScheduled(app, Record("c", "2024-03-01T10:00"), Utc("2024-03-01T09:10")),
               Platform::PlatformError);
  EXPECT_EQ(Tags(store.DeliverDue(app, Utc("2024-03-01T09:10"))), std::vector<std::string>{"due"});
  EXPECT_EQ(Tags(store.Scheduled(app, Utc("2024-03-01T09:10"))), (std::vector<std::string>{"a", "b"}));
}

// A zero on either side always replaces. Otherwise only a larger sequence number replaces. In the
// last row 1 does not count as newer than 4294967295, so no wraparound is treated as an increase.
TEST(InMemoryToastStore, UpdateReplacesDataOnlyWithZeroOrANewerSequenceNumber) {
  const struct {
    std::uint32_t stored;
    std::uint32_t sent;
    bool replaced;
  } cases[] = {
      {0, 0, true}, {0, 1, true}, {3, 0, true}, {3, 4, true}, {3, 3, false}, {3, 2, false}, {4'294'967'295u, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " stored, " + std::to_string(c.sent) + " sent");
    InMemoryToastStore store;
    const auto now = Utc("2024-03-01T09:00");
    ToastRecord shown = Record("5", "2024-03-01T09:00");
    shown.data = NotificationDataRecord{c.stored, {{"progress.value", "0.1"}}};
    store.AddShown(app, shown, now);
    // UpdateShown returns the number of shown toasts matched, here the single one tagged "5",
    // whether or not its data was replaced.
    EXPECT_EQ(store.UpdateShown(app, "5", "", NotificationDataRecord{c.sent, {{"progress.value", "0.9"}}}, now), 1u);
    const auto expected = c.replaced ? NotificationDataRecord{c.sent, {{"progress.value", "0.9"}}} : *shown.data;
    EXPECT_EQ(store.History(app, now).at(0).data, expected);
  }
}

// Every operation on "B" uses a key or tag that exists only under "A". None may reach A's toasts,
// and B's lists stay empty.
TEST(InMemoryToastStore, ApplicationsAreKeptApart) {
  InMemoryToastStore store;
  const auto now = Utc("2024-03-01T09:00");
  const auto key = store.AddScheduled("A", Record("1", "2024-03-01T09:10"), now);
  store.AddShown("A", Record("2", "2024-03-01T09:00"), now);
  EXPECT_FALSE(store.RemoveScheduled("B", key, now));
  store.ClearHistory("B", now);
  EXPECT_EQ(store.UpdateShown("B", "2", "", NotificationDataRecord{}, now), 0u);
  EXPECT_TRUE(store.Scheduled("B", now).empty());
  EXPECT_EQ(Tags(store.Scheduled("A", now)), std::vector<std::string>{"1"});
  EXPECT_EQ(Tags(store.History("A", now)), std::vector<std::string>{"2"});
}

}  // namespace
