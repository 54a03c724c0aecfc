// lnp watch on a desktop: the notifications it sends to a notification service on a private session
// bus (the fake server of tests/host/desktop records every call).

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"
#include "support/private_session_bus.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The Notify calls the server received, in order.
std::vector<json> Notifications(const PrivateSessionBus& bus) {
  std::vector<json> calls;
  for (json& call : bus.Calls()) {
    if (call.at("method") == "Notify") calls.push_back(std::move(call));
  }
  return calls;
}

class LnpWatchDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
    bus.emplace();
    ASSERT_TRUE(bus->Running());
    environment = store.Variables("UTC");
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus->Address();
  }

  TemporaryStore store;
  std::optional<PrivateSessionBus> bus;
  Environment environment;
};

TEST_F(LnpWatchDesktop, ShowsTitleTextIconAndButtons) {
  // Only a readable local file goes to the server as the icon (as a file URI); an icon name, a
  // missing file or a web address is left out with a note on standard error.
  const std::filesystem::path icon = store.Folder() / "tea pot.png";
  std::ofstream(icon) << "png";
  Lnp({"schedule", "-"},
      json::array({{{"id", 3},
                    {"title", "Tea"},
                    {"text", "The tea is ready"},
                    {"icon", icon.string()},
                    {"actions",
                     {{{"type", "button"}, {"id", "snooze"}, {"title", "Snooze"}},
                      {{"type", "button"}, {"id", "done"}, {"title", "Done"}, {"launch", false}}}},
                    {"trigger", json::object()}},
                   {{"id", 4}, {"title", "Meeting"}, {"icon", "appointment-soon"}, {"trigger", json::object()}},
                   {{"id", 5}, {"title", "Web"}, {"icon", "http://example.org/i.png"}, {"trigger", json::object()}}})
          .dump(),
      environment);

  const LnpResult watch = RunLnp({"watch", "--until-empty"}, {}, environment);
  ASSERT_EQ(watch.exitCode, 0) << watch.err;
  const std::vector<json> shown = Notifications(*bus);
  ASSERT_EQ(shown.size(), 3u) << watch.err;
  const struct {
    const char* summary;
    const char* body;
    std::string icon;
    json actions;
  } expected[] = {
      {"Tea",
       "The tea is ready",
       "file://" + store.Folder().string() + "/tea%20pot.png",
       {"snooze", "Snooze", "done", "Done"}},
      // No click on the toast itself is offered: without --on-activate it would do nothing.
      {"Meeting", "", "", json::array()},
      {"Web", "", "", json::array()},
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(expected[i].summary);
    EXPECT_EQ(shown[i].at("app_name"), "LocalNotificationProxy.App");
    EXPECT_EQ(shown[i].at("summary"), expected[i].summary);
    EXPECT_EQ(shown[i].at("body"), expected[i].body);
    EXPECT_EQ(shown[i].at("app_icon"), expected[i].icon);
    EXPECT_EQ(shown[i].at("actions"), expected[i].actions);
    EXPECT_EQ(shown[i].at("replaces_id"), 0);
  }
  EXPECT_NE(watch.err.find("id=4: icon 'appointment-soon' left out"), std::string::npos) << watch.err;
  EXPECT_NE(watch.err.find("id=5: icon 'http://example.org/i.png' left out"), std::string::npos) << watch.err;
  // The desktop adds to the printed lines, it does not replace them.
  EXPECT_EQ(Lines(watch.out).size(), 3u) << watch.out;
}

TEST_F(LnpWatchDesktop, ProgressPushedLaterReplacesTheNotification) {
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"},
      json({{"id", 8},
            {"title", "Backup"},
            {"text", "Photos"},
            {"progressBar",
             {{"enabled", true}, {"title", "Disk"}, {"value", 0}, {"status", "Waiting"}, {"description", ""}}},
            {"trigger", json::object()}})
          .dump(),
      environment);
  ASSERT_TRUE(Eventually([&] { return Notifications(*bus).size() == 1; }));

  Lnp({"update", "-"},
      json({{"id", 8},
            {"progressBar",
             {{"enabled", true}, {"value", 0.25}, {"status", "Copying"}, {"description", "12 of 48 photos"}}}})
          .dump(),
      environment);
  ASSERT_TRUE(Eventually([&] { return Notifications(*bus).size() == 2; }));
  watcher.Kill(SIGTERM);
  EXPECT_EQ(watcher.Wait(20s).exitCode, 0);

  const std::vector<json> shown = Notifications(*bus);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].at("body"), "Photos\nDisk: Waiting 0%");
  EXPECT_EQ(shown[0].at("replaces_id"), 0);
  EXPECT_EQ(shown[1].at("summary"), "Backup");
  // The bar's title was not pushed, so the toast keeps it; the description stands for the percentage.
  EXPECT_EQ(shown[1].at("body"), "Photos\nDisk: Copying 12 of 48 photos");
  EXPECT_EQ(shown[1].at("replaces_id"), shown[0].at("id"));
}

}  // namespace
}  // namespace Testing
