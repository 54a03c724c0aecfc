#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/notifier.h"
#include "platform/error.h"
#include "support/private_session_bus.h"
#include "support/scoped_env.h"

// The notifier as lnp's watch reaches it: through libLnpDesktop.so, whose copy of the C++ runtime
// may be its own, so results and failures must cross as values.

namespace {

using Desktop::DesktopEvent;
using Desktop::Notifier;
using Testing::PrivateSessionBus;
using Testing::ScopedEnv;

constexpr std::int32_t E_FAIL_CODE = static_cast<std::int32_t>(0x80004005u);

class DesktopModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
    const ScopedEnv announced("LNP_FAKE_CAPABILITIES", "actions,body,body-markup");
    bus.emplace();
    ASSERT_TRUE(bus->Running());
    std::string why;
    notifier = Desktop::ConnectThroughModule(LNP_DESKTOP_MODULE, false, why);
    ASSERT_NE(notifier, nullptr) << why;
  }

  std::optional<PrivateSessionBus> bus;
  std::unique_ptr<Notifier> notifier;
};

TEST_F(DesktopModuleTest, ShowsToastsAndHandsBackTheServersEvents) {
  EXPECT_TRUE(notifier->Ready());
  EXPECT_TRUE(notifier->ServerCapabilities().bodyMarkup);
  notifier->ApplicationName("com.example.app");
  const std::uint32_t id = notifier->Notify({"Meeting", "in 5 minutes", "", {{"open", "Open"}}, 0, {}});
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(bus->Control("InvokeAction", {"uint32:" + std::to_string(id), "string:open"}));
  std::vector<DesktopEvent> events;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (events.empty() && std::chrono::steady_clock::now() < end) events = notifier->ReadEvents(100);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, DesktopEvent::Kind::Action);
  EXPECT_EQ(events[0].id, id);
  EXPECT_EQ(events[0].text, "open");
  notifier->Close(id);
}

TEST_F(DesktopModuleTest, FailuresArriveAsTheSameKindOfErrorWithTheirMessage) {
  try {
    notifier->Notify({"Bad \xff byte", "", "", {}, 0, {}});
    ADD_FAILURE() << "no error thrown";
  } catch (const Platform::ArgumentError& error) {
    EXPECT_STREQ(error.what(), "the notification's summary is not valid UTF-8");
  }

  bus->StopNotificationServer();
  try {
    notifier->Close(1);
    ADD_FAILURE() << "no error thrown";
  } catch (const Platform::PlatformError& error) {
    EXPECT_EQ(error.Code(), E_FAIL_CODE);
    EXPECT_NE(std::string(error.what()).find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
        << error.what();
  }

  bus->StopBus();
  EXPECT_THROW(
      {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) notifier->ReadEvents(100);
      },
      Platform::PlatformError);
}

}  // namespace
