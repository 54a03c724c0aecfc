/*
 * Tests LocalNotificationProxy directly against the notification store fixture, which seeds
 * scheduled and shown toasts by tag, sets the device's local time and the application's toast
 * setting, and lists the stored tags. Each test fills the store, builds a Proxy and checks the
 * proxy's result. The tests cover listings in schedule-then-history order, Type and notification
 * lookups by id, permission per setting, failure on absent arrays, and one record's path from
 * schedule through trigger to cancel and clear. A toast in group "g" is left out of whole listings
 * but is still found when asked for by id.
 */
#include "surface/local_notification_proxy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options/toast/every.h"
#include "store/notification_store_fixture.h"

namespace {

using Proxy = LocalNotificationProxy::LocalNotificationProxy;
using Testing::Failure;
using Testing::Record;
namespace Toast = Testing::Toast;
namespace Toasts = Testing::Toasts;
using Ids = std::vector<std::int32_t>;
using Texts = std::vector<std::string>;

using LocalNotificationProxyTest = Testing::NotificationStoreTest;

// The Id of each record, in order.
Ids IdsOf(const Proxy::OptionsArray& records) {
  Ids ids;
  // Records come back as shared objects, so the Id of each is read in array order.
  for (const auto& record : records) ids.push_back(record->Id());
  return ids;
}

TEST_F(LocalNotificationProxyTest, ListingOperationsGiveArraysInScheduleThenHistoryOrder) {
  // The schedule holds tags 3, 5 in group g and 4; the history holds 7 then 3. The listings
  // expected below follow this store order.
  PutScheduled("3", "s3");
  PutScheduled("5", "s5 phantom", "g");
  PutScheduled("4", "s4");
  PutShown("7", "h7");
  PutShown("3", "h3");

  Proxy proxy;
  const struct {
    std::string operation;
    std::function<Texts()> call;
    Texts expected;
  } cases[] = {
      {"ScheduledNotifications", [&] { return Titles(proxy.ScheduledNotifications()); }, {"s3", "s4"}},
      {"TriggeredNotifications", [&] { return Titles(proxy.TriggeredNotifications()); }, {"h7", "h3"}},
      {"Notifications(absent)", [&] { return Titles(proxy.Notifications(std::nullopt)); }, {"s3", "s4", "h7", "h3"}},
      {"Notifications([])", [&] { return Titles(proxy.Notifications(Ids{})); }, {"s3", "s4", "h7", "h3"}},
      {"Notifications([3, 3, 99])",
       [&] {
         // Each requested id takes the first toast with that id, and the schedule is searched
         // first, so 3 twice gives s3 twice and never h3.
         return Titles(proxy.Notifications(Ids{3, 3, 99}));
       },
       {"s3", "s3"}},
      {"Notifications([99])", [&] { return Titles(proxy.Notifications(Ids{99})); }, {}},
      {"Notifications([5])", [&] { return Titles(proxy.Notifications(Ids{5})); }, {"s5 phantom"}},
      {"Cancel([99])", [&] { return Titles(proxy.Cancel(Ids{99})); }, {}},
      {"Clear([99])", [&] { return Titles(proxy.Clear(Ids{99})); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(c.call(), c.expected);
  }
  // Id 3 appears twice, once from the schedule and once from the history.
  EXPECT_EQ(proxy.Ids(), (Ids{3, 4, 7, 3}));
  EXPECT_EQ(proxy.ScheduledIds(), (Ids{3, 4}));
  EXPECT_EQ(proxy.TriggeredIds(), (Ids{7, 3}));
  // None of the listing calls above removed anything from the store.
  EXPECT_EQ(ScheduledTags(), (Texts{"3", "5/g", "4"})) << "nothing was cancelled";
  EXPECT_EQ(HistoryTags(), (Texts{"7", "3"})) << "nothing was cleared";
}

TEST_F(LocalNotificationProxyTest, EveryListingIsAnEmptyArrayWhenNothingMatches) {
  Proxy proxy;
  EXPECT_EQ(proxy.Ids(), Ids{});
  EXPECT_EQ(proxy.ScheduledIds(), Ids{});
  EXPECT_EQ(proxy.TriggeredIds(), Ids{});
  EXPECT_EQ(proxy.ScheduledNotifications().size(), 0u);
  EXPECT_EQ(proxy.TriggeredNotifications().size(), 0u);
  EXPECT_EQ(proxy.Notifications(std::nullopt).size(), 0u);
  EXPECT_EQ(proxy.Cancel(Ids{1}).size(), 0u);
  EXPECT_EQ(proxy.Clear(Ids{1}).size(), 0u);
  // With no toast at all, notification gives a null record.
  EXPECT_EQ(proxy.notification(1), nullptr);
}

TEST_F(LocalNotificationProxyTest, TypeIsTheLowerCaseWordOfWhereTheIdsFirstToastIs) {
  PutScheduled("3", "s3");
  // A negative id is matched through its tag "-4".
  PutScheduled("-4", "s-4");
  PutShown("3", "h3");
  PutShown("7", "h7");
  // The grouped toast still counts for Type, though the listings skip it.
  PutShown("8", "h8 phantom", "g");

  const struct {
    std::int32_t id;
    std::string word;
  } cases[] = {
      {3, "scheduled"}, {-4, "scheduled"}, {7, "triggered"}, {8, "triggered"}, {99, "unknown"},
  };
  Proxy proxy;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(proxy.Type(c.id), c.word);
  }
}

TEST_F(LocalNotificationProxyTest, NotificationGivesTheRecordOfTheFirstToastWithTheIdOrNothing) {
  // The history toast is put first, yet notification(3) finds s3, because the schedule is searched
  // before the history.
  PutShown("3", "h3");
  PutScheduled("3", "s3");
  Proxy proxy;
  ASSERT_NE(proxy.notification(3), nullptr);
  EXPECT_EQ(proxy.notification(3)->Title(), "s3");
  EXPECT_EQ(proxy.notification(99), nullptr);
}

TEST_F(LocalNotificationProxyTest, HasPermissionOnlyWhileTheApplicationsToastsAreEnabled) {
  const struct {
    Toasts::NotificationSetting setting;
    bool permitted;
  } cases[] = {
      {Toasts::NotificationSetting::Enabled, true},
      {Toasts::NotificationSetting::DisabledForApplication, false},
      {Toasts::NotificationSetting::DisabledForUser, false},
      {Toasts::NotificationSetting::DisabledByGroupPolicy, false},
      {Toasts::NotificationSetting::DisabledByManifest, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.setting));
    // Each case sets the default application's setting and asks a fresh Proxy; only Enabled grants
    // permission.
    store->Setting(Lnp::Storage::DefaultApplicationId, c.setting);
    EXPECT_EQ(Proxy().HasPermission(), c.permitted);
  }
}

TEST_F(LocalNotificationProxyTest, AbsentArrayFailsEveryOperationButNotifications) {
  const struct {
    std::string operation;
    std::function<void()> call;
    std::string failure;
  } cases[] = {
      {"Schedule", [] { Proxy().Schedule(std::nullopt); }, "absent value"},
      {"Update", [] { Proxy().Update(std::nullopt); }, "absent value"},
      {"Cancel", [] { Proxy().Cancel(std::nullopt); }, "absent value"},
      {"Clear", [] { Proxy().Clear(std::nullopt); }, "absent value"},
      {"Notifications", [] { Proxy().Notifications(std::nullopt); }, "none"},
  };
  // Failure runs the call and yields its failure text; the four changing operations fail with
  // "absent value", while Notifications treats an absent array as all and expects "none".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(Failure(c.call), c.failure);
  }
}

