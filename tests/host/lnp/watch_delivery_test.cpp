// lnp watch as a user runs it, across processes on a store of the test's own: what it prints for the
// toasts others schedule, when it ends, and which toasts are its own.

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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

// The (id, occurrence) of each record in a listing, in its order.
std::vector<std::pair<int, int>> IdsAndOccurrences(const json& records) {
  // A repeating toast lists one record per occurrence, so id 2 with count 2 gives (2, 1) and (2,
  // 2).
  std::vector<std::pair<int, int>> result;
  for (const json& record : records) result.emplace_back(record.at("id"), record.at("trigger").at("occurrence"));
  return result;
}

TEST(LnpWatch, ShowsWhatOtherProcessesScheduleAndTheListingsFollow) {
  TemporaryStore store;
  const Environment environment = store.Variables("UTC");
  LnpResult waiting;
  const std::int64_t first = BeforeDue({environment}, [&](std::int64_t due) {
    Lnp({"schedule", "-"},
        json::array({{{"id", 1}, {"title", "Tea"}, {"text", "The tea is ready"}, {"trigger", {{"at", due}}}},
                     {{"id", 2},
                      {"title", "Stretch"},
                      {"text", "Stand up"},
                      {"trigger", {{"firstAt", due}, {"every", "second"}, {"count", 2}}}}})
            .dump(),
        environment);
    // Taken in the same callback as the scheduling, so the listing shows the records before any of
    // them fell due.
    waiting = RunLnp({"list"}, {}, environment);
  });

  // Three records: the one-off toast and the two occurrences of the repeating one.
  EXPECT_EQ(IdsAndOccurrences(JsonOutput(waiting)), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}}));

  // --until-empty returns once nothing is left scheduled, here after the last occurrence of id 2.
  const LnpResult watch = RunLnp({"watch", "--until-empty"}, {}, environment);
  EXPECT_EQ(watch.exitCode, 0) << watch.err;
  // Each line is the delivery time in UTC, the id, then the quoted title and text, separated by
  // two spaces. The two lines for id 2 are pinned at first + 1000 and first + 2000 ms.
  EXPECT_EQ(Lines(watch.out), (std::vector<std::string>{
                                  UtcText(first) + "  id=1  \"Tea\"  \"The tea is ready\"",
                                  UtcText(first + 1000) + "  id=2  \"Stretch\"  \"Stand up\"",
                                  UtcText(first + 2000) + "  id=2  \"Stretch\"  \"Stand up\"",
                              }));

  // Every delivered occurrence moved to the triggered history, leaving the scheduled listing
  // empty.
  const json shown = JsonOutput(RunLnp({"list", "--triggered"}, {}, environment));
  EXPECT_EQ(IdsAndOccurrences(shown), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {2, 2}}));
  EXPECT_EQ(JsonOutput(RunLnp({"list", "--scheduled"}, {}, environment)), json::array());

  Lnp({"clear-all"}, {}, environment);
  EXPECT_EQ(JsonOutput(RunLnp({"list"}, {}, environment)), json::array());
}

TEST(LnpWatch, OnceShowsWhatIsDueAndEachToastOnlyOnce) {
  TemporaryStore store;
  const Environment environment = store.Variables("UTC");
  const std::int64_t due = BeforeDue({environment}, [&](std::int64_t due) {
    Lnp({"schedule", "-"},
        json::array({{{"id", 4}, {"title", "Now"}, {"trigger", {{"at", due}}}},
                     {{"id", 5}, {"title", "Later"}, {"trigger", {{"at", due + 3'600'000}}}}})
            .dump(),
        environment);
  });
  // Waits until 100 ms past due, so that id 4 is due while id 5 is still an hour away.
  SleepUntil(due, 100ms);

  const LnpResult once = RunLnp({"watch", "--once"}, {}, environment);
  EXPECT_EQ(once.exitCode, 0) << once.err;
  // A toast without text shows its text as empty.
  EXPECT_EQ(once.out, UtcText(due) + "  id=4  \"Now\"  \"\"\n");

  // A second --once prints nothing: id 4 was delivered by the first, and id 5 stays scheduled.
  const LnpResult again = RunLnp({"watch", "--once"}, {}, environment);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(IdsAndOccurrences(JsonOutput(RunLnp({"list", "--scheduled"}, {}, environment))),
            (std::vector<std::pair<int, int>>{{5, 1}}));
}

