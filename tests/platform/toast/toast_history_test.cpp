/*
 * Checks history removal, clearing, the cap on kept toasts and list snapshots, once for each store
 * kind. Shown builds a toast that is shown at once, and Waiting builds one scheduled for a
 * delivery time. AdvanceTo moves the clock, and the next read delivers whatever has come due.
 * HistoryTags lists the history in the order shown, writing a grouped toast as tag/group.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/toast_platform_fixture.h"

namespace {

using namespace Windows::UI::Notifications;
using namespace Lnp::Storage;
using Testing::Shown;
using Testing::Waiting;

using Texts = std::vector<std::string>;
using ToastNotificationHistoryTest = Testing::ToastPlatformStoreTest;

// Runs every test below once for each store kind that Testing::StoreKinds yields, named through
// StoreKindTestName.
INSTANTIATE_TEST_SUITE_P(Stores, ToastNotificationHistoryTest, Testing::StoreKinds(), Testing::StoreKindTestName);

// A tag alone matches only toasts with an empty group, so "5/g" survives. "005" misses "5" because
// tags compare as exact strings, and no toast has an empty tag. Survivors keep their order.
TEST_P(ToastNotificationHistoryTest, RemoveTakesTheToastsOfThatTagAndGroupOnly) {
  const struct {
    const char* name;
    std::function<void(const ToastNotificationHistory&)> remove;
    Texts remaining;
  } cases[] = {
      {"tag alone means the empty group", [](auto& h) { h.Remove("5"); }, {"5/g", "6", "05"}},
      {"tag and group", [](auto& h) { h.Remove("5", "g"); }, {"5", "5", "6", "05"}},
      {"group of another tag", [](auto& h) { h.Remove("6", "g"); }, {"5", "5/g", "5", "6", "05"}},
      {"tags compare exactly", [](auto& h) { h.Remove("005"); }, {"5", "5/g", "5", "6", "05"}},
      {"empty tag", [](auto& h) { h.Remove(""); }, {"5", "5/g", "5", "6", "05"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store for each case, so no case sees another's removals.
    CurrentToastStore(NewStore());
    const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
    for (const auto& toast : {Shown("5"), Shown("5", "g"), Shown("5"), Shown("6"), Shown("05")}) {
      notifier.Show(toast);
    }
    c.remove(ToastNotificationManager::History());
    EXPECT_EQ(HistoryTags(), c.remaining);
  }
}

TEST_P(ToastNotificationHistoryTest, ClearEmptiesTheHistoryIncludingDueToastsButNotTheSchedule) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  notifier.Show(Shown("1"));
  notifier.AddToSchedule(Waiting("2", "2024-03-01T09:10"));
  notifier.AddToSchedule(Waiting("3", "2024-03-01T09:20"));
  // This delivers "2" into history before Clear, so Clear takes it; "3" is not yet due and stays
  // scheduled.
  AdvanceTo("2024-03-01T09:10");
  ToastNotificationManager::History().Clear();
  EXPECT_EQ(HistoryTags(), Texts{});
  EXPECT_EQ(ScheduledTags(), Texts{"3"});
}

TEST_P(ToastNotificationHistoryTest, KeepsTheTwentyNewestToasts) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  notifier.Show(Shown("first"));
  // Twenty-four delivered in one go push out the first and the four oldest of their own.
  for (int i = 0; i < 24; ++i) {
    notifier.AddToSchedule(Waiting(std::to_string(i), "2024-03-01T09:10"));
  }
  AdvanceTo("2024-03-01T09:10");
  Texts expected;
  // The newest twenty are 4 through 23, in delivery order.
  for (int i = 4; i < 24; ++i) {
    expected.push_back(std::to_string(i));
  }
  EXPECT_EQ(HistoryTags(), expected);

  // With twenty already kept, one more pushes out the oldest, "4".
  notifier.Show(Shown("last"));
  expected.erase(expected.begin());
  expected.push_back("last");
  EXPECT_EQ(HistoryTags(), expected);
}

TEST_P(ToastNotificationHistoryTest, HistoryListIsASnapshot) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  notifier.Show(Shown("1"));
  // GetHistory returns a snapshot: the show and the remove after it leave it unchanged.
  const auto snapshot = ToastNotificationManager::History().GetHistory();
  notifier.Show(Shown("2"));
  ToastNotificationManager::History().Remove("1");
  EXPECT_EQ(Testing::Tags(snapshot), Texts{"1"});
  EXPECT_EQ(HistoryTags(), Texts{"2"});
}

}  // namespace
