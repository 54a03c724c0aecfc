/*
 * Checks the notifier against each store kind. It covers adding to and removing from the schedule,
 * delivery into history once the fixture clock reaches a toast's delivery time, quota refusals,
 * data updates, per-application settings, null arguments and concurrent use. A read of the
 * schedule or history delivers due toasts first, so AdvanceTo followed by ScheduledTags or
 * HistoryTags shows delivery. Listed toasts are snapshots, and a removal finds its stored entry
 * through the object added or listed, not by equal contents.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "support/toast_platform_fixture.h"

namespace {

using namespace Windows::UI::Notifications;
using namespace Lnp::Storage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Testing::Iso;
using ::testing::Pair;
using Testing::Shown;
using Testing::Utc;
using Testing::Waiting;
using Testing::Xml;

using Texts = std::vector<std::string>;

// The error code expected from both refusals, a past delivery time and a full schedule, converted
// to a signed 32-bit value to compare with Code().
constexpr std::int32_t quotaCode = static_cast<std::int32_t>(0x80070718u);

// Formats each toast's delivery time with Iso, in list order.
std::vector<std::string> DeliveryTimes(const std::vector<std::shared_ptr<ScheduledToastNotification>>& toasts) {
  std::vector<std::string> times;
  for (const auto& toast : toasts) {
    times.push_back(Iso(toast->DeliveryTime()));
  }
  return times;
}

using ToastNotifierTest = Testing::ToastPlatformStoreTest;

INSTANTIATE_TEST_SUITE_P(Stores, ToastNotifierTest, Testing::StoreKinds(), Testing::StoreKindTestName);

// At 09:30, "a" and "b" tie at 09:10 and leave in the order added, and "c" is due exactly then.
// "d", due at 10:00, stays scheduled.
TEST_P(ToastNotifierTest, ReadingDeliversDueToastsInDeliveryTimeOrderTiesInOrderAdded) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  notifier.AddToSchedule(Waiting("c", "2024-03-01T09:30"));
  notifier.AddToSchedule(Waiting("a", "2024-03-01T09:10"));
  notifier.AddToSchedule(Waiting("b", "2024-03-01T09:10"));
  notifier.AddToSchedule(Waiting("d", "2024-03-01T10:00"));
  // The clock has not moved, so nothing is due and nothing has been delivered.
  EXPECT_EQ(HistoryTags(), Texts{});

  AdvanceTo("2024-03-01T09:30");
  // Reading the schedule alone is enough to deliver; the history shows what it moved.
  EXPECT_EQ(ScheduledTags(), Texts{"d"});
  EXPECT_EQ(HistoryTags(), (Texts{"a", "b", "c"}));
}

// One tick before the delivery time, the last of seven fractional digits, the toast is not yet
// due.
TEST_P(ToastNotifierTest, ToastIsDueAtItsDeliveryTimeNotATickEarlier) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  notifier.AddToSchedule(Waiting("x", "2024-03-01T09:10"));
  AdvanceTo("2024-03-01T09:09:59.9999999");
  EXPECT_EQ(HistoryTags(), Texts{});
  AdvanceTo("2024-03-01T09:10");
  EXPECT_EQ(HistoryTags(), Texts{"x"});
  EXPECT_EQ(ScheduledTags(), Texts{});
}

// The id and delivery time show in the schedule listing. After delivery, the history copy keeps
// the content text, tag, group, sequence number and values.
TEST_P(ToastNotifierTest, DeliveredToastKeepsContentTagGroupAndData) {
  auto toast = std::make_shared<ScheduledToastNotification>(Xml("<toast launch=\"5\"><text>five</text></toast>"),
                                                            Utc("2024-03-01T09:10"));
  toast->Tag("5");
  toast->Group("g");
  toast->Id("5#1");
  toast->Data(std::make_shared<NotificationData>(std::map<std::string, std::string>{{"progress.value", "0.25"}}, 3));
  ToastNotificationManager::CreateToastNotifier().AddToSchedule(toast);

  const auto listed = ToastNotificationManager::CreateToastNotifier().GetScheduledToastNotifications();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->Id(), "5#1");
  // A whole-minute time is listed with its seconds written out.
  EXPECT_EQ(Iso(listed[0]->DeliveryTime()), "2024-03-01T09:10:00");

  AdvanceTo("2024-03-01T09:10");
  const auto history = ToastNotificationManager::History().GetHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]->Content().GetXml(), "<toast launch=\"5\"><text>five</text></toast>");
  EXPECT_EQ(history[0]->Tag(), "5");
  EXPECT_EQ(history[0]->Group(), "g");
  ASSERT_NE(history[0]->Data(), nullptr);
  EXPECT_EQ(history[0]->Data()->SequenceNumber(), 3u);
  EXPECT_THAT(history[0]->Data()->Values(), ElementsAre(Pair("progress.value", "0.25")));
}

TEST_P(ToastNotifierTest, ScheduleListIsASnapshot) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  const auto added = Waiting("a", "2024-03-01T09:10");
  notifier.AddToSchedule(added);
  notifier.AddToSchedule(Waiting("b", "2024-03-01T09:20"));
  const auto snapshot = notifier.GetScheduledToastNotifications();

  notifier.AddToSchedule(Waiting("c", "2024-03-01T09:30"));
  // A listed toast stands for its stored entry, so this removes "b" even though it is not the
  // object that was added.
  notifier.RemoveFromSchedule(snapshot[1]);
  AdvanceTo("2024-03-01T09:15");
  // After the add, the removal and the delivery of "a", the snapshot still shows "a" and "b" with
  // their times.
  EXPECT_EQ(Testing::Tags(snapshot), (Texts{"a", "b"}));
  EXPECT_EQ(DeliveryTimes(snapshot), (Texts{"2024-03-01T09:10:00", "2024-03-01T09:20:00"}));

  // Neither a listed toast nor the one added carries changes back into the schedule.
  const auto later = notifier.GetScheduledToastNotifications();
  // later[0] is "c"; renaming the listed copy leaves the stored tag as it was.
  later[0]->Tag("changed");
  EXPECT_EQ(ScheduledTags(), Texts{"c"});
  // Reloading the added object's content after it was stored does not change the delivered text.
  added->Content().LoadXml("<toast><text>changed</text></toast>");
  EXPECT_EQ(HistoryTags(), Texts{"a"});
  EXPECT_EQ(ToastNotificationManager::History().GetHistory()[0]->Content().GetXml(), "<toast><text>a</text></toast>");
}

// Only the object added, or one listed from this notifier, finds its entry. An equal toast never
// added, and a toast listed by another application on the same store, remove nothing.
TEST_P(ToastNotifierTest, RemoveFromScheduleRemovesExactlyTheEntryTheToastStandsFor) {
  using Toast = std::shared_ptr<ScheduledToastNotification>;
  // Two toasts alike but for their delivery times; the case picks the object to remove.
  const struct {
    const char* name;
    std::function<Toast(const ToastNotifier&, const Toast& first, const Toast& second)> pick;
    Texts remaining;
  } cases[] = {
      {"the object added first", [](auto&, auto& first, auto&) { return first; }, {"2024-03-01T09:20:00"}},
      {"the second as listed",
       [](auto& notifier, auto&, auto&) { return notifier.GetScheduledToastNotifications()[1]; },
       {"2024-03-01T09:10:00"}},
      {"an equal toast never added",
       [](auto&, auto&, auto&) { return Waiting("5", "2024-03-01T09:10"); },
       {"2024-03-01T09:10:00", "2024-03-01T09:20:00"}},
      {"the first as listed by another application",
       [](auto&, auto&, auto&) {
         // A second notifier on the same store under another application id.
         const ToastNotifier other(CurrentToastStore(), "Other.App");
         other.AddToSchedule(Waiting("5", "2024-03-01T09:10"));
         return other.GetScheduledToastNotifications()[0];
       },
       {"2024-03-01T09:10:00", "2024-03-01T09:20:00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CurrentToastStore(NewStore());
    const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
    const Toast first = Waiting("5", "2024-03-01T09:10");
    const Toast second = Waiting("5", "2024-03-01T09:20");
    notifier.AddToSchedule(first);
    notifier.AddToSchedule(second);
    const Toast chosen = c.pick(notifier, first, second);
    notifier.RemoveFromSchedule(chosen);
    notifier.RemoveFromSchedule(chosen);  // the second time there is nothing left to remove
    EXPECT_EQ(DeliveryTimes(notifier.GetScheduledToastNotifications()), c.remaining);
  }
}

TEST_P(ToastNotifierTest, RemovingADeliveredToastLeavesTheHistoryAlone) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  const auto toast = Waiting("5", "2024-03-01T09:10");
  notifier.AddToSchedule(toast);
  AdvanceTo("2024-03-01T09:10");
  notifier.RemoveFromSchedule(toast);
  EXPECT_EQ(HistoryTags(), Texts{"5"});
}

// A toast due one tick before now is refused with the quota code and a message, and nothing lands
// in the schedule or history.
TEST_P(ToastNotifierTest, DeliveryTimeBeforeNowIsRefusedAndNothingIsAdded) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  try {
    notifier.AddToSchedule(Waiting("late", "2024-03-01T08:59:59.9999999"));
    FAIL() << "a toast due before now was accepted";
  } catch (const Platform::PlatformError& error) {
    EXPECT_EQ(error.Code(), quotaCode);
    EXPECT_THAT(error.what(), HasSubstr("delivery time has passed"));
  }
  EXPECT_EQ(ScheduledTags(), Texts{});
  EXPECT_EQ(HistoryTags(), Texts{});

  // A toast due right now is accepted and delivered by the next read.
  notifier.AddToSchedule(Waiting("now", "2024-03-01T09:00"));
  // It is due at once, so the read behind HistoryTags delivers it.
  EXPECT_EQ(HistoryTags(), Texts{"now"});
}

// With room for three, a fourth is refused with the quota code, and removing the refused object
// finds no entry. Delivering "1" at 09:10 frees a place, and the same object is then accepted.
TEST_P(ToastNotifierTest, FullScheduleRefusesAnotherToastUntilOneIsDelivered) {
  // store is the fixture's store, so these limits govern every notifier created on it.
  store->Limits(ToastLimits{.maxScheduled = 3, .maxHistory = 20});
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  notifier.AddToSchedule(Waiting("1", "2024-03-01T09:10"));
  notifier.AddToSchedule(Waiting("2", "2024-03-01T09:20"));
  notifier.AddToSchedule(Waiting("3", "2024-03-01T09:30"));
  const auto fourth = Waiting("4", "2024-03-01T09:40");
  try {
    notifier.AddToSchedule(fourth);
    FAIL() << "a fourth toast went into a schedule of three";
  } catch (const Platform::PlatformError& error) {
    EXPECT_EQ(error.Code(), quotaCode);
  }
  EXPECT_EQ(ScheduledTags(), (Texts{"1", "2", "3"}));
  notifier.RemoveFromSchedule(fourth);  // never added, so it takes no other toast with it
  EXPECT_EQ(ScheduledTags(), (Texts{"1", "2", "3"}));

  AdvanceTo("2024-03-01T09:10");
  notifier.AddToSchedule(fourth);
  EXPECT_EQ(ScheduledTags(), (Texts{"2", "3", "4"}));
}

// Update with tag "5" and no group reaches only the shown "5", merging the sent value into those
// it had. "5/g", "6" and the scheduled "5" keep null data, because Update touches only delivered
// toasts of the matching tag and group.
TEST_P(ToastNotifierTest, UpdateBindsDataIntoShownToastsOfThatTagAndGroup) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  const auto five = Shown("5");
  five->Data(std::make_shared<NotificationData>(
      std::map<std::string, std::string>{{"progress.value", "0.1"}, {"progress.status", "Downloading"}}, 0));
  notifier.Show(five);
  notifier.Show(Shown("5", "g"));
  notifier.Show(Shown("6"));
  notifier.AddToSchedule(Waiting("5", "2024-03-01T10:00"));

  auto data = std::make_shared<NotificationData>();
  data->Values()["progress.value"] = "0.5";
  EXPECT_EQ(notifier.Update(data, "5"), NotificationUpdateResult::Succeeded);
  // A tag with no match returns NotificationNotFound rather than throwing. "6" exists, but in the
  // empty group, so "6" with "g" misses.
  EXPECT_EQ(notifier.Update(data, "7"), NotificationUpdateResult::NotificationNotFound);
  EXPECT_EQ(notifier.Update(data, "6", "g"), NotificationUpdateResult::NotificationNotFound);

  const auto history = ToastNotificationManager::History().GetHistory();
  ASSERT_EQ(Testing::Tags(history), (Texts{"5", "5/g", "6"}));
  // Values not sent keep what they had: only the changed ones need sending.
  EXPECT_THAT(history[0]->Data()->Values(),
              ElementsAre(Pair("progress.status", "Downloading"), Pair("progress.value", "0.5")));
  EXPECT_EQ(history[1]->Data(), nullptr);
  EXPECT_EQ(history[2]->Data(), nullptr);
  EXPECT_EQ(notifier.GetScheduledToastNotifications()[0]->Data(), nullptr);

  // A toast that had no data gets exactly the values sent.
  EXPECT_EQ(notifier.Update(data, "5", "g"), NotificationUpdateResult::Succeeded);
  EXPECT_THAT(ToastNotificationManager::History().GetHistory()[1]->Data()->Values(),
              ElementsAre(Pair("progress.value", "0.5")));
}

// A lone surrogate from the host crosses in kept in its three-byte form; it goes no further.
TEST_P(ToastNotifierTest, UpdateRefusesDataThatIsNotValidUtf8AndBindsNothing) {
  // A bad value and a bad key each throw ArgumentError, and the toast's data stays null, so
  // nothing of a refused update is bound.
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  notifier.Show(Shown("5"));
  for (const auto& values : {std::map<std::string, std::string>{{"progress.status", "a\xED\xA0\x80"}},
                             std::map<std::string, std::string>{{"\xC3(", "v"}}}) {
    const auto data = std::make_shared<NotificationData>(values, 1);
    EXPECT_THROW(notifier.Update(data, "5"), Platform::ArgumentError);
  }
  EXPECT_EQ(ToastNotificationManager::History().GetHistory()[0]->Data(), nullptr);
}

// Update delivers due toasts before it searches, so the toast due at 09:10 is found in history.
TEST_P(ToastNotifierTest, UpdateReachesAToastThatBecameDueJustBefore) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  notifier.AddToSchedule(Waiting("5", "2024-03-01T09:10"));
  AdvanceTo("2024-03-01T09:10");
  const auto data = std::make_shared<NotificationData>(std::map<std::string, std::string>{{"k", "v"}}, 1);
  EXPECT_EQ(notifier.Update(data, "5"), NotificationUpdateResult::Succeeded);
  EXPECT_THAT(ToastNotificationManager::History().GetHistory()[0]->Data()->Values(), ElementsAre(Pair("k", "v")));
}

// Another application's setting does not carry over. CreateToastNotifier reads the setting stored
// under DefaultApplicationId, and with none stored it reads Enabled.
TEST_P(ToastNotifierTest, SettingIsTheApplicationsOwn) {
  store->Setting("Other.App", NotificationSetting::DisabledByGroupPolicy);
  EXPECT_EQ(ToastNotificationManager::CreateToastNotifier().Setting(), NotificationSetting::Enabled);
  store->Setting(DefaultApplicationId, NotificationSetting::DisabledForUser);
  EXPECT_EQ(ToastNotificationManager::CreateToastNotifier().Setting(), NotificationSetting::DisabledForUser);
}

// Every entry point, the constructor included, refuses a null with ArgumentError.
TEST_P(ToastNotifierTest, NullArgumentsAreRefused) {
  const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
  EXPECT_THROW(notifier.AddToSchedule(nullptr), Platform::ArgumentError);
  EXPECT_THROW(notifier.RemoveFromSchedule(nullptr), Platform::ArgumentError);
  EXPECT_THROW(notifier.Update(nullptr, "5"), Platform::ArgumentError);
  EXPECT_THROW(notifier.Show(nullptr), Platform::ArgumentError);
  EXPECT_THROW(ToastNotifier(nullptr, "App"), Platform::ArgumentError);
}

// Eight writers each add 100 toasts due at 10:00, remove each odd-numbered one right after adding
// it, and show a toast at i = 0, 25, 50 and 75. A reader keeps listing all the while. No toast is
// due before the clock moves, so the schedule should end at 8 × 50 = 400 and the history at its
// cap of 20 out of the 32 shown.
TEST_P(ToastNotifierTest, ConcurrentAddsRemovesAndReadsLeaveConsistentCounts) {
  constexpr int threads = 8;
  constexpr int perThread = 100;
  std::atomic<bool> adding{true};
  std::atomic<bool> sawTooMany{false};
  // A reader walks schedule and history the whole time, delivering and snapshotting alongside.
  std::thread reader([&] {
    const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
    while (adding) {
      // A count above the total added, or a history above its cap of 20, marks a broken count.
      if (notifier.GetScheduledToastNotifications().size() > static_cast<std::size_t>(threads * perThread) ||
          ToastNotificationManager::History().GetHistory().size() > 20) {
        sawTooMany = true;
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      const ToastNotifier notifier = ToastNotificationManager::CreateToastNotifier();
      for (int i = 0; i < perThread; ++i) {
        const auto toast = Waiting(std::to_string(t) + "-" + std::to_string(i), "2024-03-01T10:00");
        notifier.AddToSchedule(toast);
        // Removing right after adding leaves each thread's even-numbered toasts, so for thread t,
        // t-98 stays and t-99 is gone.
        if (i % 2 == 1) {
          notifier.RemoveFromSchedule(toast);
        }
        if (i % 25 == 0) {
          notifier.Show(Shown(std::to_string(t)));
        }
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  // Cleared only after every writer has joined, so the reader stops after the writers are done.
  adding = false;
  reader.join();

  EXPECT_FALSE(sawTooMany);
  const auto scheduled = ScheduledTags();
  EXPECT_EQ(scheduled.size(), static_cast<std::size_t>(threads * perThread / 2));
  for (int t = 0; t < threads; ++t) {
    const std::string kept = std::to_string(t) + "-" + std::to_string(perThread - 2);
    const std::string removed = std::to_string(t) + "-" + std::to_string(perThread - 1);
    EXPECT_EQ(std::count(scheduled.begin(), scheduled.end(), kept), 1) << kept;
    EXPECT_EQ(std::count(scheduled.begin(), scheduled.end(), removed), 0) << removed;
  }
  EXPECT_EQ(HistoryTags().size(), 20u);  // 8 threads showed 4 toasts each

  // Delivering all 400 at once leaves the history at its 20 and the schedule empty.
  AdvanceTo("2024-03-01T10:00");
  EXPECT_THAT(ScheduledTags(), IsEmpty());
  EXPECT_EQ(HistoryTags().size(), 20u);
}

}  // namespace
