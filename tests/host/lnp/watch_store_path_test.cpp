// lnp watch on a store whose file goes away and comes back: it waits while the path names
// nothing, says so once, and shows the toasts of the file put in its place.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::HasSubstr;

TEST(LnpWatchStorePath, WaitsForADeletedStoreAndShowsTheOneMovedInItsPlace) {
  TemporaryStore store;
  const Environment environment = store.Variables("UTC");
  Environment elsewhere = environment;
  const std::filesystem::path copy = store.Folder() / "copy.db";
  elsewhere["LNP_TOAST_STORE"] = copy.string();

  std::optional<LnpProcess> watcher;
  const std::int64_t due = BeforeDue({elsewhere, environment}, [&](std::int64_t due) {
    watcher.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store.File().string() + suffix);
    std::filesystem::remove(copy);
    // Made before the watcher starts, deleted once it runs.
    Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "Old"}, {"trigger", {{"at", due}}}}).dump(), environment);
    watcher.emplace(std::vector<std::string>{"watch"}, std::string_view(), environment);
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(store.File().string() + "-wal"); }));
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(store.File().string() + suffix);
    std::this_thread::sleep_for(200ms);
    Lnp({"schedule", "-"}, json({{"id", 2}, {"title", "Moved in"}, {"trigger", {{"at", due}}}}).dump(), elsewhere);
    std::filesystem::rename(copy, store.File());
  });
  ASSERT_TRUE(watcher && watcher->Running());
  SleepUntil(due, 1500ms);
  watcher->Kill(SIGTERM);
  const LnpResult result = watcher->Wait(20s);

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Lines(result.out), std::vector<std::string>{UtcText(due) + "  id=2  \"Moved in\"  \"\""});
  EXPECT_THAT(result.err, HasSubstr("the toast store " + store.File().string() + " was deleted"));
}

}  // namespace
}  // namespace Testing
