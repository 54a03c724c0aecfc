// lnp watch hearing back from the desktop (the fake server of tests/host/desktop plays the user):
// clicks, buttons and replies recorded as activations, printed and handed to --on-activate; the
// desktop following cancels and progress across restarts; a server that comes late or restarts.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"
#include "support/private_session_bus.h"
#include "support/scoped_env.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Keeps, in recorded order, those calls on the bus whose "method" equals the given name.
std::vector<json> Called(const PrivateSessionBus& bus, const std::string& method) {
  std::vector<json> calls;
  for (json& call : bus.Calls()) {
    if (call.at("method") == method) calls.push_back(std::move(call));
  }
  return calls;
}

// An unreadable or missing file yields an empty text, because the iterator starts at its end.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The activation lines of lnp's output as JSON, "time" checked for its form and then left out.
std::vector<json> ActivationLines(const std::string& out) {
  // Only lines starting with '{' are parsed, so plain status lines in the output are skipped. The
  // environment sets TZ to UTC, so each time must end in "+00:00". The time is then erased, so
  // expectations do not depend on the clock.
  std::vector<json> activations;
  for (const std::string& line : Lines(out)) {
    if (line.empty() || line.front() != '{') continue;
    json activation = json::parse(line);
    const std::string time = activation.value("time", "");
    EXPECT_EQ(time.substr(0, 2), "20") << time;
    EXPECT_TRUE(time.ends_with("+00:00")) << time;
    activation.erase("time");
    activations.push_back(std::move(activation));
  }
  return activations;
}

// The text holds markup characters to check escaping. The two actions are a button and an input
// with a submit title and a placeholder.
const json TEA = {
    {"id", 3},
    {"title", "Tea"},
    {"text", "<b>ready</b> & hot"},
    {"actions",
     {{{"type", "button"}, {"id", "done"}, {"title", "Done"}},
      {{"type", "input"}, {"id", "answer"}, {"title", "Answer"}, {"submitTitle", "Send"}, {"emptyText", "Type here"}}}},
    {"trigger", json::object()}};

// What lnp list prints for TEA once shown.
json TeaRecord() {
  // The "options" each activation of TEA is expected to carry: the record as listed, with defaults
  // filled in and no actions.
  return {{"id", 3},    {"title", "Tea"},  {"text", "<b>ready</b> & hot"},
          {"badge", 0}, {"silent", false}, {"trigger", {{"count", 1}, {"occurrence", 1}}}};
}

class LnpWatchActivation : public ::testing::Test {
 protected:
  // The capabilities are announced through LNP_FAKE_CAPABILITIES, set before the bus is created.
  // The environment then replaces the nonexistent socket from Variables with the private bus's
  // address.
  void Start(const char* capabilities,
             PrivateSessionBus::Services services = PrivateSessionBus::Services::NotificationServer) {
    if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
    const ScopedEnv announced("LNP_FAKE_CAPABILITIES", capabilities);
    bus.emplace(services);
    ASSERT_TRUE(bus->Running());
    environment = store.Variables("UTC");
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus->Address();
  }

  // The id of the count-th notification once the server has it.
  std::uint32_t NotifiedId(std::size_t count) {
    EXPECT_TRUE(Eventually([&] { return Called(*bus, "Notify").size() >= count; }));
    const auto calls = Called(*bus, "Notify");
    return calls.size() >= count ? calls[count - 1].at("id").get<std::uint32_t>() : 0;
  }

  // bus is optional so that it is built only in Start, after the check that skips the test.
  TemporaryStore store;
  std::optional<PrivateSessionBus> bus;
  Environment environment;
};

