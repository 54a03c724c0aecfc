// lnp watch on a real desktop: Debian's dunst under Xvfb on a private bus. What a person sees is
// read back from dunst itself (dunstctl, its history, a script it runs for each bubble), and a
// person's choice is made through dunst's own context menu. On a failure the screen is saved as a
// picture into the test's output folder.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/dunst/dunst_desktop.h"
#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Long enough for a loaded machine; a healthy run takes a fraction of it.
constexpr auto SEEN_WITHIN = 15s;

class LnpWatchOnDunst : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = DunstDesktop::MissingTools()) GTEST_SKIP() << *missing;
    desktop.emplace();
    ASSERT_TRUE(desktop->Running());
    environment = store.Variables("UTC");
    desktop->AddTo(environment);
  }

  void TearDown() override {
    if (!HasFailure() || !desktop || !desktop->Running()) return;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    if (const auto picture = desktop->Screenshot(LNP_TEST_OUTPUT_DIR, name)) {
      std::cout << "screen at the failure: " << picture->string() << "\n";
    }
  }

  // Waits until dunst displayed (or replaced) count bubbles in all and answers them.
  std::vector<DisplayedNotification> DisplayedOnce(std::size_t count) {
    EXPECT_TRUE(Eventually([&] { return desktop->Displayed().size() >= count; }, SEEN_WITHIN))
        << "dunst displayed " << desktop->Displayed().size() << " of " << count << " notifications";
    return desktop->Displayed();
  }

  // The activations `lnp activations` lists, in order, as "ID ACTION" (e.g. "3 snooze", "3 " for a
  // click on the toast itself).
  std::vector<std::string> Activated() {
    std::vector<std::string> activations;
    for (const std::string& line : Lines(RunLnp({"activations"}, {}, environment).out)) {
      const json activation = json::parse(line, nullptr, false);
      if (activation.is_discarded()) continue;
      activations.push_back(std::to_string(activation.value("id", 0)) + " " + activation.value("action", "?"));
    }
    return activations;
  }

  // Ends the agent as a user does and expects a clean exit.
  static void Stop(LnpProcess& watcher) {
    watcher.Kill(SIGTERM);
    const LnpResult watched = watcher.Wait(20s);
    EXPECT_EQ(watched.exitCode, 0) << watched.err;
  }

  TemporaryStore store;
  std::optional<DunstDesktop> desktop;
  Environment environment;
};

TEST_F(LnpWatchOnDunst, ButtonsChosenInDunstsMenuAndClicksAreRecordedAsActivations) {
  // With a command for the clicks, a click on the bubble itself does something: it is offered.
  // A command that handles nothing: every click stays in the store, where the test reads it.
  LnpProcess watcher({"watch", "--interval", "50", "--on-activate", "false"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"},
      json({{"id", 3},
            {"title", "Tea"},
            {"text", "The tea is ready"},
            {"actions",
             {{{"type", "button"}, {"id", "snooze"}, {"title", "Snooze"}},
              {{"type", "button"}, {"id", "done"}, {"title", "Done"}}}},
            {"trigger", json::object()}})
          .dump(),
      environment);
  const std::vector<DisplayedNotification> shown = DisplayedOnce(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].summary, "Tea");
  EXPECT_EQ(shown[0].body, "The tea is ready");
  EXPECT_EQ(desktop->Count("displayed"), 1);

  // dunst keeps the bubble after an action, so one bubble serves every way of choosing.
  const struct {
    const char* how;
    std::function<bool()> choose;
    const char* activation;
  } choices[] = {
      {"Snooze in the menu", [&] { return desktop->ChooseFromMenu("#Snooze "); }, "3 snooze"},
      {"Done in the menu", [&] { return desktop->ChooseFromMenu("#Done "); }, "3 done"},
      // The bubble's own action, as a click on it: the toast's activation without a button.
      {"dunstctl action",
       [&] {
         return desktop->Control({"action", "0"}).exitCode == 0;
       },
       "3 "},
  };
  std::vector<std::string> expected;
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.how);
    ASSERT_TRUE(choice.choose());
    expected.push_back(choice.activation);
    EXPECT_TRUE(Eventually([&] { return Activated().size() >= expected.size(); }, SEEN_WITHIN));
  }
  EXPECT_EQ(Activated(), expected);
  const std::string id = std::to_string(shown[0].id);
  EXPECT_EQ(desktop->LastMenu(),
            "#Snooze (Tea) [" + id + ",snooze]\n#Done (Tea) [" + id + ",done]\n#Open (Tea) [" + id + ",default]");
  Stop(watcher);
}

TEST_F(LnpWatchOnDunst, ProgressReplacesTheBubbleInPlace) {
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"},
      json({{"id", 8},
            {"title", "Backup"},
            {"text", "Photos"},
            {"progressBar", {{"enabled", true}, {"title", "Disk"}, {"value", 0}, {"status", "Waiting"}}},
            {"trigger", json::object()}})
          .dump(),
      environment);
  ASSERT_EQ(DisplayedOnce(1).size(), 1u);
  Lnp({"update", "-"},
      json({{"id", 8}, {"progressBar", {{"enabled", true}, {"value", 0.25}, {"status", "Copying"}}}}).dump(),
      environment);
  const std::vector<DisplayedNotification> shown = DisplayedOnce(2);
  ASSERT_EQ(shown.size(), 2u);
  const std::vector<DisplayedNotification> expected = {
      {shown[0].id, "Backup", "Photos\nDisk: Waiting 0%"},
      {shown[0].id, "Backup", "Photos\nDisk: Copying 25%"},
  };
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(desktop->Count("displayed"), 1);
  EXPECT_EQ(desktop->Count("history"), 0) << "the first bubble was closed rather than replaced";
  Stop(watcher);
}

