/*
 * Checks Desktop::ConnectThroughModule, which loads the module at LNP_DESKTOP_MODULE and returns a
 * Notifier backed by it. Each test starts a private bus whose server announces markup and body
 * images. The tests check notifying and the events handed back, typed hints and inline body
 * images, activation tokens coming before actions, failing application calls, and errors keeping
 * their kind, message and code. A poll loop drives WatchDescriptor, WatchEvents, EventsPending and
 * DispatchEvents the way an outside event loop would, including the case of signals read during a
 * call.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/notifier.h"
#include "platform/error.h"
#include "support/private_session_bus.h"
#include "support/scoped_env.h"

// The notifier as lnp's watch reaches it: through libLnpDesktop.so and its plain C calls, whose
// copy of the C++ runtime may be its own, so results and failures must cross as values.

namespace {

using Desktop::DesktopEvent;
using Desktop::Notifier;
using Testing::PrivateSessionBus;
using Testing::ScopedEnv;

// The hex constant is unsigned, and the cast gives the same bits as a signed 32-bit value so it
// compares with Code().
constexpr std::int32_t E_FAIL_CODE = static_cast<std::int32_t>(0x80004005u);

class DesktopModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp skips the test body.
    if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
    const ScopedEnv announced("LNP_FAKE_CAPABILITIES", "actions,body,body-markup,body-images");
    bus.emplace();
    ASSERT_TRUE(bus->Running());
    std::string why;
    // On failure why carries the reason, and it is printed with the assertion.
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

TEST_F(DesktopModuleTest, HintsAndBodyImagesCrossWithTheirTypes) {
  EXPECT_TRUE(notifier->ServerCapabilities().bodyImages);
  // The body's "<new>" is escaped because the server reads markup. Each body image is then
  // appended on its own line as an img tag, with the & in its URI escaped.
  Desktop::DesktopToast toast{"Album", "Two <new>", "", {}, 0, {}};
  toast.hints = {{"desktop-entry", std::string("com.example.app")},
                 {"resident", true},
                 {"value", std::int32_t{-1}},
                 {"urgency", std::uint8_t{0}}};
  toast.bodyImages = {"file:///tmp/a&b.png", "file:///tmp/c.png"};
  notifier->Notify(toast);
  const nlohmann::json call = bus->Calls().back();
  // Every hint keeps its C++ type across the module, and hint_types records the D-Bus letter for
  // each: s, b, i, y.
  EXPECT_EQ(call.at("hints"),
            nlohmann::json({{"desktop-entry", "com.example.app"}, {"resident", true}, {"value", -1}, {"urgency", 0}}));
  EXPECT_EQ(call.at("hint_types"),
            nlohmann::json({{"desktop-entry", "s"}, {"resident", "b"}, {"value", "i"}, {"urgency", "y"}}));
  EXPECT_EQ(
      call.at("body"),
      "Two &lt;new&gt;\n<img src=\"file:///tmp/a&amp;b.png\" alt=\"\"/>\n<img src=\"file:///tmp/c.png\" alt=\"\"/>");
}

TEST_F(DesktopModuleTest, TheTokenComesBeforeTheActionAndApplicationCallsFailAsTheirKind) {
  const std::uint32_t id = notifier->Notify({"Tea", "", "", {{"open", "Open"}}, 0, {}});
  ASSERT_TRUE(bus->Control("InvokeActionWithToken", {"uint32:" + std::to_string(id), "string:open", "string:tok"}));
  std::vector<DesktopEvent> events;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (events.size() < 2 && std::chrono::steady_clock::now() < end) {
    for (auto& event : notifier->ReadEvents(100)) events.push_back(std::move(event));
  }
  // The token event for the id arrives before the action event for the same click.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, DesktopEvent::Kind::ActivationToken);
  EXPECT_EQ(events[0].id, id);
  EXPECT_EQ(events[0].text, "tok");
  EXPECT_EQ(events[1].kind, DesktopEvent::Kind::Action);

  // No one owns the name and the bus has no service file for it.
  Desktop::ApplicationCall call;
  call.application = "org.example.Absent";
  call.objectPath = "/org/example/Absent";
  call.actionName = "default";
  // A well-formed name that no one owns and the bus cannot start fails as a PlatformError.
  EXPECT_THROW(notifier->ActivateApplication(call), Platform::PlatformError);
  call.application = "not a name";
  // A malformed bus name or a tag that is not UTF-8 is refused as an ArgumentError, not as a bus
  // failure.
  EXPECT_THROW(notifier->ActivateApplication(call), Platform::ArgumentError);
  call.application = "org.example.Absent";
  call.tag = std::string("\xff", 1);
  EXPECT_THROW(notifier->ActivateApplication(call), Platform::ArgumentError);
  // A signal needs no one to hear it.
  EXPECT_NO_THROW(notifier->LauncherCount("org.example.Absent", 3));
}

TEST_F(DesktopModuleTest, FailuresArriveAsTheSameKindOfErrorWithTheirMessage) {
  try {
    // Invalid UTF-8 in the summary must come back as an ArgumentError carrying this exact message.
    // Any other kind escapes the catch and fails the test.
    notifier->Notify({"Bad \xff byte", "", "", {}, 0, {}});
    ADD_FAILURE() << "no error thrown";
  } catch (const Platform::ArgumentError& error) {
    EXPECT_STREQ(error.what(), "the notification's summary is not valid UTF-8");
  }

  // With the server gone, Close fails with the E_FAIL code and a message that names the bus error.
  bus->StopNotificationServer();
  try {
    notifier->Close(1);
    ADD_FAILURE() << "no error thrown";
  } catch (const Platform::PlatformError& error) {
    EXPECT_EQ(error.Code(), E_FAIL_CODE);
    EXPECT_NE(std::string(error.what()).find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos)
        << error.what();
  }

  // With the bus itself gone, ReadEvents must throw within five seconds.
  bus->StopBus();
  EXPECT_THROW(
      {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) notifier->ReadEvents(100);
      },
      Platform::PlatformError);
}

// Events as "kind id text reason" lines, gathered in a poll loop over the notifier's descriptor
// until count arrived or five seconds passed.
std::vector<std::string> PolledEvents(Notifier& notifier, std::size_t count) {
  static const char* const KINDS[] = {"action", "reply", "closed", "appeared", "vanished"};
  std::vector<std::string> lines;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (lines.size() < count && std::chrono::steady_clock::now() < end) {
    // When events are already queued, poll is skipped and revents stays 0, so DispatchEvents hands
    // back the queue without reading the socket.
    pollfd watched{notifier.WatchDescriptor(), notifier.WatchEvents(), 0};
    if (!notifier.EventsPending() && ::poll(&watched, 1, 100) <= 0) continue;
    for (const DesktopEvent& event : notifier.DispatchEvents(watched.revents)) {
      lines.push_back(std::string(KINDS[static_cast<int>(event.kind)]) + " " + std::to_string(event.id) + " " +
                      event.text + " " + std::to_string(event.reason));
    }
  }
  return lines;
}

TEST_F(DesktopModuleTest, APollLoopOverTheBusDescriptorHearsEveryEventAndTheBusGoing) {
  ASSERT_GE(notifier->WatchDescriptor(), 0);
  EXPECT_EQ(notifier->WatchEvents() & POLLIN, POLLIN);
  // What came with connecting (the bus's own signals) is no event; nothing is readable now, and
  // dispatching without anything ready does not wait.
  while (notifier->EventsPending()) EXPECT_EQ(notifier->DispatchEvents(0).size(), 0u);
  // Asking for readable input when none is there returns at once with nothing.
  EXPECT_EQ(notifier->DispatchEvents(POLLIN).size(), 0u);

  const std::uint32_t id = notifier->Notify({"Meeting", "in 5 minutes", "", {{"open", "Open"}}, 0, {}});
  ASSERT_TRUE(bus->Control("InvokeAction", {"uint32:" + std::to_string(id), "string:open"}));
  EXPECT_EQ(PolledEvents(*notifier, 1), std::vector<std::string>{"action " + std::to_string(id) + " open 0"});

  // Signals that arrive during a call are read by the call: the socket has nothing left for them,
  // so only EventsPending tells that they wait.
  ASSERT_TRUE(bus->Control("Dismiss", {"uint32:" + std::to_string(id)}));
  // These calls read the close signal from the Dismiss while they wait for their replies.
  notifier->ApplicationName("com.example.app");
  const std::uint32_t second = notifier->Notify({"Second", "", "", {}, 0, {}});
  EXPECT_TRUE(notifier->EventsPending());
  pollfd watched{notifier->WatchDescriptor(), notifier->WatchEvents(), 0};
  // A zero timeout shows that the socket has nothing left, although an event waits.
  EXPECT_EQ(::poll(&watched, 1, 0), 0);
  // The queued close of the dismissed toast comes out with reason 2.
  EXPECT_EQ(PolledEvents(*notifier, 1), std::vector<std::string>{"closed " + std::to_string(id) + "  2"});
  EXPECT_FALSE(notifier->EventsPending());

  notifier->Close(second);
  // Closing from this side gives reason 3.
  EXPECT_EQ(PolledEvents(*notifier, 1), std::vector<std::string>{"closed " + std::to_string(second) + "  3"});

  bus->StopBus();
  // Once the bus stops, dispatching throws, and the descriptor and event mask read -1 and 0.
  EXPECT_THROW(PolledEvents(*notifier, 1), Platform::PlatformError);
  EXPECT_EQ(notifier->WatchDescriptor(), -1);
  EXPECT_EQ(notifier->WatchEvents(), 0);
}

}  // namespace
