#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "support/toast_platform_fixture.h"

namespace {

using namespace Windows::UI::Notifications;
using namespace Lnp::Storage;
using Testing::Waiting;

using Texts = std::vector<std::string>;
using ToastPlatformConfigurationTest = Testing::ToastPlatformTest;

TEST_F(ToastPlatformConfigurationTest, NotifierKeepsTheStoreAndApplicationItWasObtainedFor) {
  const ToastNotifier defaultApp = ToastNotificationManager::CreateToastNotifier();
  CurrentApplicationId("Other.App");
  const ToastNotifier otherApp = ToastNotificationManager::CreateToastNotifier();
  EXPECT_EQ(defaultApp.ApplicationId(), "LocalNotificationProxy.App");
  EXPECT_EQ(otherApp.ApplicationId(), "Other.App");

  defaultApp.AddToSchedule(Waiting("mine", "2024-03-01T09:10"));
  otherApp.AddToSchedule(Waiting("theirs", "2024-03-01T09:10"));
  CurrentToastStore(std::make_shared<InMemoryToastStore>());
  EXPECT_EQ(Testing::Tags(defaultApp.GetScheduledToastNotifications()), Texts{"mine"});
  EXPECT_EQ(Testing::Tags(otherApp.GetScheduledToastNotifications()), Texts{"theirs"});
  EXPECT_EQ(ScheduledTags(), Texts{});  // the new store, for Other.App
}

TEST_F(ToastPlatformConfigurationTest, RefusesANullStoreAndAnEmptyApplicationId) {
  EXPECT_THROW(CurrentToastStore(nullptr), Platform::ArgumentError);
  EXPECT_THROW(CurrentApplicationId(""), Platform::ArgumentError);
  EXPECT_EQ(CurrentToastStore(), store);
  EXPECT_EQ(CurrentApplicationId(), "LocalNotificationProxy.App");
}

TEST_F(ToastPlatformConfigurationTest, WithoutAClockOfItsOwnDeliveryFollowsTheDeviceClock) {
  const auto device = std::make_shared<Platform::ManualClock>(Testing::Utc("2024-03-01T09:00"));
  const auto previousDevice = Platform::DeviceClock();
  Platform::DeviceClock(device);
  DeliveryClock(nullptr);
  ToastNotificationManager::CreateToastNotifier().AddToSchedule(Waiting("5", "2024-03-01T09:10"));
  device->Set(Testing::Utc("2024-03-01T09:10"));
  const Texts history = HistoryTags();
  Platform::DeviceClock(previousDevice);
  EXPECT_EQ(history, Texts{"5"});
}

}  // namespace
