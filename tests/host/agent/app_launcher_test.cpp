/*
 * Checks how a click opens an application: the launcher either asks the bus to activate it or
 * starts its Exec line. Also checks how the core hands foreground clicks and badge counts to a
 * Launcher. Each fake records a call as one line of text, so expectations are lists of strings. A
 * failing fake throws PlatformError, and the tests expect the launcher to log one warning to the
 * sink instead of letting the error through. The core tests build DeliveryCore over FakeLedger and
 * FakeDesktop with FakeLauncher in CoreOptions. They set toast content before the first Deliver,
 * then drive the core with desktop events and clock changes.
 */
#include "agent/app_launcher.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/delivery_core.h"
#include "host/agent/agent_fakes.h"
#include "platform/error.h"
#include "support/utc.h"

// How a click brings an application up, and its badge: the launcher's choices through a fake bus
// and a fake process starter, and the core's through a fake launcher. No process, no bus.

namespace Testing {
namespace {

using Texts = std::vector<std::string>;

class FakeBus final : public ApplicationBus {
 public:
  // When set, both Activate and LauncherCount throw.
  bool fail = false;
  Texts calls;

  void Activate(const ApplicationActivation& a) override {
    if (fail) throw Platform::PlatformError(Platform::Failure::E_FAIL, "no one owns the name");
    std::string inputs;
    // Inputs are appended as " id=text" in the order the record holds them.
    for (const auto& [id, text] : a.record.inputs) inputs += " " + id + "=" + text;
    calls.push_back("activate " + a.app + " " + a.actionName + " key " + std::to_string(a.record.key) + " tag " +
                    a.record.tag + " action '" + a.record.action + "'" + inputs + " token '" + a.activationToken + "'");
  }
  void LauncherCount(const std::string& app, std::int64_t count) override {
    if (fail) throw Platform::PlatformError(Platform::Failure::E_FAIL, "no bus");
    calls.push_back("badge " + app + " " + std::to_string(count));
  }
};

class FakeStarter final : public ProcessStarter {
 public:
  bool fail = false;
  Texts started;