TEST(LnpWatch, ShowsEveryApplicationsToastsOrOnlyThoseOfTheOneNamed) {
  TemporaryStore store;
  Environment mine = store.Variables("UTC");
  Environment other = mine;
  // Both applications schedule a toast with id 1; ids are kept apart per application.
  other["LNP_APP_ID"] = "Other.App";
  const std::int64_t due = BeforeDue({mine, other}, [&](std::int64_t due) {
    Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "Mine"}, {"trigger", {{"at", due}}}}).dump(), mine);
    Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "Theirs"}, {"trigger", {{"at", due + 1000}}}}).dump(), other);
  });

  // Run from the other environment, --app Other.App prints only that app's toast, so the filter
  // follows the flag and not the caller's own LNP_APP_ID.
  const LnpResult watchOther = RunLnp({"watch", "--until-empty", "--app", "Other.App"}, {}, mine);
  EXPECT_EQ(watchOther.out, UtcText(due + 1000) + "  id=1  \"Theirs\"  \"\"\n") << watchOther.err;
  // Without --app every application is watched. "Theirs" was already delivered above, so only
  // "Mine" remains to print.
  const LnpResult watchEvery = RunLnp({"watch", "--until-empty"}, {}, other);
  EXPECT_EQ(watchEvery.out, UtcText(due) + "  id=1  \"Mine\"  \"\"\n") << watchEvery.err;
}

TEST(LnpWatch, DeliversButDoesNotShowWhileToastsAreDisabled) {
  TemporaryStore store;
  const Environment environment = store.Variables("UTC");
  Lnp({"status", "--set-permission", "disabled"}, {}, environment);
  Lnp({"schedule", "-"}, json({{"id", 6}, {"title", "Quiet"}, {"trigger", json::object()}}).dump(), environment);

  const LnpResult watch = RunLnp({"watch", "--until-empty"}, {}, environment);
  EXPECT_EQ(watch.exitCode, 0) << watch.err;
  EXPECT_EQ(watch.out, "");
  // The toast is still delivered, with a notice on standard error instead of a line on standard
  // output.
  EXPECT_NE(watch.err.find("id=6 not shown"), std::string::npos) << watch.err;

  // Switching toasts on again does not bring back what was delivered while they were off.
  Lnp({"status", "--set-permission", "enabled"}, {}, environment);
  // The toast delivered while disabled stays in the history and is not shown now.
  const LnpResult after = RunLnp({"watch", "--once"}, {}, environment);
  EXPECT_EQ(after.out, "");
  EXPECT_EQ(IdsAndOccurrences(JsonOutput(RunLnp({"list", "--triggered"}, {}, environment))),
            (std::vector<std::pair<int, int>>{{6, 1}}));
}

// A watcher that runs on: it sees a toast scheduled after it started, prints the progress pushed
// into that toast later, and ends cleanly on the signal.
class LnpWatchRunning : public ::testing::TestWithParam<int> {};

