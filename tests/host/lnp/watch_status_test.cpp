// lnp status: the store's state as JSON, which store lnp works on, and the switch that turns the
// application's toasts off as the component sees it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Expected status of one application. nlohmann::json objects compare by content, so key order does
// not matter. The limits are fixed numbers that every status is expected to report.
json Status(const std::string& store, const std::string& app, const std::string& setting, int scheduled, int shown) {
  json status;
  status["store"] = store;
  status["applicationId"] = app;
  status["setting"] = setting;
  status["scheduled"] = scheduled;
  status["shown"] = shown;
  status["limits"] = {{"maxScheduled", 4096}, {"maxHistory", 20}, {"maxContentBytes", 65536}};
  return status;
}

// Toast 1 fires once and toast 2 twice, so three deliveries are scheduled before the due time.
// Once toast 1 is shown, two remain and one is shown.
TEST(LnpStatus, ReportsTheApplicationsToastsAsTheyMove) {
  TemporaryStore store;
  const Environment environment = store.Variables();
  const std::string file = store.File().string();
  // Reading makes no store: a missing one is an error until a write makes it.
  EXPECT_EQ(RunLnp({"status"}, {}, environment).exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(file));
  // A permission write is what creates the store file.
  Lnp({"status", "--set-permission", "enabled"}, {}, environment);
  EXPECT_EQ(JsonOutput(RunLnp({"status"}, {}, environment)),
            Status(file, "LocalNotificationProxy.App", "enabled", 0, 0));

  LnpResult waiting;
  // Only this environment is passed, so a retry cancels this application's toasts before
  // scheduling again.
  const std::int64_t due = BeforeDue({environment}, [&](std::int64_t due) {
    Lnp({"schedule", "-"},
        json::array({{{"id", 1}, {"trigger", {{"at", due}}}},
                     {{"id", 2}, {"trigger", {{"at", due + 3'600'000}, {"count", 2}}}}})
            .dump(),
        environment);
    // Read inside the steps so that it sees toast 1 while it still waits. The expectation stays
    // outside, as BeforeDue asks.
    waiting = RunLnp({"status"}, {}, environment);
  });
  EXPECT_EQ(JsonOutput(waiting), Status(file, "LocalNotificationProxy.App", "enabled", 3, 0));

  // 100 ms past the due time toast 1 has been shown, while toast 2's deliveries are still an hour
  // away.
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::milliseconds(due)) + 100ms);
  EXPECT_EQ(JsonOutput(RunLnp({"status"}, {}, environment)),
            Status(file, "LocalNotificationProxy.App", "enabled", 2, 1));

  // A second application on the same file sees none of these toasts and reports enabled without
  // ever setting it.
  Environment other = environment;
  other["LNP_APP_ID"] = "Other.App";
  EXPECT_EQ(JsonOutput(RunLnp({"status"}, {}, other)), Status(file, "Other.App", "enabled", 0, 0));
}

TEST(LnpStatus, SetPermissionSwitchesWhatTheComponentReports) {
  TemporaryStore store;
  const Environment environment = store.Variables();
  const std::string file = store.File().string();
  // Disabling reports "disabledForApplication" in status and false from permission. Enabling
  // reports true.
  const struct {
    const char* word;
    const char* setting;
    bool permission;
  } cases[] = {
      {"disabled", "disabledForApplication", false},
      {"enabled", "enabled", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Status run with --set-permission prints the state after the change.
    EXPECT_EQ(JsonOutput(RunLnp({"status", "--set-permission", c.word}, {}, environment)),
              Status(file, "LocalNotificationProxy.App", c.setting, 0, 0));
    EXPECT_EQ(JsonOutput(RunLnp({"permission"}, {}, environment)), json(c.permission));
  }
  // The setting belongs to one application.
  Lnp({"status", "--set-permission=disabled"}, {}, environment);
  Environment other = environment;
  other["LNP_APP_ID"] = "Other.App";
  // Disabling one application leaves another application's permission true.
  EXPECT_EQ(JsonOutput(RunLnp({"permission"}, {}, other)), json(true));
}

// The store is the file named by LNP_TOAST_STORE. If the variable is absent, empty or "default",
// it is data/localnotification/toasts.db under the folder. A --store option given before the
// command overrides the variable.
TEST(LnpStatus, WorksOnTheStoreEveryLnpCommandWorksOn) {
  TemporaryStore store;
  const std::string defaultFile = (store.Folder() / "data" / "localnotification" / "toasts.db").string();
  const std::string namedFile = (store.Folder() / "named.db").string();
  const struct {
    const char* what;
    std::optional<std::string> variable;
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {"the variable naming a file", namedFile, {"status", "--set-permission", "enabled"}, namedFile},
      {"no variable", std::nullopt, {"status", "--set-permission", "enabled"}, defaultFile},
      {"an empty variable", "", {"status", "--set-permission", "enabled"}, defaultFile},
      {"the variable saying default", "default", {"status", "--set-permission", "enabled"}, defaultFile},
      {"--store before the command",
       "default",
       {"--store", namedFile, "status", "--set-permission", "enabled"},
       namedFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Environment environment = store.Variables();
    // std::nullopt is the case without the variable, not an empty value.
    environment["LNP_TOAST_STORE"] = c.variable;
    const json status = JsonOutput(RunLnp(c.args, {}, environment));
    // value() falls back to "" when the key is missing, so a missing key fails the comparison
    // instead of throwing.
    EXPECT_EQ(status.value("store", ""), c.file);
    // The permission write must have made the file at the path status reports.
    EXPECT_TRUE(std::filesystem::exists(c.file));
  }
}

}  // namespace
}  // namespace Testing
