/*
 * Tests DesktopNotifier against a fake notification server on a private session bus. Each test
 * sends toasts or closes one, then compares the calls the server recorded as JSON with what
 * NotifyCall builds from the same toast and the id the notifier returned. The fixture checks for
 * the bus tools before anything else, starts the bus and then connects, so every test body has a
 * live bus and notifier. The lost-service tests stop the server or the whole bus first and expect
 * PlatformError. The Connect tests steer the address lookup through environment variables.
 */
#include "desktop/desktop_notifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.h"
#include "support/private_session_bus.h"
#include "support/scoped_env.h"

namespace {

using Desktop::DesktopNotifier;
using Desktop::DesktopToast;
using Testing::PrivateSessionBus;
using Testing::ScopedEnv;

// The literal lies above the int32 range, so the cast gives the negative value that EXPECT_EQ
// compares with error.Code().
constexpr std::int32_t E_FAIL_CODE = static_cast<std::int32_t>(0x80004005u);

// The calls of one method the server received, as JSON texts for readable comparisons.
std::vector<std::string> Received(const PrivateSessionBus& bus, const std::string& method) {
  std::vector<std::string> calls;
  for (const nlohmann::json& call : bus.Calls()) {
    // The order of bus.Calls() is kept, so an expected vector must list the calls in the order
    // they were sent.
    if (call.at("method") == method) {
      calls.push_back(call.dump());
    }
  }
  return calls;
}

// The Notify call the server should record for toast, answered with id.
std::string NotifyCall(const DesktopToast& toast, std::uint32_t id, const std::string& applicationName = "lnp") {
  // Actions are flattened to alternating key and label, so {{"open","Open"}} becomes
  // ["open","Open"] and an empty pair gives two empty strings.
  nlohmann::json actions = nlohmann::json::array();
  for (const auto& [key, label] : toast.actions) {
    actions.push_back(key);
    actions.push_back(label);
  }
  // The expected hints always hold urgency 1 with type "y" and expire_timeout -1. The test that
  // sets its own hints checks them directly instead of using this helper.
  return nlohmann::json{{"method", "Notify"},
                        {"app_name", applicationName},
                        {"replaces_id", toast.replacesId},
                        {"app_icon", toast.icon},
                        {"summary", toast.summary},
                        {"body", toast.body},
                        {"actions", actions},
                        {"hints", {{"urgency", 1}}},
                        {"hint_types", {{"urgency", "y"}}},
                        {"expire_timeout", -1},
                        {"id", id}}
      .dump();
}

// A private bus with the fake notification server on it, and a notifier connected to it.
class DesktopNotifierTest : public ::testing::Test {
 protected:
  // GTEST_SKIP here also skips the test body, and the bus is constructed only after the tools are
  // known to be present.
  void SetUp() override {
    if (auto missing = PrivateSessionBus::MissingTools()) {
      GTEST_SKIP() << *missing;
    }
    bus.emplace();
    ASSERT_TRUE(bus->Running());
    notifier = DesktopNotifier::Connect();
    ASSERT_NE(notifier, nullptr);
  }