TEST_P(LnpWatchRunning, ShowsLaterToastsAndProgressThenEndsCleanlyOnSignal) {
  // The signal under test, SIGTERM or SIGINT.
  const int stopSignal = GetParam();
  struct sigaction current {};
  // Reads the inherited disposition without changing it. With the signal ignored, the watcher
  // would not be stopped by it.
  ASSERT_EQ(::sigaction(stopSignal, nullptr, &current), 0);
  if (current.sa_handler == SIG_IGN) GTEST_SKIP() << "the test runs with the signal ignored, which lnp watch keeps";

  TemporaryStore store;
  const Environment environment = store.Variables("UTC");
  std::optional<LnpProcess> watcher;
  const std::int64_t due = BeforeDue({environment}, [&](std::int64_t due) {
    // A watcher of its own for each try, so that nothing of a try that came too late shows.
    watcher.reset();
    // Polls every 50 ms, so a toast scheduled after it started is picked up well within the sleeps
    // below.
    watcher.emplace(std::vector<std::string>{"watch", "--interval", "50"}, std::string_view(), environment);
    Lnp({"schedule", "-"},
        json({{"id", 7},
              {"title", "Backup"},
              {"text", "Copying files"},
              {"progressBar", {{"enabled", true}, {"value", 0}, {"status", "Copying"}, {"description", ""}}},
              {"trigger", {{"at", due}}}})
            .dump(),
        environment);
  });
  ASSERT_TRUE(watcher && watcher->Running());
  // Waits 1.5 s past due, so the toast line is printed before the progress changes.
  SleepUntil(due, 1500ms);
  // Value 0.5 becomes "Copying 50%" in the progress line.
  Lnp({"update", "-"},
      json(
          {{"id", 7}, {"progressBar", {{"enabled", true}, {"value", 0.5}, {"status", "Copying"}, {"description", ""}}}})
          .dump(),
      environment);
  // Gives the running watcher time to notice the update before it is stopped.
  std::this_thread::sleep_for(1500ms);
  watcher->Kill(stopSignal);
  const LnpResult result = watcher->Wait(20s);

  // Signal 0 with exit code 0: the watcher handled the signal and exited by itself instead of
  // being killed by it.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out;
  EXPECT_EQ(lines[0], UtcText(due) + "  id=7  \"Backup\"  \"Copying files\"  \"Copying 0%\"");
  // The progress line carries the moment it was seen, which the test does not pin.
  EXPECT_TRUE(lines[1].ends_with("  id=7  progress  \"Copying 50%\"")) << lines[1];
}

// Names each instance after its signal.
INSTANTIATE_TEST_SUITE_P(Signals, LnpWatchRunning, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

TEST(LnpWatch, RefusesArgumentsItDoesNotKnow) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // lnp's one form of usage errors: "lnp watch: <option>: <what is wrong>".
      {{"watch", "--forever"}, "not expected: --forever"},
      {{"watch", "--interval"}, "--interval: 1 required"},
      {{"watch", "--interval", "0"}, "--interval: takes milliseconds from 1 to 3600000, not '0'"},
      {{"watch", "--interval", "3600001"}, "not '3600001'"},
      {{"watch", "--interval=-5"}, "not '-5'"},
      {{"watch", "--interval", "1s"}, "not '1s'"},
      {{"watch", "--on-activate", " "}, "--on-activate: needs a command"},
      {{"watch", "--on-activate-timeout", "0"}, "--on-activate-timeout: takes seconds from 1 to 86400, not '0'"},
      {{"watch", "--on-activate-timeout", "1.5"}, "not '1.5'"},
      {{"watch", "--app", ""}, "--app: needs an application id"},
      {{"watch", "--missed", "some"}, "--missed: some not in {latest,all}"},
      {{"activations", "--all"}, "not expected: --all"},
      {{"status", "--set-permission"}, "--set-permission: 1 required"},
      {{"status", "--set-permission", "maybe"}, "--set-permission: takes enabled or disabled, not 'maybe'"},
      {{"status", "now"}, "not expected: now"},
  };
  TemporaryStore store;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    // A fresh store with no time zone given. Every case fails while its arguments are parsed.
    const LnpResult result = RunLnp(c.args, {}, store.Variables());
    // Each usage error exits 2, prints nothing on standard output, and names the problem on
    // standard error together with the command's usage line.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("usage: lnp " + c.args.front()), std::string::npos) << result.err;
  }
  // Nothing was opened, so nothing was made.
  EXPECT_FALSE(std::filesystem::exists(store.File()));
}

}  // namespace
}  // namespace Testing