  void Start(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& variables) override {
    if (fail) throw Platform::PlatformError(Platform::Failure::E_FAIL, "cannot start it");
    std::string line;
    // Arguments are joined with spaces, so "/opt/my app" reads like two words in the expected
    // text.
    for (const auto& word : argv) line += (line.empty() ? "" : " ") + word;
    for (const auto& [name, value] : variables) line += " [" + name + "=" + value + "]";
    started.push_back(line);
  }
};

TEST(AppLauncher, OpensByTheDesktopEntryOverTheBusElseThroughExec) {
  // The Bus and Both entries have true in the fourth place, and the cases call them bus
  // activatable. Both also has an Exec line to fall back on.
  const DesktopEntry bus{"Bus", "", "", true, false, false, "/a/org.example.Bus.desktop"};
  // The expected start shows %i expanded to "--icon both-icon" and %U gone, since the record
  // carries no URLs.
  const DesktopEntry both{"Both", "both-icon", "both %i --open %U", true, false, false, "/a/org.example.Both.desktop"};
  // The quoted path stays one argument, and %c becomes the entry's name, Exec.
  const DesktopEntry exec{"Exec", "", "\"/opt/my app\" %c", false, false, false, "/a/org.example.Exec.desktop"};
  const DesktopEntry neither{"Neither", "", "", false, false, false, "/a/org.example.Neither.desktop"};
  // An unclosed quote cannot be split into words, so nothing starts and one warning is expected.
  const DesktopEntry broken{"Broken", "", "\"open", false, false, false, "/a/org.example.Broken.desktop"};
  const struct {
    const char* name;
    std::optional<DesktopEntry> entry;
    bool busFails;
    bool startFails;
    Texts calls;
    Texts started;
    std::size_t warnings;
  } cases[] = {
      {"no entry: left alone", std::nullopt, false, false, {}, {}, 0},
      {"bus activatable",
       bus,
       false,
       false,
       {"activate org.example.A snooze.5 key 7 tag t action 'snooze.5' reply=hi token 'tok'"},
       {},
       0},
      {"bus activatable, the bus refuses, no Exec", bus, true, false, {}, {}, 1},
      {"bus activatable, the bus refuses, Exec",
       both,
       true,
       false,
       {},
       {"both --icon both-icon --open [XDG_ACTIVATION_TOKEN=tok] [DESKTOP_STARTUP_ID=tok]"},
       1},
      {"Exec only",
       exec,
       false,
       false,
       {},
       {"/opt/my app Exec [XDG_ACTIVATION_TOKEN=tok] [DESKTOP_STARTUP_ID=tok]"},
       0},
      {"Exec that does not start", exec, false, true, {}, {}, 1},
      {"neither", neither, false, false, {}, {}, 1},
      {"Exec that cannot be read", broken, false, false, {}, {}, 1},
  };
  // Each case gets fresh fakes, so calls and logs never carry over from one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBus fakeBus;
    fakeBus.fail = c.busFails;
    FakeStarter starter;
    starter.fail = c.startFails;
    RecordingSink sink;
    // The lookup ignores the application id and returns the case's entry; with nullopt the
    // launcher neither calls nor warns.
    AppLauncher launcher([&](const std::string&) { return c.entry; }, fakeBus, starter, sink);
    ActivationRecord record;
    record.key = 7;
    record.app = "org.example.A";
    record.tag = "t";
    record.action = "snooze.5";
    record.inputs["reply"] = "hi";
    // A bus activation keeps "snooze.5" as the action name. An Exec start passes the token twice,
    // as XDG_ACTIVATION_TOKEN and as DESKTOP_STARTUP_ID.
    launcher.Open(record, "tok");
    EXPECT_EQ(fakeBus.calls, c.calls);
    EXPECT_EQ(starter.started, c.started);
    EXPECT_EQ(sink.logs.size(), c.warnings) << (sink.logs.empty() ? "" : sink.logs.front());
  }
}

TEST(AppLauncher, WithoutATokenNoneIsSetAndTheActionNameIsAlwaysValid) {
  FakeBus bus;
  FakeStarter starter;
  RecordingSink sink;
  AppLauncher launcher([](const std::string&) { return DesktopEntry{"E", "", "e", false, false, false, "/e.desktop"}; },
                       bus, starter, sink);
  // With an empty token no variables are passed, so the started line is just "e".
  launcher.Open(ActivationRecord{}, "");
  EXPECT_EQ(starter.started, Texts{"e"});

  const struct {
    const char* action;
    const char* name;
  } names[] = {{"", "default"}, {"snooze", "snooze"}, {"action=snooze;at=5", "default"}, {"a b", "default"}};
  for (const auto& n : names) {
    ActivationRecord record;
    record.action = n.action;
    EXPECT_EQ(AppLauncher::ActionName(record), n.name) << n.action;
  }
}

class FakeLauncher final : public Launcher {
 public:
  Texts calls;
  void Open(const ActivationRecord& record, const std::string& token) override {
    calls.push_back("open " + record.app + " '" + record.action + "' token '" + token + "'");
  }
  void Badge(const std::string& app, std::int64_t count) override {
    calls.push_back("badge " + app + " " + std::to_string(count));
  }
};

class LaunchingCoreTest : public ::testing::Test {
 protected:
  DeliveryCore& Start(std::string_view utc) {
    clock.Set(Utc(utc));
    CoreOptions options;
    options.launcher = &launcher;
    // Start sets the clock before building the core. The core is declared last, so it is destroyed
    // before the fakes it was built over.
    core = std::make_unique<DeliveryCore>(ledger, desktop, sink, clock, std::move(options));
    return *core;
  }
  // Content must be replaced before Deliver shows the toast, because the toast is shown from the
  // content the ledger holds.
  void Content(std::uint64_t key, const std::string& content) { ledger.Edit(key).toast.content = content; }

