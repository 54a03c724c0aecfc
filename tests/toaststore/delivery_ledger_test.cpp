/*
 * Tests a SQLite toast file shared by a SqliteToastStore and by DeliveryLedger and ActivationQueue
 * objects. The store adds, delivers, updates, removes and clears toasts, and the ledger reports
 * what an agent must still show or update. The ledger also records acknowledgements with desktop
 * notification ids and hands out the ids to close. A ledger opened on the file works like one in
 * another process, while one built over a store shares that store's connection and open operation.
 * ActivationQueue keeps clicks per application, oldest first, bounded by KeptPerApplication and
 * KeptFor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/store_testing.h"
#include "support/toast_platform_fixture.h"
#include "toaststore/activation_queue.h"
#include "toaststore/delivery_ledger.h"
#include "toaststore/sqlite_toast_store.h"

// The delivery agent's ledger in the SQLite store: toasts pending until acknowledged, the desktop's
// notification ids, the ids to close, and the activations kept per application.

namespace {

namespace fs = std::filesystem;
using namespace Lnp::Storage;
using Testing::Record;
using Testing::ShowPending;
using Testing::ShowUpdates;
using Testing::Tags;
using Testing::TempFolder;
using Testing::Utc;

using Texts = std::vector<std::string>;

// Most tests use this application; "Other" checks that each application's toasts, ids and
// activations stay apart.
constexpr std::string_view app = "App";

// Appends " (out)" when outOfHistory is set, so one comparison checks both order and history
// membership: a toast tagged "0" that left the history reads "0 (out)".
Texts PendingTags(const std::vector<PendingToast>& pending) {
  Texts tags;
  for (const PendingToast& toast : pending) tags.push_back(toast.toast.tag + (toast.outOfHistory ? " (out)" : ""));
  return tags;
}

// The queue replaces key and app with its own key and the application passed, as the test
// expecting them overwrites both. Ticks are fixed at 09:05 so records compare equal; the age test
// shifts them.
ActivationRecord Click(std::string tag, std::string action, std::map<std::string, std::string> inputs = {}) {
  return {.key = 0,
          .app = "ignored",
          .tag = std::move(tag),
          .arguments = "<options id=\"1\"/>",
          .action = std::move(action),
          .inputs = std::move(inputs),
          .ticks = Utc("2024-03-01T09:05").time_since_epoch().count()};
}

TEST(DeliveryLedger, PendingToastsStayUntilAcknowledgedWhicheverProcessDelivered) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  SqliteToastStore component(file);
  const auto now = Utc("2024-03-01T09:00");
  component.AddScheduled(app, Record("a", "2024-03-01T09:10"), now);
  component.AddScheduled(app, Record("b", "2024-03-01T09:10"), now);
  // Reading the history at 09:10 delivers both toasts due then, which makes them pending for any
  // agent.
  component.History(app, Utc("2024-03-01T09:10"));

  {
    // The scope ends this ledger's life, standing for an agent process that dies after one
    // acknowledgement.
    DeliveryLedger agent(file);
    EXPECT_EQ(PendingTags(agent.PendingShown(app, Utc("2024-03-01T09:10"))), (Texts{"a", "b"}));
    // The agent dies after showing "a" only: a new one is handed "b" again, never "a".
    agent.Acknowledge(app, agent.PendingShown(app, Utc("2024-03-01T09:10"))[0].toast.key, 41);
  }
  DeliveryLedger restarted(file);
  const auto pending = restarted.PendingShown(app, Utc("2024-03-01T09:11"));
  ASSERT_EQ(PendingTags(pending), Texts{"b"});
  // DesktopId returns the id given to Acknowledge (41), looked up by the toast's key from the
  // store's history.
  EXPECT_EQ(restarted.DesktopId(app, component.History(app, Utc("2024-03-01T09:11"))[0].key), 41u);
  // No Sending was recorded for "b", so it cannot be on the desktop yet.
  EXPECT_FALSE(pending[0].maybeOnDesktop);
  // An agent that dies between sending and acknowledging leaves that known.
  restarted.Sending(app, pending[0].toast.key);
  // A freshly opened ledger sees the flag, so Sending is written to the file and not kept in the
  // object.
  EXPECT_TRUE(DeliveryLedger(file).PendingShown(app, Utc("2024-03-01T09:11"))[0].maybeOnDesktop);
  restarted.Acknowledge(app, pending[0].toast.key, 42);
  restarted.Acknowledge(app, pending[0].toast.key, 42);  // a second agent's acknowledgement is no error
  EXPECT_TRUE(restarted.PendingShown(app, Utc("2024-03-01T09:11")).empty());
}

TEST(DeliveryLedger, AcknowledgedToastsAreHandedOutToNoAgentAgainWhoeverDeliveredThem) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  DeliveryLedger agent(file);
  SqliteToastStore component(file);
  const auto now = Utc("2024-03-01T09:00");
  component.AddScheduled(app, Record("due 09:10", "2024-03-01T09:10"), now);
  component.AddScheduled(app, Record("due 09:20", "2024-03-01T09:20"), now);
  component.AddShown(app, Record("shown", "2024-03-01T09:00"), now);
  component.AddShown("Other", Record("other app", "2024-03-01T09:00"), now);

  // Only "shown" comes back: the scheduled toasts are due at 09:10 and 09:20, and the "Other"
  // toast belongs to another application.
  EXPECT_EQ(Tags(ShowPending(agent, app, now)), Texts{"shown"});
  // Nothing is left pending, so what ShowPending returned was acknowledged.
  EXPECT_TRUE(agent.PendingShown(app, now).empty());
  // The component's own read delivers the toast; the agent still learns of it, whole.
  const auto history = component.History(app, Utc("2024-03-01T09:10"));
  // The record handed out equals the history's record field for field, data included.
  EXPECT_EQ(ShowPending(agent, app, Utc("2024-03-01T09:10")), std::vector<ToastRecord>{history.back()});
  // A second agent, as in another process, finds nothing left.
  EXPECT_TRUE(DeliveryLedger(file).PendingShown(app, Utc("2024-03-01T09:10")).empty());
  // Asking delivers first.
  EXPECT_EQ(Tags(ShowPending(agent, app, Utc("2024-03-01T09:30"))), Texts{"due 09:20"});
  // Acknowledgements for app leave "Other" untouched.
  EXPECT_EQ(Tags(ShowPending(agent, "Other", now)), Texts{"other app"});
}

TEST(DeliveryLedger, UpdatedToastsAreAnnouncedOnesWhoseDataWasReplaced) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  DeliveryLedger agent(file);
  SqliteToastStore component(file);
  const auto now = Utc("2024-03-01T09:00");
  ToastRecord five = Record("5", "2024-03-01T09:00");
  five.data = NotificationDataRecord{1, {{"progress.value", "0.1"}}};
  component.AddShown(app, five, now);
  component.AddShown(app, Record("6", "2024-03-01T09:00"), now);
  // UpdateShown returns 1 even for the non-newer version below, so it counts matching toasts, not
  // accepted changes.
  const auto update = [&](const char* tag, NotificationDataRecord data) {
    EXPECT_EQ(component.UpdateShown(app, tag, "", data, now), 1u);
  };

  // Data replaced before the toast was announced comes with the announcement, not after it.
  update("5", {2, {{"progress.value", "0.3"}}});
  // "5" was never announced, so its new data is not an update yet.
  EXPECT_TRUE(agent.PendingUpdated(app).empty());
  const auto announced = ShowPending(agent, app, now);
  ASSERT_EQ(Tags(announced), (Texts{"5", "6"}));
  EXPECT_EQ(announced[0].data, (NotificationDataRecord{2, {{"progress.value", "0.3"}}}));
  EXPECT_TRUE(agent.PendingUpdated(app).empty());

  update("5", {3, {{"progress.value", "0.5"}}});
  update("5", {3, {{"progress.value", "0.9"}}});  // not newer: kept out, and no news
  update("6", {0, {{"progress.status", "Done"}}});
  const auto updated = ShowUpdates(agent, app);
  ASSERT_EQ(Tags(updated), (Texts{"5", "6"}));
  // Version 3 with 0.5 is kept; the second version 3 (0.9) was refused as not newer.
  EXPECT_EQ(updated[0].data, (NotificationDataRecord{3, {{"progress.value", "0.5"}}}));
  EXPECT_EQ(updated[1].data, (NotificationDataRecord{0, {{"progress.status", "Done"}}}));
  EXPECT_TRUE(agent.PendingUpdated(app).empty());
  update("5", {3, {{"progress.value", "0.9"}}});
  // After acknowledging, repeating the refused version still produces no pending update.
  EXPECT_TRUE(agent.PendingUpdated(app).empty());
}

TEST(DeliveryLedger, ToastsPushedOutOfTheHistoryBeforeTheAgentTookThemAreStillHandedOut) {
  TempFolder folder;
  SqliteToastStore store(folder.File("toasts.db"));
  DeliveryLedger ledger(store);
  const auto now = Utc("2024-03-01T09:00");
  // With a history of 3, delivering five at 09:10 pushes "1" and "2" out of it.
  store.Limits(ToastLimits{.maxScheduled = 4096, .maxHistory = 3});
  for (const char* tag : {"1", "2", "3", "4", "5"}) store.AddScheduled(app, Record(tag, "2024-03-01T09:10"), now);
  ToastRecord shownEarlier = Record("0", "2024-03-01T09:00");
  shownEarlier.data = NotificationDataRecord{1, {{"progress.value", "0.5"}}};
  store.AddShown(app, shownEarlier, now);
  const auto due = Utc("2024-03-01T09:10");

  EXPECT_EQ(Tags(store.History(app, due)), (Texts{"3", "4", "5"}));
  const auto pending = ledger.PendingShown(app, due);
  // "0" comes first though added last: it was shown at 09:00, the others delivered at 09:10.
  ASSERT_EQ(PendingTags(pending), (Texts{"0 (out)", "1 (out)", "2 (out)", "3", "4", "5"}));
  EXPECT_EQ(pending[0].toast.data, shownEarlier.data);
  // Removing or clearing takes the ones out of sight as well.
  EXPECT_EQ(store.RemoveShown(app, "1", "", due), 0u);
  EXPECT_EQ(PendingTags(ledger.PendingShown(app, due)), (Texts{"0 (out)", "2 (out)", "3", "4", "5"}));
  // Desktop id 0 is passed for each; the point is only that acknowledged toasts stop being
  // pending.
  for (const PendingToast& toast : ledger.PendingShown(app, due)) ledger.Acknowledge(app, toast.toast.key, 0);
  EXPECT_TRUE(ledger.PendingShown(app, due).empty());
  // Acknowledging changes nothing in the store's history.
  EXPECT_EQ(Tags(store.History(app, due)), (Texts{"3", "4", "5"}));
}

TEST(DeliveryLedger, ToastsRemovedWhileShownLeaveTheirDesktopIdsToClose) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  DeliveryLedger agent(file);
  SqliteToastStore component(file);
  const auto now = Utc("2024-03-01T09:00");
  component.Limits(ToastLimits{.maxScheduled = 4096, .maxHistory = 3});
  for (const char* tag : {"7", "8", "9"}) component.AddShown(app, Record(tag, "2024-03-01T09:00"), now);
  std::uint32_t desktopId = 100;
  // Toasts "7", "8", "9" get ids 101, 102, 103 in that order.
  for (const PendingToast& toast : agent.PendingShown(app, now)) agent.Acknowledge(app, toast.toast.key, ++desktopId);

  component.RemoveShown(app, "8", "", now);
  // Removing "8" yields its desktop id 102, and TakeClosing empties the list.
  EXPECT_EQ(agent.TakeClosing(app), std::vector<std::uint32_t>{102});
  EXPECT_TRUE(agent.TakeClosing(app).empty());
  // One the quota pushes out stays on the desktop until it expires there.
  component.AddShown(app, Record("10", "2024-03-01T09:00"), now);
  // History was 7, 9 after the removal; "10" fills it and "11" pushes "7" (101) out without
  // closing it.
  component.AddShown(app, Record("11", "2024-03-01T09:00"), now);
  EXPECT_TRUE(agent.TakeClosing(app).empty());
  // Clearing closes it, unless the desktop closed it itself.
  agent.ForgetDesktopId(app, 103);
  // Clearing closes 101, still open though out of history; 103 was forgotten, and "10" and "11"
  // were never acknowledged, so they have no ids.
  component.ClearHistory(app, now);
  EXPECT_EQ(agent.TakeClosing(app), std::vector<std::uint32_t>{101});
}

TEST(DeliveryLedger, ClearingOrRemovingClosesEveryNotificationStillOpenNotOnlyThoseInTheHistory) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  DeliveryLedger agent(file);
  SqliteToastStore component(file);
  const auto now = Utc("2024-03-01T09:00");
  component.Limits(ToastLimits{.maxScheduled = 4096, .maxHistory = 3});
  // Each shown on the desktop (id 100 + n) before the next comes: toasts 1..7 leave the history.
  for (int n = 1; n <= 10; ++n) {
    component.AddShown(app, Record(n % 2 ? "odd" : std::to_string(n), "2024-03-01T09:00"), now);
    for (const PendingToast& toast : agent.PendingShown(app, now)) {
      agent.Acknowledge(app, toast.toast.key, static_cast<std::uint32_t>(100 + n));
    }
  }
  // The desktop closed 102 itself; removing "odd" closes 1, 3, 5 and 7 (9 is in the history).
  agent.ForgetDesktopId(app, 102);
  component.RemoveShown(app, "odd", "", now);
  auto closing = agent.TakeClosing(app);
  // TakeClosing's order is not asserted, so the ids are sorted first.
  std::sort(closing.begin(), closing.end());
  EXPECT_EQ(closing, (std::vector<std::uint32_t>{101, 103, 105, 107, 109}));
  component.ClearHistory(app, now);
  closing = agent.TakeClosing(app);
  std::sort(closing.begin(), closing.end());
  // The remaining open even ids; 102 is absent because the desktop closed it.
  EXPECT_EQ(closing, (std::vector<std::uint32_t>{104, 106, 108, 110}));
  component.ClearHistory(app, now);
  // A second clear finds no ids left to close.
  EXPECT_TRUE(agent.TakeClosing(app).empty());

  // Shown only after the history let them go: closed all the same.
  for (const char* tag : {"1", "2", "3", "4", "5"}) component.AddShown(app, Record(tag, "2024-03-01T09:00"), now);
  std::uint32_t desktopId = 200;
  for (const PendingToast& toast : agent.PendingShown(app, now)) agent.Acknowledge(app, toast.toast.key, ++desktopId);
  component.ClearHistory(app, now);
  closing = agent.TakeClosing(app);
  std::sort(closing.begin(), closing.end());
  EXPECT_EQ(closing, (std::vector<std::uint32_t>{201, 202, 203, 204, 205}));
}

TEST(DeliveryLedger, ToastsTheHistoryLetGoUnshownAreKeptBoundedByCountAndAge) {
  TempFolder folder;
  SqliteToastStore store(folder.File("toasts.db"));
  DeliveryLedger ledger(store);
  const auto now = Utc("2024-03-01T09:00");
  // A history of one, so every toast but the newest leaves it as the next is added.
  store.Limits(ToastLimits{.maxScheduled = 4096, .maxHistory = 1});
  store.BeginOperation();
  // Tags run 0 to KeptPerApplication+10; the history holds the last, and of the
  // KeptPerApplication+10 pushed out only the newest KeptPerApplication (10 up to
  // KeptPerApplication+9) are kept, so 0 to 9 are dropped.
  for (std::size_t n = 0; n < KeptPerApplication + 11; ++n) {
    store.AddShown(app, Record(std::to_string(n), "2024-03-01T09:00"), now);
  }
  store.AddShown("Other", Record("other", "2024-03-01T09:00"), now);
  store.EndOperation(true);
  // The newest in the history, the newest KeptPerApplication before it kept for the agent.
  auto pending = ledger.PendingShown(app, now);
  ASSERT_EQ(pending.size(), KeptPerApplication + 1);
  EXPECT_EQ(pending.front().toast.tag + (pending.front().outOfHistory ? " (out)" : ""), "10 (out)");
  EXPECT_EQ(pending.back().toast.tag, std::to_string(KeptPerApplication + 10));

  // A month later the next one pushes out the last: those waiting since are dropped.
  const auto later = now + KeptFor + std::chrono::hours(1);
  store.AddShown(app, Record("later", "2024-03-01T09:00"), later);
  EXPECT_EQ(PendingTags(ledger.PendingShown(app, later)), Texts{"later"});
  // Only app's waiting toasts are aged out; "Other" keeps its own.
  EXPECT_EQ(PendingTags(ledger.PendingShown("Other", later)), Texts{"other"});
}

TEST(DeliveryLedger, ProgressStaysPendingUntilItsNewestChangeWasShown) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  DeliveryLedger agent(file);
  SqliteToastStore component(file);
  const auto now = Utc("2024-03-01T09:00");
  component.AddShown(app, Record("5", "2024-03-01T09:00"), now);
  // at throws if nothing is pending, so a missing toast fails the test instead of reading past the
  // end.
  agent.Acknowledge(app, agent.PendingShown(app, now).at(0).toast.key, 77);
  const auto push = [&](const char* value) {
    EXPECT_EQ(component.UpdateShown(app, "5", "", {0, {{"progress.value", value}}}, now), 1u);
  };

  push("0.2");
  const auto first = agent.PendingUpdated(app);
  ASSERT_EQ(first.size(), 1u);
  // The update names the desktop id from the acknowledgement, so the agent can replace that
  // notification.
  EXPECT_EQ(first[0].desktopId, 77u);
  EXPECT_EQ(first[0].toast.data, (NotificationDataRecord{0, {{"progress.value", "0.2"}}}));
  // An agent that dies before acknowledging is handed the change again.
  EXPECT_EQ(DeliveryLedger(file).PendingUpdated(app).size(), 1u);
  // A change that comes while the first is being shown stays to be shown.
  push("0.4");
  // Passing first[0].update acknowledges only that change; the 0.4 change pushed meanwhile stays
  // pending.
  agent.AcknowledgeUpdate(app, first[0].toast.key, first[0].update, 78);
  const auto second = agent.PendingUpdated(app);
  ASSERT_EQ(second.size(), 1u);
  // AcknowledgeUpdate replaced the desktop id with 78.
  EXPECT_EQ(second[0].desktopId, 78u);
  EXPECT_EQ(second[0].toast.data, (NotificationDataRecord{0, {{"progress.value", "0.4"}}}));
  agent.AcknowledgeUpdate(app, second[0].toast.key, second[0].update, 78);
  EXPECT_TRUE(agent.PendingUpdated(app).empty());
}

// A ledger made over a store works on the store's connection: within the store's open operation
// it neither waits for the lock that operation holds nor misses what the operation changed.
TEST(DeliveryLedger, OverAStoreItWorksWithinTheStoresOpenOperation) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  SqliteToastStore store(file);
  DeliveryLedger ledger(store);
  const auto now = Utc("2024-03-01T09:00");
  store.BeginOperation();
  store.AddShown(app, Record("shown", "2024-03-01T09:00"), now);
  // The ledger shares the store's connection, so it sees the uncommitted toast and does not wait
  // on the operation's lock.
  EXPECT_EQ(PendingTags(ledger.PendingShown(app, now)), Texts{"shown"});
  EXPECT_TRUE(DeliveryLedger(file).PendingShown(app, now).empty()) << "saw the operation before its commit";
  store.EndOperation(true);
  // Once committed, a ledger on its own connection sees the toast too.
  EXPECT_EQ(PendingTags(DeliveryLedger(file).PendingShown(app, now)), Texts{"shown"});
}

TEST(DeliveryLedger, ActivationsAreKeptPerApplicationOldestFirst) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  ActivationQueue agent(file);
  const auto first = agent.AddActivation(app, Click("5", ""));
  const auto second = agent.AddActivation(app, Click("5", "reply", {{"text", "On my way"}, {"mood", ""}}));
  agent.AddActivation("Other", Click("9", "done"));
  // Keys returned by AddActivation increase with each addition.
  EXPECT_LT(first, second);

  ActivationQueue component(file);
  ActivationRecord expectedFirst = Click("5", "");
  expectedFirst.key = first;
  expectedFirst.app = std::string(app);
  ActivationRecord expectedSecond = Click("5", "reply", {{"text", "On my way"}, {"mood", ""}});
  expectedSecond.key = second;
  expectedSecond.app = std::string(app);
  EXPECT_EQ(component.Activations(app), (std::vector<ActivationRecord>{expectedFirst, expectedSecond}));
  // TakeActivations returns the same records as Activations, oldest first, and removes them.
  EXPECT_EQ(component.TakeActivations(app), (std::vector<ActivationRecord>{expectedFirst, expectedSecond}));
  EXPECT_TRUE(component.TakeActivations(app).empty());
  // The removal is visible through another queue object on the file.
  EXPECT_TRUE(agent.Activations(app).empty());
  ASSERT_EQ(agent.Activations("Other").size(), 1u);
  EXPECT_EQ(agent.Activations("Other")[0].action, "done");
  // With app's activations taken and none of its toasts stored, only "Other" is listed.
  EXPECT_EQ(SqliteToastStore(file).Applications(), Texts{"Other"});
}

TEST(DeliveryLedger, UntakenActivationsAreKeptBoundedByCountAndAge) {
  TempFolder folder;
  ActivationQueue queue(folder.File("toasts.db"));
  // Starting at 99 shows that AddActivation writes 0 when it drops nothing.
  std::size_t dropped = 99;
  for (std::size_t n = 0; n < KeptPerApplication; ++n) {
    queue.AddActivation(app, Click(std::to_string(n), ""), &dropped);
    ASSERT_EQ(dropped, 0u);
  }
  queue.AddActivation("Other", Click("other", ""));
  const auto newest = queue.AddActivation(app, Click("new", ""), &dropped);
  // The count was already at KeptPerApplication, so the oldest ("0") is dropped and "1" becomes
  // the front.
  EXPECT_EQ(dropped, 1u);
  auto kept = queue.Activations(app);
  ASSERT_EQ(kept.size(), KeptPerApplication);
  EXPECT_EQ(kept.front().tag, "1");
  EXPECT_EQ(kept.back().tag, "new");

  // The one handled is taken alone, once.
  EXPECT_TRUE(queue.TakeActivation(app, newest));
  EXPECT_FALSE(queue.TakeActivation(app, newest));
  // TakeActivation matches the application too: a key of app under "Other" is not taken.
  EXPECT_FALSE(queue.TakeActivation("Other", kept.front().key));
  EXPECT_EQ(queue.Activations(app).size(), KeptPerApplication - 1);

  // A click more than a month after the others leaves only itself.
  ActivationRecord later = Click("later", "");
  // Age is measured against the new record's ticks, with no clock passed: everything older than
  // KeptFor before it is dropped.
  later.ticks += std::chrono::duration_cast<Platform::Ticks>(KeptFor + std::chrono::seconds(1)).count();
  queue.AddActivation(app, later, &dropped);
  EXPECT_EQ(dropped, KeptPerApplication - 1);
  kept = queue.Activations(app);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].tag, "later");
  EXPECT_EQ(queue.Activations("Other").size(), 1u);
}

TEST(DeliveryLedger, EachActivationIsTakenByExactlyOneCaller) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  // Fewer than are kept untaken, so that none is dropped however late the takers come.
  constexpr int Added = static_cast<int>(KeptPerApplication) - 6;
  constexpr int Takers = 4;
  std::vector<std::vector<ActivationRecord>> taken(Takers);
  { SqliteToastStore(file).Limits(ToastLimits{}); }
  // Counts the takers and the adder, so all start together and taking overlaps adding.
  std::latch start(Takers + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < Takers; ++i) {
    threads.emplace_back([&, i] {
      ActivationQueue store(file);
      start.arrive_and_wait();
      for (int round = 0; round < 200; ++round) {
        // Takers may finish their 200 rounds before the adder does; what they leave is collected
        // afterwards.
        for (auto& record : store.TakeActivations(app)) taken[i].push_back(std::move(record));
      }
    });
  }
  {
    ActivationQueue adder(file);
    start.arrive_and_wait();
    for (int n = 0; n < Added; ++n) adder.AddActivation(app, Click(std::to_string(n), ""));
  }
  for (auto& thread : threads) thread.join();
  // Takes whatever the threads missed, so all Added records can be accounted for.
  std::vector<ActivationRecord> rest = ActivationQueue(file).TakeActivations(app);
  std::vector<std::string> tags;
  for (const auto& records : taken) {
    for (const auto& record : records) tags.push_back(record.tag);
  }
  for (const auto& record : rest) tags.push_back(record.tag);
  // Compared as numbers, since a string sort would put "10" before "2".
  std::sort(tags.begin(), tags.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  // The exact count with each tag in place rules out both an activation taken twice and one lost.
  ASSERT_EQ(tags.size(), static_cast<std::size_t>(Added));
  for (int n = 0; n < Added; ++n) EXPECT_EQ(tags[static_cast<std::size_t>(n)], std::to_string(n));
}

}  // namespace