TEST_F(LnpWatchOnDunst, CancelClosesTheBubble) {
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"},
      json::array({{{"id", 1}, {"title", "One"}, {"trigger", json::object()}},
                   {{"id", 2}, {"title", "Two"}, {"trigger", json::object()}}})
          .dump(),
      environment);
  const std::vector<DisplayedNotification> shown = DisplayedOnce(2);
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_TRUE(Eventually([&] { return desktop->Count("displayed") == 2; }, SEEN_WITHIN));
  const std::uint32_t one = shown[0].summary == "One" ? shown[0].id : shown[1].id;

  Lnp({"cancel", "1"}, {}, environment);
  EXPECT_TRUE(Eventually([&] { return desktop->Count("displayed") == 1; }, SEEN_WITHIN));
  // dunst keeps what was closed in its history: only the cancelled one is there.
  const std::vector<json> closed = desktop->History();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].at("id"), one);
  EXPECT_EQ(closed[0].at("summary"), "One");
  Stop(watcher);
}

TEST_F(LnpWatchOnDunst, AServerRestartedUnderTheAgentShowsAndAnswersWhatComesAfter) {
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "Before"}, {"trigger", json::object()}}).dump(), environment);
  ASSERT_EQ(DisplayedOnce(1).size(), 1u);
  desktop->KillServer();
  ASSERT_TRUE(desktop->StartServer());

  // The new server's ids and the new bubble's button reach the agent.
  Lnp({"schedule", "-"},
      json({{"id", 2},
            {"title", "After"},
            {"actions", {{{"type", "button"}, {"id", "again"}, {"title", "Again"}}}},
            {"trigger", json::object()}})
          .dump(),
      environment);
  const std::vector<DisplayedNotification> shown = DisplayedOnce(2);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].summary, "After");
  EXPECT_EQ(desktop->Count("displayed"), 1);
  ASSERT_TRUE(desktop->ChooseFromMenu("#Again "));
  EXPECT_TRUE(Eventually([&] { return !Activated().empty(); }, SEEN_WITHIN));
  EXPECT_EQ(Activated(), std::vector<std::string>{"2 again"});
  Stop(watcher);
}

TEST_F(LnpWatchOnDunst, ImageAndProgressShowInTheBubble) {
  // One pixel of PNG, for dunst to load as the bubble's image.
  const std::string pixel(
      "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
      "\x89\x00\x00\x00\x0dIDAT\x78\xda\x63\x64\xf8\xcf\x50\x0f\x00\x03\x86\x01\x80\x5a\x34\x7d\x6b\x00\x00"
      "\x00\x00IEND\xae\x42\x60\x82",
      70);
  const std::filesystem::path photo = store.Folder() / "photo.png";
  std::ofstream(photo, std::ios::binary) << pixel;
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  // dunst plays no sound: the sound's hint is sent all the same, and must not keep the bubble away.
  Lnp({"schedule", "-"},
      json({{"id", 4},
            {"title", "Album"},
            {"text", "Holiday"},
            {"sound", "ms-winsoundevent:Notification.IM"},
            {"attachments", {photo.string()}},
            {"progressBar", {{"enabled", true}, {"value", 0.4}, {"status", "Uploading"}}},
            {"trigger", json::object()}})
          .dump(),
      environment);
  const std::vector<DisplayedNotification> shown = DisplayedOnce(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].body, "Holiday\nUploading 40%");
  ASSERT_TRUE(Eventually([&] { return desktop->DisplayedDetails().size() >= 1; }, SEEN_WITHIN));
  const json expected = {{"id", std::to_string(shown[0].id)},
                         {"appname", "LocalNotificationProxy.App"},
                         {"icon_path", photo.string()},
                         {"progress", "40"},
                         {"urgency", "NORMAL"},
                         {"desktop_entry", "LocalNotificationProxy.App"}};
  EXPECT_EQ(desktop->DisplayedDetails()[0], expected);
  Stop(watcher);
}

// A toast that fell due while no server was there is sent once one comes.
TEST_F(LnpWatchOnDunst, AToastDueWhileTheServerIsDownIsShownWhenItReturns) {
  // Its output is followed while it runs, to know when it handled the toast.
  BackgroundProgram watcher({LNP_BINARY, "watch", "--interval", "50", "--json"}, environment,
                            store.Folder() / "watch.out");
  ASSERT_TRUE(watcher.Running());
  // The agent is connected and has shown one bubble before the server goes.
  Lnp({"schedule", "-"}, json({{"id", 1}, {"title", "Before"}, {"trigger", json::object()}}).dump(), environment);
  ASSERT_EQ(DisplayedOnce(1).size(), 1u);
  desktop->KillServer();

  const std::int64_t due = BeforeDue({environment}, [&](std::int64_t at) {
    Lnp({"schedule", "-"}, json({{"id", 2}, {"title", "Meanwhile"}, {"trigger", {{"at", at}}}}).dump(), environment);
  });
  ASSERT_NE(due, 0);
  // Fallen due and handled by the agent while no server was there.
  ASSERT_TRUE(Eventually([&] { return watcher.Output().find("\"Meanwhile\"") != std::string::npos; }, SEEN_WITHIN))
      << watcher.Output();
  ASSERT_TRUE(desktop->StartServer());

  const std::vector<DisplayedNotification> shown = DisplayedOnce(2);
  ASSERT_EQ(shown.size(), 2u) << watcher.Output();
  EXPECT_EQ(shown[1].summary, "Meanwhile");
  EXPECT_EQ(desktop->Count("displayed"), 1);
  EXPECT_EQ(watcher.Stop(), 0) << watcher.Output();
}

}  // namespace
}  // namespace Testing
