// One delivery agent per store: a second `lnp watch` on the store of a running one says which
// process delivers its toasts and ends, the first going on; once the first ends, another starts.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(LnpWatchOneAgent, ASecondAgentOnTheStoreNamesTheFirstAndEnds) {
  TemporaryStore store;
  const Environment environment = store.Variables("UTC");
  LnpProcess first({"watch"}, {}, environment);
  ASSERT_TRUE(first.Running());
  const std::filesystem::path lock = store.File().string() + ".agent.lock";
  ASSERT_TRUE(Eventually([&] {
    std::ifstream in(lock);
    std::string pid;
    return std::getline(in, pid) && pid == std::to_string(first.Pid());
  }));
  EXPECT_EQ(std::filesystem::status(lock).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  for (const std::vector<std::string>& second : {std::vector<std::string>{"watch"}, {"watch", "--once"}}) {
    const LnpResult refused = RunLnp(second, {}, environment);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "lnp watch: error: another agent (pid " + std::to_string(first.Pid()) +
                               ") delivers the toasts of " + store.File().string() +
                               "; stop it first, or leave the delivery to it (the user unit stops with 'systemctl "
                               "--user stop lnp-watch')\n");
  }

  // The first goes on delivering.
  const std::int64_t due = BeforeDue({environment}, [&](std::int64_t due) {
    Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "Tea"}, {"trigger", {{"at", due}}}}).dump(), environment);
  });
  SleepUntil(due, 1500ms);
  first.Kill(SIGTERM);
  const LnpResult watched = first.Wait(20s);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  EXPECT_EQ(watched.out, UtcText(due) + "  id=1  \"Tea\"  \"\"\n");

  const LnpResult next = RunLnp({"watch", "--once"}, {}, environment);
  EXPECT_EQ(next.exitCode, 0) << next.err;
}

}  // namespace
}  // namespace Testing
