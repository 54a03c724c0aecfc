// lnp watch as an unattended delivery agent: killed at any moment it loses no toast and shows none
// twice on the desktop, it shows what fell due while it did not run (also past the history's
// quota), marks what is late, and logs in a form meant for logs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"
#include "support/private_session_bus.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Records 1 to count titled "T<id>", each due at due.
std::string DueTogether(int count, std::int64_t due) {
  json records = json::array();
  for (int id = 1; id <= count; ++id) {
    records.push_back({{"id", id}, {"title", "T" + std::to_string(id)}, {"trigger", {{"at", due}}}});
  }
  return records.dump();
}

// The ids of the toast lines printed (not progress or activation lines).
std::multiset<int> PrintedIds(const std::string& out) {
  std::multiset<int> ids;
  for (const std::string& line : Lines(out)) {
    const auto at = line.find("  id=");
    if (at == std::string::npos || line.find("  progress  ") != std::string::npos) continue;
    ids.insert(std::stoi(line.substr(at + 5)));
  }
  return ids;
}

TEST(LnpWatchAgent, ShowsEveryToastThatFellDueWhileItDidNotRunEvenPastTheHistory) {
  TemporaryStore store;
  const Environment environment = store.Variables("UTC");
  constexpr int COUNT = 30;
  const std::int64_t due = BeforeDue({environment}, [&](std::int64_t due) {
    Lnp({"schedule", "-"}, DueTogether(COUNT, due), environment);
  });
  SleepUntil(due, 100ms);
  // Another process's call delivers the toasts and trims the history to its quota of 20.
  EXPECT_EQ(JsonOutput(RunLnp({"list", "--triggered"}, {}, environment)).size(), 20u);

  const LnpResult once = RunLnp({"watch", "--once"}, {}, environment);
  ASSERT_EQ(once.exitCode, 0) << once.err;
  std::multiset<int> expected;
  for (int id = 1; id <= COUNT; ++id) expected.insert(id);
  EXPECT_EQ(PrintedIds(once.out), expected) << once.out;
  EXPECT_EQ(RunLnp({"watch", "--once"}, {}, environment).out, "");
  // The history keeps its quota.
  EXPECT_EQ(JsonOutput(RunLnp({"list", "--triggered"}, {}, environment)).size(), 20u);
}

TEST(LnpWatchAgent, MarksToastsThatFellDueLongBeforeItStarted) {
  TemporaryStore store;
  // A zone without summer time, half an hour off the hour: the offset is always +05:30.
  const Environment environment = store.Variables("Asia/Kolkata");
  const std::int64_t due = BeforeDue({environment}, [&](std::int64_t due) {
    Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "Missed"}, {"trigger", {{"at", due}}}}).dump(), environment);
  });
  SleepUntil(due, std::chrono::seconds(5) + 500ms);
  const LnpResult once = RunLnp({"watch", "--once", "--json"}, {}, environment);
  ASSERT_EQ(once.exitCode, 0) << once.err;
  const auto lines = Lines(once.out);
  ASSERT_EQ(lines.size(), 1u) << once.out;
  const json shown = json::parse(lines[0]);
  EXPECT_EQ(shown.at("event"), "shown");
  EXPECT_EQ(shown.at("id"), 1);
  EXPECT_EQ(shown.at("title"), "Missed");
  EXPECT_EQ(shown.at("deliveryTime"), UtcText(due + 19'800'000) + "+05:30");
  EXPECT_EQ(shown.at("late"), true);
}

// Runs lnp in the environment with standard error appended to the file, through the shell, so
// that the test knows the stream lnp writes to; returns the exit status.
int RunWithErrorsTo(const std::vector<std::string>& args, const Environment& environment,
                    const std::filesystem::path& file) {
  const auto quoted = [](const std::string& text) {
    std::string result = "'";
    for (const char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
  };
  // env takes its removals before its settings.
  std::string removals;
  std::string settings;
  for (const auto& [name, value] : environment) {
    if (value) {
      settings += " " + quoted(name + "=" + *value);
    } else {
      removals += " -u " + quoted(name);
    }
  }
  std::string command = "env" + removals + settings;
  command += " " + quoted(LNP_BINARY);
  for (const std::string& arg : args) command += " " + quoted(arg);
  command += " </dev/null >/dev/null 2>>" + quoted(file.string());
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LnpWatchAgent, LogsWithJournalPrioritiesWhenItsErrorsGoToTheJournal) {
  TemporaryStore store;
  Environment environment = store.Variables("UTC");
  Lnp({"status", "--set-permission", "disabled"}, {}, environment);
  const std::filesystem::path log = store.Folder() / "journal";
  std::ofstream(log).close();
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  const std::string stream = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);

  // Standard error is the stream named: journal priorities.
  Lnp({"schedule", "-"}, json({{"id", 6}, {"title", "Quiet"}, {"trigger", json::object()}}).dump(), environment);
  environment["JOURNAL_STREAM"] = stream;
  EXPECT_EQ(RunWithErrorsTo({"watch", "--until-empty"}, environment, log), 0);
  // Another stream (an inherited variable, errors sent elsewhere): the plain form.
  environment["JOURNAL_STREAM"] = std::nullopt;
  Lnp({"schedule", "-"}, json({{"id", 7}, {"title", "Quiet"}, {"trigger", json::object()}}).dump(), environment);
  environment["JOURNAL_STREAM"] = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1);
  EXPECT_EQ(RunWithErrorsTo({"watch", "--until-empty"}, environment, log), 0);

  std::ifstream in(log);
  const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(written.find("<5>lnp watch: toast id=6 not shown"), std::string::npos) << written;
  EXPECT_NE(written.find("lnp watch: notice: toast id=7 not shown"), std::string::npos) << written;
  EXPECT_EQ(written.find("<5>lnp watch: toast id=7"), std::string::npos) << written;
}