TEST_F(LnpWatchActivation, ClicksAreRecordedPrintedAndHandedToTheCommandWhichTakesThoseItHandled) {
  Start("actions,body,body-markup");
  const std::filesystem::path handed = store.Folder() / "handed.jsonl";
  // The command notes each activation and handles (ends with status 0 for) only "done".
  const std::filesystem::path command = store.Folder() / "handle.sh";
  // tee appends every activation to handed. grep exits 0 only for the "done" action, so only that
  // one counts as handled.
  std::ofstream(command) << "tee -a " << handed.string() << " | grep '\"action\":\"done\"' >/dev/null\n";
  LnpProcess watcher({"watch", "--interval", "50", "--on-activate", "sh " + command.string()}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"}, TEA.dump(), environment);
  const std::uint32_t id = NotifiedId(1);
  const json shown = Called(*bus, "Notify")[0];
  // The server reads markup, so the text is escaped; the input without a reply field is a button.
  EXPECT_EQ(shown.at("body"), "&lt;b&gt;ready&lt;/b&gt; &amp; hot");
  // Without inline-reply support the input becomes a plain action "input:answer", listed in key
  // and label pairs beside "default" and "done".
  EXPECT_EQ(shown.at("actions"), json({"default", "Open", "input:answer", "Send (answer in the app)", "done", "Done"}));

  // The fake server's control calls take typed arguments, here the notification id as uint32.
  const std::string target = "uint32:" + std::to_string(id);
  ASSERT_TRUE(bus->Control("InvokeAction", {target, "string:done"}));
  ASSERT_TRUE(bus->Control("InvokeAction", {target, "string:default"}));
  ASSERT_TRUE(bus->Control("InvokeAction", {target, "string:input:answer"}));
  // Another program's notification, and a key the toast never had, are no activations.
  ASSERT_TRUE(bus->Control("InvokeAction", {"uint32:999", "string:done"}));
  ASSERT_TRUE(bus->Control("InvokeAction", {target, "string:forged"}));
  // The default click is recorded with an empty action, and an input activated as a button has
  // empty inputs.
  const auto activation = [&](const char* action) {
    return json{{"app", "LocalNotificationProxy.App"},
                {"id", 3},
                {"occurrence", 1},
                {"action", action},
                {"inputs", json::object()},
                {"options", TeaRecord()}};
  };
  // Every real activation is printed and handed on, but the handled "done" is no longer kept,
  // which leaves the two in untaken.
  const std::vector<json> expected = {activation("done"), activation(""), activation("answer")};
  const std::vector<json> untaken = {activation(""), activation("answer")};
  // The test waits both for three lines in the handed file and for the kept activations to match
  // untaken.
  ASSERT_TRUE(Eventually([&] {
    return Lines(ReadText(handed)).size() >= 3 &&
           ActivationLines(RunLnp({"activations"}, {}, environment).out) == untaken;
  })) << RunLnp({"activations"}, {}, environment).out;
  watcher.Kill(SIGTERM);
  const LnpResult watched = watcher.Wait(20s);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;

  // The watcher prints the activations in the order they were invoked.
  EXPECT_EQ(ActivationLines(watched.out), expected) << watched.out;
  // The commands start in order but a few run at once, so they may finish in another.
  std::vector<json> handedLines = ActivationLines(ReadText(handed));
  std::vector<json> expectedSorted = expected;
  // Both sides are sorted, so the comparison ignores the order in which the commands finished.
  std::sort(handedLines.begin(), handedLines.end());
  std::sort(expectedSorted.begin(), expectedSorted.end());
  EXPECT_EQ(handedLines, expectedSorted);
  // --take prints the kept activations and removes them, so a second --take prints nothing.
  EXPECT_EQ(ActivationLines(RunLnp({"activations", "--take"}, {}, environment).out), untaken);
  EXPECT_EQ(RunLnp({"activations", "--take"}, {}, environment).out, "");
}

// The children of the process, read from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != "Z") children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

// The command "sleep 1000" never finishes on its own, so ending the watcher must also end it.
TEST_F(LnpWatchActivation, ASignalEndsTheAgentAndTheCommandThatHangs) {
  Start("actions,body");
  LnpProcess watcher({"watch", "--on-activate", "sleep 1000"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"}, TEA.dump(), environment);
  const std::uint32_t id = NotifiedId(1);
  ASSERT_TRUE(bus->Control("InvokeAction", {"uint32:" + std::to_string(id), "string:done"}));
  std::vector<pid_t> hung;
  // hung is filled inside the condition, so it keeps the last non-empty list of the watcher's
  // children.
  ASSERT_TRUE(Eventually([&] { return !(hung = ChildrenOf(watcher.Pid())).empty(); }));

  const auto start = std::chrono::steady_clock::now();
  watcher.Kill(SIGTERM);
  const LnpResult watched = watcher.Wait(20s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  EXPECT_FALSE(watched.timedOut);
  // Not a speed goal: an agent that waited for the command would not end before the deadline.
  EXPECT_LT(took, 10s);
  // kill with signal 0 sends nothing and fails when the process no longer exists.
  for (const pid_t child : hung) EXPECT_NE(::kill(child, 0), 0) << "the command " << child << " runs on";
  EXPECT_NE(watched.err.find("--on-activate still running as the agent ends"), std::string::npos) << watched.err;
}

// With inline-reply, the input becomes the server's reply field "inline-reply" labelled "Send",
// and emptyText becomes the placeholder hint.
TEST_F(LnpWatchActivation, RepliesTypedIntoTheServersFieldCarryTheirText) {
  Start("actions,body,inline-reply");
  LnpProcess watcher({"watch", "--interval", "50", "--json"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"}, TEA.dump(), environment);
  const std::uint32_t id = NotifiedId(1);
  const json shown = Called(*bus, "Notify")[0];
  EXPECT_EQ(shown.at("actions"), json({"inline-reply", "Send", "done", "Done"}));
  EXPECT_EQ(shown.at("hints").at("x-kde-reply-placeholder-text"), "Type here");
  ASSERT_TRUE(bus->Control("Reply", {"uint32:" + std::to_string(id), "string:Milk, please"}));
  ASSERT_TRUE(Eventually([&] { return !RunLnp({"activations"}, {}, environment).out.empty(); }));
  watcher.Kill(SIGTERM);
  const LnpResult watched = watcher.Wait(20s);
  std::vector<json> events;
  // With --json every output line is an event: first "shown", then "activated" with the typed text
  // under the input's id.
  for (const std::string& line : Lines(watched.out)) events.push_back(json::parse(line));
  ASSERT_EQ(events.size(), 2u) << watched.out;
  EXPECT_EQ(events[0].at("event"), "shown");
  EXPECT_EQ(events[1].at("event"), "activated");
  EXPECT_EQ(events[1].at("action"), "answer");
  EXPECT_EQ(events[1].at("inputs"), json({{"answer", "Milk, please"}}));
}

TEST_F(LnpWatchActivation, ToastsCancelledOrClearedWhileShownAreClosed) {
  Start("actions,body");
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"},
      json::array({{{"id", 1}, {"title", "One"}, {"trigger", json::object()}},
                   {{"id", 2}, {"title", "Two"}, {"trigger", json::object()}}})
          .dump(),
      environment);
  // The test waits until both toasts were sent, so the cancel below meets a notification already
  // shown.
  NotifiedId(2);
  const auto shown = Called(*bus, "Notify");
  Lnp({"cancel", "1"}, {}, environment);
  ASSERT_TRUE(Eventually([&] { return Called(*bus, "CloseNotification").size() == 1; }));
  Lnp({"clear-all"}, {}, environment);
  ASSERT_TRUE(Eventually([&] { return Called(*bus, "CloseNotification").size() == 2; }));
  watcher.Kill(SIGTERM);
  EXPECT_EQ(watcher.Wait(20s).exitCode, 0);
  const auto closed = Called(*bus, "CloseNotification");
  // cancel closes only the first notification. clear-all then closes the one left, which the
  // server reports as having been shown.
  EXPECT_EQ(closed[0].at("id"), shown[0].at("id"));
  EXPECT_EQ(closed[1].at("id"), shown[1].at("id"));
  EXPECT_EQ(closed[1].at("was_shown"), true);
}

TEST_F(LnpWatchActivation, ClearAllClosesEveryNotificationStillOpenNotOnlyThoseInTheHistory) {
  Start("actions,body");
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  // Schedules ids from..to inclusive in one call, each with an empty trigger.
  const auto schedule = [&](int from, int to) {
    json records = json::array();
    for (int id = from; id <= to; ++id) {
      records.push_back({{"id", id}, {"title", "T" + std::to_string(id)}, {"trigger", json::object()}});
    }
    Lnp({"schedule", "-"}, records.dump(), environment);
  };
  // The first ten shown, then pushed out of the history of 20 by the next 25, five of which were
  // pushed out before the watcher showed them.
  schedule(1, 10);
  NotifiedId(10);
  schedule(11, 35);
  NotifiedId(35);
  Lnp({"clear-all"}, {}, environment);
  // 35 is every notification the watcher showed, the ones that left the history included.
  EXPECT_TRUE(Eventually([&] { return Called(*bus, "CloseNotification").size() >= 35; }));
  watcher.Kill(SIGTERM);
  EXPECT_EQ(watcher.Wait(20s).exitCode, 0);
  std::set<std::uint32_t> notified;
  for (const json& call : Called(*bus, "Notify")) notified.insert(call.at("id").get<std::uint32_t>());
  std::set<std::uint32_t> closed;
  for (const json& call : Called(*bus, "CloseNotification")) closed.insert(call.at("id").get<std::uint32_t>());
  // The ids must be distinct, so each toast was shown once, and each was closed.
  EXPECT_EQ(notified.size(), 35u);
  EXPECT_EQ(closed, notified);
}

// The first agent shows the toast and exits. A second one must replace that notification, not add
// a new one.
TEST_F(LnpWatchActivation, ProgressReplacesANotificationAnEarlierAgentShowed) {
  Start("actions,body");
  Lnp({"schedule", "-"},
      json({{"id", 8},
            {"title", "Backup"},
            {"progressBar", {{"enabled", true}, {"value", 0}, {"status", "Waiting"}}},
            {"trigger", json::object()}})
          .dump(),
      environment);
  // --until-empty lets this first agent end on its own once nothing is left to show.
  ASSERT_EQ(RunLnp({"watch", "--until-empty"}, {}, environment).exitCode, 0);
  const std::uint32_t id = NotifiedId(1);
  Lnp({"update", "-"},
      json({{"id", 8}, {"progressBar", {{"enabled", true}, {"value", 0.5}, {"status", "Copying"}}}}).dump(),
      environment);
  const LnpResult second = RunLnp({"watch", "--once"}, {}, environment);
  // The value 0.5 is printed as 50% after the status text.
  EXPECT_NE(second.out.find("progress  \"Copying 50%\""), std::string::npos) << second.out;
  const auto calls = Called(*bus, "Notify");
  ASSERT_EQ(calls.size(), 2u);
  // The second Notify names the id the server gave the first one, so the server replaces it.
  EXPECT_EQ(calls[1].at("replaces_id"), id);
}

TEST_F(LnpWatchActivation, AServerThatComesLateOrRestartsIsUsed) {
  // No notification server is running at first, only the bus.
  Start("actions,body", PrivateSessionBus::Services::None);
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(bus->StartNotificationServer());
  std::this_thread::sleep_for(300ms);
  Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "First"}, {"trigger", json::object()}}).dump(), environment);
  NotifiedId(1);
  // The restarted server is a new one, and the watcher must use it for the second toast.
  bus->StopNotificationServer();
  ASSERT_TRUE(bus->StartNotificationServer());
  std::this_thread::sleep_for(300ms);
  Lnp({"schedule", "-"}, json({{"id", 2}, {"title", "Second"}, {"trigger", json::object()}}).dump(), environment);
  NotifiedId(2);
  watcher.Kill(SIGTERM);
  const LnpResult watched = watcher.Wait(20s);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  const auto calls = Called(*bus, "Notify");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].at("summary"), "First");
  EXPECT_EQ(calls[1].at("summary"), "Second");
  // One output line for each of the two toasts shown.
  EXPECT_EQ(Lines(watched.out).size(), 2u) << watched.out;
}