  // The optional defers constructing the bus until SetUp. Because notifier is declared after bus,
  // it is destroyed first, while its bus still runs.
  std::optional<PrivateSessionBus> bus;
  std::unique_ptr<DesktopNotifier> notifier;
};

TEST_F(DesktopNotifierTest, DeliversEachToastAsSent) {
  // The toasts cover plain text, non-ASCII text with an icon path and two actions, markup-like
  // text with an empty action pair, and everything empty.
  const DesktopToast toasts[] = {
      {"Reminder", "Water the plants", "", {}, 0, {}},
      {"Zürich 9 °C",
       "Rain from 14:00 — take an umbrella ☂",
       "file:///usr/share/icons/hicolor/48x48/apps/lnp.png",
       {{"open", "Open"}, {"snooze", "Snooze 5 min"}},
       0,
       {}},
      // Passed through untouched: this server reads no markup (the fake announces no body-markup).
      {"<b>Sale</b> & more", "line one\nline two", "dialog-information", {{"", ""}}, 0, {}},
      {"", "", "", {}, 0, {}},
  };
  std::vector<std::string> expected;
  for (const DesktopToast& toast : toasts) {
    // The server chooses the ids, so the expectation uses whatever id each Notify returned.
    const std::uint32_t id = notifier->Notify(toast);
    expected.push_back(NotifyCall(toast, id));
  }
  EXPECT_EQ(Received(*bus, "Notify"), expected);
}

TEST_F(DesktopNotifierTest, HintsGoWithTheirTypesAndBodyImagesOnlyWhereDrawn) {
  DesktopToast toast{"Wake up", "7:00", "", {}, 0, {}};
  // "value" appears twice on purpose, and the urgency is given as a byte.
  toast.hints = {{"sound-name", std::string("alarm-clock-elapsed")},
                 {"suppress-sound", false},
                 {"value", std::int32_t{40}},
                 {"urgency", std::uint8_t{2}},
                 {"value", std::int32_t{99}}};
  // This server announces neither body-markup nor body-images: the body stays as it is.
  toast.bodyImages = {"file:///tmp/sun.png"};
  notifier->Notify(toast);
  // The snapshot is kept so the count after the refused call can be compared with it.
  const std::vector<nlohmann::json> calls = bus->Calls();
  const nlohmann::json call = calls.back();
  EXPECT_EQ(call.at("body"), "7:00");
  // The first of two hints of one name wins; an urgency given replaces the normal one.
  EXPECT_EQ(call.at("hints"),
            nlohmann::json(
                {{"sound-name", "alarm-clock-elapsed"}, {"suppress-sound", false}, {"value", 40}, {"urgency", 2}}));
  // The type letters are D-Bus signature codes: s string, b boolean, i 32-bit integer, y byte.
  EXPECT_EQ(call.at("hint_types"),
            nlohmann::json({{"sound-name", "s"}, {"suppress-sound", "b"}, {"value", "i"}, {"urgency", "y"}}));

  // A hint string that is not valid text must be refused before sending. The count check below
  // covers calls of any method.
  toast.hints = {{"image-path", std::string("bad \xff")}};
  EXPECT_THROW(notifier->Notify(toast), Platform::ArgumentError);
  EXPECT_EQ(bus->Calls().size(), calls.size());
}

TEST_F(DesktopNotifierTest, SendsTheApplicationNameSet) {
  // The name set here applies to the Notify calls that follow.
  notifier->ApplicationName("Weather");
  const DesktopToast toast{"Storm warning", "Gusts up to 90 km/h", "", {}, 0, {}};
  const std::uint32_t id = notifier->Notify(toast);
  EXPECT_EQ(Received(*bus, "Notify"), std::vector<std::string>{NotifyCall(toast, id, "Weather")});
}

TEST_F(DesktopNotifierTest, ReplacingKeepsTheIdAndTellsTheServer) {
  const std::uint32_t download = notifier->Notify({"Download", "Progress 10%", "", {}, 0, {}});
  const std::uint32_t other = notifier->Notify({"Other", "", "", {}, 0, {}});
  // replacesId names the first toast, so the server must answer with that same id.
  const DesktopToast update{"Download", "Progress 60%", "", {{"cancel", "Cancel"}}, download, {}};

  EXPECT_EQ(notifier->Notify(update), download);
  // Two toasts that replace nothing get different ids.
  EXPECT_NE(other, download);
  const std::vector<std::string> calls = Received(*bus, "Notify");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], NotifyCall(update, download));
}

TEST_F(DesktopNotifierTest, CloseNamesTheNotification) {
  const std::uint32_t id = notifier->Notify({"Meeting", "in 5 minutes", "", {}, 0, {}});
  notifier->Close(id);
  const nlohmann::json expected{{"method", "CloseNotification"}, {"id", id}, {"was_shown", true}};
  EXPECT_EQ(Received(*bus, "CloseNotification"), std::vector<std::string>{expected.dump()});
}