// Commands other than watch start without D-Bus: the notifier is a module only watch loads (the
// dynamic loader's own account, LD_DEBUG=libs, names every library it opens).
TEST(LnpWatchAgent, OnlyWatchLoadsTheDesktopModule) {
  TemporaryStore store;
  Environment environment = store.Variables("UTC");
  Lnp({"status", "--set-permission", "enabled"}, {}, environment);
  environment["LD_DEBUG"] = "libs";
  for (const std::vector<std::string>& command : {std::vector<std::string>{"ids"}, {"list"}, {"status"}}) {
    const LnpResult result = RunLnp(command, {}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("libdbus"), std::string::npos) << command.front() << " loaded libdbus";
    EXPECT_EQ(result.err.find("libLnpDesktop"), std::string::npos) << command.front();
  }
  const LnpResult watch = RunLnp({"watch", "--once"}, {}, environment);
  EXPECT_EQ(watch.exitCode, 0);
  EXPECT_NE(watch.err.find("libLnpDesktop.so"), std::string::npos);
  EXPECT_NE(watch.err.find("libdbus-1.so"), std::string::npos);
}

TEST(LnpWatchAgent, KilledAtAnyMomentItShowsEveryToastAndNoneTwiceOnTheDesktop) {
  if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.Running());
  TemporaryStore store;
  Environment environment = store.Variables("UTC");
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.Address();
  constexpr int COUNT = 200;
  const std::int64_t due = BeforeDue({environment}, [&](std::int64_t due) {
    Lnp({"schedule", "-"}, DueTogether(COUNT, due), environment);
  });
  SleepUntil(due, 100ms);

  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> pause(0, 120);
  std::multiset<int> printed;
  std::string warnings;
  int kills = 0;
  for (int round = 0; round < 12; ++round) {
    LnpProcess watcher({"watch", "--interval", "20"}, {}, environment);
    ASSERT_TRUE(watcher.Running());
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    watcher.Kill(SIGKILL);
    const LnpResult killed = watcher.Wait(20s);
    kills += killed.signal == SIGKILL;
    warnings += killed.err;
    const auto ids = PrintedIds(killed.out);
    printed.insert(ids.begin(), ids.end());
  }
  const LnpResult last = RunLnp({"watch", "--once"}, {}, environment);
  ASSERT_EQ(last.exitCode, 0) << last.err;
  warnings += last.err;
  const auto ids = PrintedIds(last.out);
  printed.insert(ids.begin(), ids.end());
  EXPECT_GT(kills, 0);

  for (int id = 1; id <= COUNT; ++id) EXPECT_GE(printed.count(id), 1u) << "toast " << id << " never printed";
  // Each toast became one new notification, a toast shown again after a kill replacing it; the
  // only exception is a toast whose notification the server made while the agent died waiting
  // for its id, and the next agent says so.
  std::map<std::string, int> created;
  for (const json& call : bus.Calls()) {
    if (call.at("method") == "Notify" && call.at("replaces_id") == 0) ++created[call.at("summary")];
  }
  EXPECT_EQ(created.size(), static_cast<std::size_t>(COUNT));
  int extra = 0;
  for (const auto& [summary, count] : created) {
    if (count == 1) continue;
    extra += count - 1;
    const std::string warning = "toast id=" + summary.substr(1) + " may show twice on the desktop";
    EXPECT_NE(warnings.find(warning), std::string::npos) << summary << " shown as new twice without a warning";
  }
  // At most one toast is in flight at a kill; on a loaded machine the same toast may be in flight
  // at several kills in a row, each adding one notification.
  EXPECT_LE(extra, kills);
}

}  // namespace
}  // namespace Testing