TEST_F(LocalNotificationProxyTest, ScheduledNotificationMovesToTriggeredWhenDueAndIsCancelledAndClearedByItsId) {
  auto every = std::make_shared<Toast::Every>();
  every->Hour(8);
  every->Minute(0);
  auto record = Record(21, "stand-up");
  // Every day at 08:00 with Count 2 places two occurrences, so id 21 is listed twice in the
  // schedule.
  record->Trigger()->Every(every);
  record->Trigger()->Count(2);
  auto bar = std::make_shared<Toast::ProgressBar>();
  bar->Enabled(true);
  record->ProgressBar(bar);

  Proxy proxy;
  proxy.Schedule(std::vector{record});
  EXPECT_EQ(proxy.ScheduledIds(), (Ids{21, 21}));
  EXPECT_EQ(proxy.Type(21), "scheduled");

  // Setting the local clock to 08:00 makes the first occurrence due; it moves to the history and
  // one occurrence stays waiting.
  device.SetLocal("2024-03-14T08:00");
  EXPECT_EQ(proxy.ScheduledIds(), Ids{21});
  EXPECT_EQ(proxy.TriggeredIds(), Ids{21});

  // Progress reaches the shown toast.
  bar->Value(0.5);
  bar->Status("half");
  // Updating with the same record writes the bar's value and status into the shown toast's data as
  // "progress.value" and "progress.status".
  proxy.Update(std::vector{record});
  const auto shown = Toasts::ToastNotificationManager::History().GetHistory();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_NE(shown[0]->Data(), nullptr);
  EXPECT_EQ(shown[0]->Data()->Values().at("progress.value"), "0.5");
  EXPECT_EQ(shown[0]->Data()->Values().at("progress.status"), "half");

  // Cancel takes the waiting occurrence; the shown one stays until cleared.
  EXPECT_EQ(IdsOf(proxy.Cancel(Ids{21})), Ids{21});
  // The shown occurrence remains, so Type now answers "triggered" until Clear removes it.
  EXPECT_EQ(proxy.Type(21), "triggered");
  EXPECT_EQ(IdsOf(proxy.Clear(Ids{21})), Ids{21});
  EXPECT_EQ(proxy.Type(21), "unknown");
}

TEST_F(LocalNotificationProxyTest, ClearAllKeepsTheScheduleCancelAllEmptiesBoth) {
  PutScheduled("1", "s1");
  PutShown("2", "h2");
  Proxy proxy;
  // ClearAll leaves scheduled toast 1. After the shown toast is put back, CancelAll leaves neither
  // ids nor history tags.
  proxy.ClearAll();
  EXPECT_EQ(proxy.Ids(), Ids{1});
  PutShown("2", "h2");
  proxy.CancelAll();
  EXPECT_EQ(proxy.Ids(), Ids{});
  EXPECT_EQ(HistoryTags(), Texts{});
}

}  // namespace