  Platform::ManualClock clock{Utc("2024-03-01T00:00")};
  FakeLedger ledger;
  FakeDesktop desktop;
  RecordingSink sink;
  FakeLauncher launcher;
  std::unique_ptr<DeliveryCore> core;
};

TEST_F(LaunchingCoreTest, ForegroundClicksOpenTheAppWithTheirTokenOthersOnlyRecord) {
  const auto key = ledger.Schedule("A", "1", "2024-03-01T09:10");
  Content(key,
          "<toast launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>T</text></binding></visual>"
          "<actions><input id=\"r\" type=\"text\"/>"
          "<action content=\"Send\" arguments=\"send\" hint-inputId=\"r\" activationType=\"background\"/>"
          "<action content=\"Open\" arguments=\"open\"/>"
          "<action content=\"Later\" arguments=\"later\" activationType=\"background\"/>"
          "<action content=\"Web\" arguments=\"https://example.org\" activationType=\"protocol\"/></actions></toast>");
  DeliveryCore& agent = Start("2024-03-01T09:10");
  agent.Deliver();
  // FakeDesktop gives its first notification id 1, and the events below name that id.
  ASSERT_EQ(desktop.notified.size(), 1u);

  using Kind = ::Desktop::DesktopEvent::Kind;
  const struct {
    std::vector<::Desktop::DesktopEvent> events;
    Texts opened;
  } cases[] = {
      {{{Kind::ActivationToken, 1, "tok-1", 0}, {Kind::Action, 1, "default", 0}}, {"open A '' token 'tok-1'"}},
      {{{Kind::Action, 1, "open", 0}}, {"open A 'open' token ''"}},
      {{{Kind::ActivationToken, 1, "tok-2", 0}, {Kind::Action, 1, "later", 0}}, {}},
      {{{Kind::Action, 1, "https://example.org", 0}}, {}},
      // The reply field's button comes before its text; the token waits for the text.
      {{{Kind::ActivationToken, 1, "tok-3", 0}, {Kind::Action, 1, "inline-reply", 0}, {Kind::Reply, 1, "hi", 0}}, {}},
      {{{Kind::ActivationToken, 1, "tok-4", 0}, {Kind::Action, 1, "open", 0}}, {"open A 'open' token 'tok-4'"}},
      // Another program's notification opens nothing.
      {{{Kind::Action, 99, "default", 0}}, {}},
  };
  std::size_t recorded = 0;
  for (const auto& c : cases) {
    launcher.calls.clear();
    for (const auto& event : c.events) agent.Handle(event);
    EXPECT_EQ(launcher.calls, c.opened) << c.events.back().text;
    // A case counts as one activation when its last event names toast 1. So the reply case's three
    // events count once, and the id 99 case counts not at all.
    recorded += c.events.back().id == 1 ? 1 : 0;
  }
  // Every activation of ours is recorded, whether or not it opened the app.
  EXPECT_EQ(ledger.activations.size(), recorded);
}

TEST_F(LaunchingCoreTest, AToastWhoseClickRunsInTheBackgroundRecordsWithoutOpening) {
  const auto key = ledger.Schedule("A", "1", "2024-03-01T09:10");
  Content(key,
          "<toast activationType=\"background\"><visual><binding template=\"ToastGeneric\"><text>T</text>"
          "</binding></visual></toast>");
  DeliveryCore& agent = Start("2024-03-01T09:10");
  agent.Deliver();
  // The toast's background activationType applies to the default click, so it is recorded but
  // opens nothing.
  agent.Handle({::Desktop::DesktopEvent::Kind::Action, 1, "default", 0});
  EXPECT_EQ(ledger.activations.size(), 1u);
  EXPECT_EQ(launcher.calls, Texts{});
}

TEST_F(LaunchingCoreTest, TheBadgeIsThatOfTheLatestShownToastToldWhenItChanges) {
  const auto badged = [](int badge) {
    return "<toast badge=\"" + std::to_string(badge) +
           "\"><visual><binding template=\"ToastGeneric\"><text>T</text></binding></visual></toast>";
  };
  Content(ledger.Schedule("A", "1", "2024-03-01T09:10"), badged(3));
  Content(ledger.Schedule("A", "2", "2024-03-01T09:20"), badged(5));
  // B's toast carries 0, and no call for B is expected anywhere below.
  Content(ledger.Schedule("B", "1", "2024-03-01T09:20"), badged(0));
  DeliveryCore& agent = Start("2024-03-01T09:00");
  agent.Deliver();
  EXPECT_EQ(launcher.calls, Texts{}) << "nothing shown: no badge";

  clock.Set(Utc("2024-03-01T09:10"));
  agent.Deliver();
  // A second Deliver with nothing changed adds no call.
  agent.Deliver();
  EXPECT_EQ(launcher.calls, Texts{"badge A 3"});

  clock.Set(Utc("2024-03-01T09:20"));
  agent.Deliver();
  // Only the latest shown toast counts, so 5 takes the place of 3.
  EXPECT_EQ(launcher.calls, (Texts{"badge A 3", "badge A 5"}));

  ledger.ClearHistory("A");
  // With A's history cleared, no shown toast is left, and the badge is told as 0.
  agent.Deliver();
  EXPECT_EQ(launcher.calls, (Texts{"badge A 3", "badge A 5", "badge A 0"}));

  // A new connection is told the badges again.
  Content(ledger.Schedule("A", "3", "2024-03-01T09:30"), badged(1));
  clock.Set(Utc("2024-03-01T09:30"));
  agent.Deliver();
  launcher.calls.clear();
  agent.DesktopLost();
  // After DesktopLost, the unchanged badge of 1 is told again.
  agent.Deliver();
  EXPECT_EQ(launcher.calls, Texts{"badge A 1"});

  // Without a bus at all there is no one to tell.
  launcher.calls.clear();
  agent.DesktopLost();
  desktop.state = DesktopState::Absent;
  // Even after DesktopLost, an Absent desktop gets no badge call.
  agent.Deliver();
  EXPECT_EQ(launcher.calls, Texts{});
}

}  // namespace
}  // namespace Testing
