// The component's rehearsals through its plain-C platform calls: while one lasts the component
// schedules into a store of its own at a clock that stands still, and afterwards the real store
// is in force again, untouched; misuse fails with a code and message like any other call.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projection/component.h"
#include "projection/local_notification_proxy.h"
#include "projection/records.h"
#include "projection/rehearsal.h"
#include "surface/component/lnp_platform.h"

namespace {

using Projection::Component;
using Projection::ComponentError;
using Projection::PlatformRehearsal;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace Notification = Projection::LocalNotificationProxy::LocalNotification;
using Proxy = Projection::LocalNotificationProxy::LocalNotificationProxy;

constexpr std::int64_t TicksPerMs = 10'000;
// 2030-01-01T00:00:00Z.
constexpr std::int64_t RehearsalMs = 1'893'456'000'000;

class Rehearsal : public ::testing::Test {
 protected:
  Rehearsal() {
    ::setenv("LNP_TOAST_STORE", "memory", 1);
    Proxy(component).CancelAll();
  }
  ~Rehearsal() override { Proxy(component).CancelAll(); }

  // Schedules one toast of id at atMs.
  void Schedule(std::int32_t id, std::int64_t atMs) const {
    const Notification::Options record(component);
    record.Id(id);
    record.Title("Tea");
    const Projection::LocalNotificationProxy::LocalNotification::Toast::Trigger trigger(component);
    trigger.At(atMs);
    record.Trigger(trigger);
    Proxy(component).Schedule(std::vector<Notification::Options>{record});
  }

  Component component{LNP_COMPONENT_PATH};
};

TEST_F(Rehearsal, SchedulesIntoItsOwnStoreAndLeavesTheRealOneAsItWas) {
  // Far ahead of the real clock, so the real toast stays waiting whatever the date.
  Schedule(7, RehearsalMs + 3'600'000);
  {
    const PlatformRehearsal rehearsal(component, RehearsalMs * TicksPerMs, PlatformRehearsal::Contents::Kept);
    EXPECT_TRUE(Proxy(component).ScheduledIds().empty());
    Schedule(1, RehearsalMs + 60'000);
    const auto first = rehearsal.Take();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].tag, "1");
    EXPECT_EQ(first[0].deliveryTicks, (RehearsalMs + 60'000) * TicksPerMs);
    // Only what was added since the last take; the clock stands still, so nothing falls due.
    Schedule(2, RehearsalMs + 120'000);
    const auto second = rehearsal.Take();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].tag, "2");
    EXPECT_LT(first[0].key, second[0].key);
    EXPECT_TRUE(rehearsal.Take().empty());
    const auto waiting = rehearsal.Scheduled();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(Notification::Options::Parse(component, waiting[1].content).Id(), 2);
    EXPECT_THAT(Proxy(component).ScheduledIds(), ElementsAre(1, 2));
  }
  EXPECT_THAT(Proxy(component).ScheduledIds(), ElementsAre(7));
  EXPECT_TRUE(Proxy(component).TriggeredIds().empty());
}

TEST_F(Rehearsal, DroppedContentsComeBackEmpty) {
  const PlatformRehearsal rehearsal(component, RehearsalMs * TicksPerMs, PlatformRehearsal::Contents::Dropped);
  Schedule(3, RehearsalMs + 60'000);
  const auto added = rehearsal.Take();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].content, "");
  EXPECT_EQ(added[0].group, "");
}

TEST_F(Rehearsal, MisuseFailsWithTheComponentsCodeAndClearsTheResults) {
  const auto take = reinterpret_cast<int32_t (*)(uint32_t*, LnpRehearsedToast**) noexcept>(
      component.Function("LnpTakeRehearsedToasts"));
  const auto end = reinterpret_cast<int32_t (*)() noexcept>(component.Function("LnpEndRehearsal"));
  const auto begin = reinterpret_cast<int32_t (*)(int64_t, uint32_t) noexcept>(component.Function("LnpBeginRehearsal"));
  std::uint32_t count = 5;
  LnpRehearsedToast dummy{};
  LnpRehearsedToast* toasts = &dummy;
  const int32_t outside = take(&count, &toasts);
  EXPECT_EQ(Projection::FailureText(outside), "0x8000000E (E_ILLEGAL_METHOD_CALL)");
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(toasts, nullptr);
  try {
    component.Check(outside);
    ADD_FAILURE() << "no failure";
  } catch (const ComponentError& error) {
    EXPECT_STREQ(error.what(), "no rehearsal is under way");
  }
  EXPECT_EQ(Projection::FailureText(begin(0, 2)), "0x80070057 (E_INVALIDARG)");
  EXPECT_EQ(end(), 1);  // S_FALSE: none under way
  const PlatformRehearsal rehearsal(component, RehearsalMs * TicksPerMs, PlatformRehearsal::Contents::Kept);
  try {
    const PlatformRehearsal second(component, 0, PlatformRehearsal::Contents::Kept);
    ADD_FAILURE() << "a second rehearsal began";
  } catch (const ComponentError& error) {
    EXPECT_EQ(Projection::FailureText(error.Code()), "0x8000000E (E_ILLEGAL_METHOD_CALL)");
    EXPECT_THAT(error.what(), HasSubstr("under way already"));
  }
}

}  // namespace