TEST_F(DesktopNotifierTest, RefusesTextTheBusCannotCarryAndSendsNothing) {
  const struct {
    const char* what;
    DesktopToast toast;
    // Defaults to "lnp", so only the last case sets a bad name.
    std::string applicationName = "lnp";
  } cases[] = {
      {"summary with a stray byte", {"Bad \xff byte", "", "", {}, 0, {}}},
      {"body with a NUL", {"", std::string("cut\0here", 8), "", {}, 0, {}}},
      {"icon in an overlong encoding", {"", "", "\xc0\xaf", {}, 0, {}}},
      {"action key with a surrogate", {"", "", "", {{"\xed\xa0\x80", "Open"}}, 0, {}}},
      {"action label cut mid-character", {"", "", "", {{"open", "Open \xe2\x82"}}, 0, {}}},
      {"application name not UTF-8", {"Fine", "", "", {}, 0, {}}, "Latin-1 \xe9t\xe9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The name is set again for every case, so each case sends with "lnp" except the one that
    // tests the name.
    notifier->ApplicationName(c.applicationName);
    EXPECT_THROW(notifier->Notify(c.toast), Platform::ArgumentError);
  }
  // No case may reach the server, not even partly.
  EXPECT_EQ(Received(*bus, "Notify"), std::vector<std::string>{});
}

// A call that cannot reach a notification service fails with E_FAIL and the bus's reason.
struct LostService {
  const char* what;
  // A PrivateSessionBus member called on the running bus to take the service away.
  void (PrivateSessionBus::*stop)();
  // Only a substring of what() is checked; for BusGone it is just the common prefix of the error
  // names.
  const char* errorName;
};

// Lets googletest print a parameter by its what text instead of its raw bytes.
void PrintTo(const LostService& lost, std::ostream* out) { *out << lost.what; }

class DesktopNotifierLostServiceTest : public DesktopNotifierTest, public ::testing::WithParamInterface<LostService> {};

TEST_P(DesktopNotifierLostServiceTest, CallsThrowPlatformErrorWithTheBusError) {
  ((*bus).*GetParam().stop)();
  // A normal return counts as a failure. An exception of another type escapes the lambda and fails
  // the test.
  const auto expectFailure = [&](const char* call, auto&& action) {
    SCOPED_TRACE(call);
    try {
      action();
      ADD_FAILURE() << "no error thrown";
    } catch (const Platform::PlatformError& error) {
      EXPECT_EQ(error.Code(), E_FAIL_CODE);
      EXPECT_NE(std::string(error.what()).find(GetParam().errorName), std::string::npos) << error.what();
    }
  };
  expectFailure("Notify", [&] { notifier->Notify({"Reminder", "", "", {}, 0, {}}); });
  expectFailure("Close", [&] { notifier->Close(1); });
}

// The last lambda names each instance after its what text, so the test names read ServerGone and
// BusGone.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopNotifierLostServiceTest,
    ::testing::Values(LostService{"ServerGone", &PrivateSessionBus::StopNotificationServer,
                                  "org.freedesktop.DBus.Error.ServiceUnknown"},
                      // NoReply or Disconnected, depending on when libdbus notices the socket closing.
                      LostService{"BusGone", &PrivateSessionBus::StopBus, "org.freedesktop.DBus.Error."}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(DesktopNotifierConnect, NullWithoutAReachableBus) {
  const struct {
    const char* what;
    const char* address;
  } cases[] = {
      {"no address and no per-user bus", nullptr},
      {"empty address", ""},
      {"socket that does not exist", "unix:path=/nonexistent/lnp-test/bus"},
      {"text that is no address", "lnp"},
  };
  // Points the per-user bus lookup at a folder that does not exist, so no case can reach a bus
  // through that fallback.
  const ScopedEnv noRuntimeDir("XDG_RUNTIME_DIR", "/nonexistent/lnp-test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address);
    EXPECT_EQ(DesktopNotifier::Connect(), nullptr);
  }
}

TEST(DesktopNotifierConnect, NullWhenNoNotificationServiceAnswers) {
  if (auto missing = PrivateSessionBus::MissingTools()) {
    GTEST_SKIP() << *missing;
  }
  // This bus runs without any service, so nothing on it answers as a notification server.
  PrivateSessionBus bus(PrivateSessionBus::Services::None);
  ASSERT_TRUE(bus.Running());
  EXPECT_EQ(DesktopNotifier::Connect(), nullptr);
}

TEST(DesktopNotifierConnect, FindsThePerUserBusWithoutAnAddress) {
  if (auto missing = PrivateSessionBus::MissingTools()) {
    GTEST_SKIP() << *missing;
  }
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.Running());
  // The runtime folder is set to the folder holding the bus socket, and the address is removed, so
  // Connect can find the bus only through that folder.
  const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", bus.Socket().parent_path().c_str());
  const ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", nullptr);

  const std::unique_ptr<DesktopNotifier> notifier = DesktopNotifier::Connect();
  ASSERT_NE(notifier, nullptr);
  const DesktopToast toast{"Reminder", "", "", {}, 0, {}};
  const std::uint32_t id = notifier->Notify(toast);
  EXPECT_EQ(Received(bus, "Notify"), std::vector<std::string>{NotifyCall(toast, id)});
}

}  // namespace
