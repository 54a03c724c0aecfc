/*
 * Tests the process-wide toast configuration: the current toast store, the current application id
 * and the clock that drives delivery. Notifiers from ToastNotificationManager::CreateToastNotifier
 * bind to the store and application id that are current when they are created, so later changes
 * reach only notifiers created afterwards. Setters refuse bad input with Platform::ArgumentError
 * and keep the previous value. Each test starts from the fixture's store and the default id
 * LocalNotificationProxy.App.
 */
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

// Both notifiers are made before the store is swapped, so each keeps the store that was current at
// its creation and its own application id.
TEST_F(ToastPlatformConfigurationTest, NotifierKeepsTheStoreAndApplicationItWasObtainedFor) {
  const ToastNotifier defaultApp = ToastNotificationManager::CreateToastNotifier();
  CurrentApplicationId("Other.App");
  const ToastNotifier otherApp = ToastNotificationManager::CreateToastNotifier();
  EXPECT_EQ(defaultApp.ApplicationId(), "LocalNotificationProxy.App");
  EXPECT_EQ(otherApp.ApplicationId(), "Other.App");

  defaultApp.AddToSchedule(Waiting("mine", "2024-03-01T09:10"));
  otherApp.AddToSchedule(Waiting("theirs", "2024-03-01T09:10"));
  CurrentToastStore(std::make_shared<InMemoryToastStore>());
  // The store swap above did not reach existing notifiers: each still finds only its own toast in
  // the old store.
  EXPECT_EQ(Testing::Tags(defaultApp.GetScheduledToastNotifications()), Texts{"mine"});
  EXPECT_EQ(Testing::Tags(otherApp.GetScheduledToastNotifications()), Texts{"theirs"});
  EXPECT_EQ(ScheduledTags(), Texts{});  // the new store, for Other.App
}

// A refused setter must not half-apply: afterwards the fixture's store and the default id are
// still current.
TEST_F(ToastPlatformConfigurationTest, RefusesANullStoreAndAnEmptyApplicationId) {
  EXPECT_THROW(CurrentToastStore(nullptr), Platform::ArgumentError);
  EXPECT_THROW(CurrentApplicationId(""), Platform::ArgumentError);
  EXPECT_EQ(CurrentToastStore(), store);
  EXPECT_EQ(CurrentApplicationId(), "LocalNotificationProxy.App");
}

// Accepted ids are dot-separated segments such as tea-app or Tea_Timer. Refusals cover an empty
// segment, a segment starting with a digit, characters such as ' ', '@', NUL or non-ASCII bytes,
// and more than 255 bytes. The 255-byte case is 1 + 252 + 2 bytes; the same 'a' with 255 'b' and
// no dot gives 256 bytes and is refused.
TEST_F(ToastPlatformConfigurationTest, AnApplicationIdIsADesktopFileIdAndNothingElseIsTaken) {
  using namespace std::string_literals;
  const struct {
    std::string id;
    std::string refusal;  // part of the message; empty when the id is taken
  } cases[] = {
      {std::string(DefaultApplicationId), ""},
      {"tea-app", ""},  // one segment
      {"org.example.Tea_Timer", ""},
      {"lnp.node.test.p4242", ""},
      {"a"s + std::string(252, 'b') + ".c", ""},  // 255 bytes
      {"a\0b"s, "the byte 0 at 1"},
      {"a"s + std::string(255, 'b'), "256 bytes"},
      {std::string(1 << 20, 'a'), "1048576 bytes"},
      {"org..app", "an empty segment"},
      {".app", "an empty segment"},
      {"app.", "an empty segment"},
      {"org.1app", "a segment starts with a digit"},
      {"1app", "a segment starts with a digit"},
      {"my app", "holds ' '"},
      {"@scope/app", "holds '@'"},
      {"caf\xc3\xa9", "the byte 195 at 3"},
  };
  for (const auto& c : cases) {
    // Only the first 40 bytes go into the trace, so the 1048576-byte id does not flood the failure
    // output.
    SCOPED_TRACE(c.id.substr(0, 40));
    // Reset first, so that every refusal can be checked against a known previous value at the end
    // of the iteration.
    CurrentApplicationId("Before.App");
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(CurrentApplicationId(c.id));
      EXPECT_EQ(CurrentApplicationId(), c.id);
      continue;
    }
    try {
      CurrentApplicationId(c.id);
      ADD_FAILURE() << "taken";
    } catch (const Platform::ArgumentError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.refusal), std::string::npos) << message;
      // Even for the 1 MiB id the message stays under 400 bytes, so the error quotes at most part
      // of the id.
      EXPECT_LT(message.size(), 400u) << "the id is not repeated whole";
    }
    // Reached after both the refusal and a wrong acceptance, so an id that was wrongly taken also
    // fails here.
    EXPECT_EQ(CurrentApplicationId(), "Before.App");
  }
}

// With DeliveryClock set to null, delivery reads the device clock, so moving the manual device
// clock to the due time is enough for the toast to reach the history.
TEST_F(ToastPlatformConfigurationTest, WithoutAClockOfItsOwnDeliveryFollowsTheDeviceClock) {
  const auto device = std::make_shared<Platform::ManualClock>(Testing::Utc("2024-03-01T09:00"));
  // The device clock is global, so the previous one is kept and put back before the check below.
  const auto previousDevice = Platform::DeviceClock();
  Platform::DeviceClock(device);
  DeliveryClock(nullptr);
  ToastNotificationManager::CreateToastNotifier().AddToSchedule(Waiting("5", "2024-03-01T09:10"));
  device->Set(Testing::Utc("2024-03-01T09:10"));
  // The history is read while the manual clock is still installed at 09:10; after the restore the
  // device clock no longer stands there.
  const Texts history = HistoryTags();
  Platform::DeviceClock(previousDevice);
  EXPECT_EQ(history, Texts{"5"});
}

}  // namespace
