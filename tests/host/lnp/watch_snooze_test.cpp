// lnp watch answering a click on a snooze button: the click is an activation as any other, and
// the toast is back in the schedule once, the button's delay after the click.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"
#include "platform/clock/local_date_time.h"
#include "support/private_session_bus.h"
#include "support/scoped_env.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Milliseconds since 1970 of lnp's "YYYY-MM-DDTHH:MM:SS+00:00" (printed under TZ=UTC).
std::int64_t UtcMilliseconds(const std::string& text) {
  // Subtracting this tick count and dividing by 10'000 turns ticks into the milliseconds since
  // 1970 that the comment above promises.
  constexpr std::int64_t unixEpochTicks = 621'355'968'000'000'000;
  // The first 19 characters drop the +00:00 offset, which changes nothing under TZ=UTC.
  return (Platform::LocalDateTime::Parse(text.substr(0, 19)).Ticks() - unixEpochTicks) / 10'000;
}

TEST(LnpWatchSnooze, ASnoozeClickPutsTheToastBackOnceThatMuchLater) {
  if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
  std::optional<PrivateSessionBus> bus;
  {
    // The capabilities are set only while the bus is made; actions lets the buttons reach the
    // server.
    const ScopedEnv announced("LNP_FAKE_CAPABILITIES", "actions,body");
    bus.emplace(PrivateSessionBus::Services::NotificationServer);
  }
  ASSERT_TRUE(bus->Running());
  TemporaryStore store;
  Environment environment = store.Variables("UTC");
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus->Address();

  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  const json tea = {{"id", 3},
                    {"title", "Tea"},
                    {"actions",
                     {{{"type", "button"}, {"id", "snooze"}, {"title", "10 more minutes"}, {"snooze", "10 minutes"}},
                      {{"type", "button"}, {"id", "done"}, {"title", "Done"}}}},
                    {"trigger", json::object()}};
  Lnp({"schedule", "-"}, tea.dump(), environment);
  // Zero stands for no Notify seen yet; the id of the last Notify is the one the click is sent to.
  std::uint32_t id = 0;
  ASSERT_TRUE(Eventually([&] {
    for (const json& call : bus->Calls()) {
      if (call.at("method") == "Notify") id = call.at("id").get<std::uint32_t>();
    }
    return id != 0;
  }));

  // before and after bracket the click, so the due time can be checked against both of them.
  const std::int64_t before = NowMilliseconds();
  // The fake server reports a click on the snooze button of that notification.
  ASSERT_TRUE(bus->Control("InvokeAction", {"uint32:" + std::to_string(id), "string:snooze"}));
  json waiting;
  // Wait until the watcher has answered the click by putting the toast back in the schedule.
  ASSERT_TRUE(Eventually([&] {
    waiting = JsonOutput(RunLnp({"list", "--scheduled", "--times"}, {}, environment));
    return waiting.is_array() && !waiting.empty();
  }));
  const std::int64_t after = NowMilliseconds();
  watcher.Kill(SIGTERM);
  const LnpResult watched = watcher.Wait(20s);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;

  ASSERT_EQ(waiting.size(), 1u) << waiting.dump();
  EXPECT_EQ(waiting[0].at("id"), 3);
  const std::int64_t due = UtcMilliseconds(waiting[0].at("deliveryTime"));
  // Whole seconds as listed: the click came between before and after.
  EXPECT_GE(due, before - 1000 + 600'000);
  EXPECT_LE(due, after + 600'000);
  std::vector<std::string> actions;
  for (const std::string& line : Lines(RunLnp({"activations"}, {}, environment).out)) {
    // Only lines starting with a brace are JSON records of activations, and exactly one of them,
    // for snooze, is expected.
    if (!line.empty() && line.front() == '{') actions.push_back(json::parse(line).at("action"));
  }
  EXPECT_EQ(actions, std::vector<std::string>{"snooze"});
}

}  // namespace
}  // namespace Testing
