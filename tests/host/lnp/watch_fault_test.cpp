// The shared store under faults between processes: a process killed half-way through a schedule,
// two processes scheduling at once, and files that are not a toast store.

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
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

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A record repeating every minute `count` times from a minute from now, so that none of its toasts
// falls due while a test looks at the schedule.
std::string Repeating(int id, int count) {
  return json({{"id", id},
               {"title", "Tick " + std::to_string(id)},
               {"trigger", {{"every", "minute"}, {"count", count}}}})
      .dump();
}

// The occurrences listed for the id, in listing order; each record is checked to be whole.
std::vector<int> Occurrences(const json& records, int id) {
  std::vector<int> occurrences;
  for (const json& record : records) {
    if (record.at("id") != id) continue;
    EXPECT_EQ(record.value("title", ""), "Tick " + std::to_string(id)) << record.dump();
    occurrences.push_back(record.at("trigger").at("occurrence"));
  }
  return occurrences;
}

// 1, 2, ..., count.
std::vector<int> FirstOccurrences(std::size_t count) {
  std::vector<int> occurrences(count);
  for (std::size_t i = 0; i < count; ++i) occurrences[i] = static_cast<int>(i + 1);
  return occurrences;
}

std::size_t ScheduledCount(const Environment& environment) {
  const json status = JsonOutput(RunLnp({"status"}, {}, environment));
  return status.is_object() ? status.value("scheduled", std::size_t{0}) : 0;
}

TEST(LnpStoreFaults, ProcessKilledWhileSchedulingLeavesAllOrNothing) {
  constexpr int COUNT = 4000;
  // Killed at several moments after it opened the store (SQLite makes the write-ahead log beside
  // the file when it first reads it): before, during or after its one transaction.
  for (const auto delay : {0ms, 5ms, 10ms, 20ms, 40ms}) {
    SCOPED_TRACE("killed " + std::to_string(delay.count()) + " ms after opening the store");
    TemporaryStore store;
    const Environment environment = store.Variables();
    LnpProcess scheduler({"schedule", "-"}, Repeating(9, COUNT), environment);
    ASSERT_TRUE(scheduler.Running());
    const std::filesystem::path log = store.File().string() + "-wal";
    // The schedule is rehearsed in memory first, which takes a while under the sanitizers.
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(log); }, std::chrono::seconds(90)));
    std::this_thread::sleep_for(delay);
    scheduler.Kill(SIGKILL);
    const LnpResult ended = scheduler.Wait();

    const json records = JsonOutput(RunLnp({"list"}, {}, environment));
    ASSERT_TRUE(records.is_array());
    const std::vector<int> occurrences = Occurrences(records, 9);
    EXPECT_EQ(occurrences.size(), records.size());
    // One schedule is one transaction: every toast, each once, or none.
    EXPECT_TRUE(occurrences.empty() || occurrences == FirstOccurrences(COUNT))
        << occurrences.size() << " toasts; exit " << ended.exitCode << ", signal " << ended.signal;
    EXPECT_EQ(JsonOutput(RunLnp({"ids"}, {}, environment)).size(), records.size());
    EXPECT_EQ(ScheduledCount(environment), records.size());

    // The dead process left no lock behind.
    Lnp({"schedule", "-"}, Repeating(10, 1), environment);
    EXPECT_EQ(ScheduledCount(environment), records.size() + 1);
  }
}

TEST(LnpStoreFaults, TwoProcessesSchedulingAtOnceLoseNothing) {
  TemporaryStore store;
  const Environment environment = store.Variables();
  constexpr int COUNT = 150;
  // The store file is made first, so that both processes race over toasts, not over making it.
  Lnp({"status", "--set-permission", "enabled"}, {}, environment);
  LnpProcess first({"schedule", "-"}, Repeating(1, COUNT), environment);
  LnpProcess second({"schedule", "-"}, Repeating(2, COUNT), environment);
  const LnpResult firstResult = first.Wait();
  const LnpResult secondResult = second.Wait();
  ASSERT_EQ(firstResult.exitCode, 0) << firstResult.err;
  ASSERT_EQ(secondResult.exitCode, 0) << secondResult.err;

  const json records = JsonOutput(RunLnp({"list", "--scheduled"}, {}, environment));
  ASSERT_EQ(records.size(), 2u * COUNT);
  EXPECT_EQ(Occurrences(records, 1), FirstOccurrences(COUNT));
  EXPECT_EQ(Occurrences(records, 2), FirstOccurrences(COUNT));
}

// A file that is not a toast store this program can use is refused by every command, with the
// store's failure code, and keeps every byte.
TEST(LnpStoreFaults, RefusesFilesThatAreNoToastStoreAndLeavesThemAlone) {
  std::string store;
  {
    TemporaryStore made;
    Lnp({"status", "--set-permission", "enabled"}, {}, made.Variables());
    store = ReadBytes(made.File());
  }
  ASSERT_GT(store.size(), 100u);
  // SQLite keeps PRAGMA user_version at offset 60 of the file and PRAGMA application_id at 68.
  const auto patched = [&](std::size_t offset, std::string bytes) {
    return store.substr(0, offset) + bytes + store.substr(offset + 4);
  };
  const struct {
    const char* what;
    std::string bytes;
    std::string code;
  } cases[] = {
      {"a text file", "these are my notes, not toasts\n", "[ERROR_BAD_FORMAT]"},
      {"another program's SQLite database", patched(68, "ABCD"), "[ERROR_BAD_FORMAT]"},
      {"a toast store of a newer layout", patched(60, std::string("\0\0\0\x63", 4)), "[ERROR_REVISION_MISMATCH]"},
      {"a toast store cut short", store.substr(0, 100), "[ERROR_FILE_CORRUPT]"},
  };
  const std::vector<std::vector<std::string>> commands = {{"status"}, {"watch", "--once"}, {"list"}, {"schedule", "-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryStore folder;
    WriteBytes(folder.File(), c.bytes);
    for (const auto& command : commands) {
      SCOPED_TRACE(command.front());
      const LnpResult result = RunLnp(command, Repeating(1, 1), folder.Variables());
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_NE(result.err.find(c.code), std::string::npos) << result.err;
      EXPECT_EQ(ReadBytes(folder.File()), c.bytes);
    }
  }
}

}  // namespace
}  // namespace Testing