TEST_F(LnpWatchActivation, ToastsDueWhileNoServiceAnswersWaitAndAreSentOnceOneComes) {
  Start("actions,body", PrivateSessionBus::Services::None);
  LnpProcess watcher({"watch"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "Early"}, {"trigger", json::object()}}).dump(), environment);
  // Printed at once, but not shown: no listing of pending toasts tells, so give the agent its turn.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(Called(*bus, "Notify").empty());
  ASSERT_TRUE(bus->StartNotificationServer());
  NotifiedId(1);
  watcher.Kill(SIGTERM);
  const LnpResult watched = watcher.Wait(20s);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  EXPECT_EQ(Lines(watched.out).size(), 1u) << watched.out;
  // The watcher warns on standard error while a due toast cannot be sent.
  EXPECT_NE(watched.err.find("warning: 1 toast waits for the desktop"), std::string::npos) << watched.err;
  const auto calls = Called(*bus, "Notify");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].at("summary"), "Early");
  // Sent, so a later agent has nothing left to show.
  EXPECT_EQ(RunLnp({"watch", "--once"}, {}, environment).out, "");
}

// LNP_APP_ID is set only for the second schedule, so the two toasts belong to different apps.
TEST_F(LnpWatchActivation, ServesEveryApplicationWithAllApps) {
  Start("actions,body");
  Environment other = environment;
  other["LNP_APP_ID"] = "Other.App";
  Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "Mine"}, {"trigger", json::object()}}).dump(), environment);
  Lnp({"schedule", "-"}, json({{"id", 2}, {"title", "Theirs"}, {"trigger", json::object()}}).dump(), other);
  // A single run with --all-apps shows both apps' toasts, in the order they were scheduled.
  const LnpResult watched = RunLnp({"watch", "--all-apps", "--until-empty", "--json"}, {}, environment);
  ASSERT_EQ(watched.exitCode, 0) << watched.err;
  std::vector<std::pair<std::string, std::string>> shown;
  for (const std::string& line : Lines(watched.out)) {
    const json event = json::parse(line);
    shown.emplace_back(event.at("app"), event.at("title"));
  }
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"LocalNotificationProxy.App", "Mine"},
                                                                     {"Other.App", "Theirs"}}));
  const auto calls = Called(*bus, "Notify");
  ASSERT_EQ(calls.size(), 2u);
  // The server sees the toast's own app as the notification's app name.
  EXPECT_EQ(calls[1].at("app_name"), "Other.App");
}

}  // namespace
}  // namespace Testing
