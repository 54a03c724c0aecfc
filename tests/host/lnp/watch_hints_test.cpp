// lnp watch telling the desktop what a toast holds beyond its texts: sound, images, progress, the
// sending application and the click, as the hints the fake server of tests/host/desktop records
// with their D-Bus types.

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"
#include "support/private_session_bus.h"
#include "support/scoped_env.h"

namespace Testing {
namespace {

using nlohmann::json;

// Every notification is expected to carry this as its app_name and as its desktop-entry hint.
constexpr const char* APP = "LocalNotificationProxy.App";
// One pixel of PNG, 70 bytes.
constexpr const char* PIXEL =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Keeps only the Notify calls the fake server recorded, in order, so entry i is the i-th
// notification shown and other recorded methods are dropped.
std::vector<json> Notifications(const PrivateSessionBus& bus) {
  std::vector<json> calls;
  for (json& call : bus.Calls()) {
    if (call.at("method") == "Notify") calls.push_back(std::move(call));
  }
  return calls;
}

// Each test calls Start first; the tests then share the temporary store, the private bus and the
// environment that points lnp at both.
class LnpWatchHints : public ::testing::Test {
 protected:
  // The capabilities are announced through LNP_FAKE_CAPABILITIES, held only while the bus is made,
  // so each test chooses what the fake server says it can draw.
  void Start(const char* capabilities) {
    // Skips when the tools for a private bus are missing, giving the reason it was handed.
    if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
    const ScopedEnv announced("LNP_FAKE_CAPABILITIES", capabilities);
    bus.emplace();
    ASSERT_TRUE(bus->Running());
    environment = store.Variables("UTC");
    // lnp talks to this private bus, not to the user's session bus.
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus->Address();
    // Files written for inline images land under the store's folder, where the test later looks
    // for them and removes them with the store.
    environment["XDG_CACHE_HOME"] = (store.Folder() / "cache").string();
  }

  // Schedules the records to show at once and runs the watcher until they are shown; its log.
  std::string ShowAll(const json& records, std::vector<std::string> watch = {"watch", "--until-empty"}) {
    // The empty trigger objects in the records show them at once, so a watcher run with
    // --until-empty shows them all and then ends.
    Lnp({"schedule", "-"}, records.dump(), environment);
    const LnpResult result = RunLnp(watch, {}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Standard error is returned because the notes on left-out sounds and images are written
    // there.
    return result.err;
  }

  TemporaryStore store;
  std::optional<PrivateSessionBus> bus;
  Environment environment;
};

TEST_F(LnpWatchHints, EachPartOfAToastBecomesItsHint) {
  // body-images lets the server draw pictures in the body, which the album part below needs;
  // body-markup makes lnp escape the body text.
  Start("actions,body,body-markup,body-images");
  const std::filesystem::path sound = store.Folder() / "ding.oga";
  std::ofstream(sound) << "OggS";
  const std::filesystem::path photo = store.Folder() / "photo one.png";
  // The photo starts with the eight PNG signature bytes and is followed by other bytes.
  std::ofstream(photo, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "rest";
  const std::filesystem::path notImage = store.Folder() / "notes.txt";
  std::ofstream(notImage) << "just text";
  // The same picture as a data URI, so that lnp must write it to a file before a server can show
  // it.
  const std::string inlined = std::string("data:image/png;base64,") + PIXEL;

  const struct {
    const char* title;
    json fields;
    json hints;  // beside desktop-entry and urgency, which every toast has
    // An empty log means no note on standard error is checked for that case.
    std::string log = {};
  } cases[] = {
      {"sound file", {{"sound", sound.string()}}, {{"sound-file", sound.string()}}},
      {"sound file URI",
       {{"sound", "file://" + store.Folder().string() + "/ding.oga"}},
       {{"sound-file", sound.string()}}},
      {"sound file missing",
       {{"sound", "/nonexistent/ding.oga"}},
       json::object(),
       "sound '/nonexistent/ding.oga' left out: no regular file there"},
      {"theme name", {{"sound", "message-new-email"}}, {{"sound-name", "message-new-email"}}},
      {"mapped name",
       {{"sound", "ms-winsoundevent:Notification.Looping.Alarm2"}},
       {{"sound-name", "alarm-clock-elapsed"}}},
      {"unmapped name",
       {{"sound", "ms-appx:///Assets/Ding.wav"}},
       json::object(),
       "sound 'ms-appx:///Assets/Ding.wav' left out: no sound of the desktop's sound theme stands for it"},
      {"silent", {{"sound", "bell"}, {"silent", true}}, {{"suppress-sound", true}}},
      {"local image", {{"attachments", {photo.string()}}}, {{"image-path", photo.string()}}},
      {"not an image",
       {{"attachments", {notImage.string()}}},
       json::object(),
       "is no PNG, JPEG, GIF, WebP, BMP or SVG picture"},
      {"remote image",
       {{"attachments", {"https://example.org/cat.png"}}},
       json::object(),
       "image 'https://example.org/cat.png' left out: a remote image is never fetched"},
      {"progress", {{"progressBar", {{"enabled", true}, {"value", 0.4}, {"status", "Copying"}}}}, {{"value", 40}}},
  };
  // Records get ids 1, 2, ... in case order, and each title doubles as the key for finding its
  // Notify call.
  json records = json::array();
  int id = 1;
  for (const auto& c : cases) {
    json record = c.fields;
    record["id"] = id++;
    record["title"] = c.title;
    record["trigger"] = json::object();
    records.push_back(record);
  }
  const std::string log = ShowAll(records);
  const std::vector<json> shown = Notifications(*bus);
  // One Notify per case, with the log shown if any went missing.
  ASSERT_EQ(shown.size(), std::size(cases)) << log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Calls are looked up by summary, so the test does not depend on the order in which the toasts
    // were shown.
    const auto call =
        std::find_if(shown.begin(), shown.end(), [&](const json& n) { return n.at("summary") == c.title; });
    ASSERT_NE(call, shown.end());
    json expected = c.hints;
    expected["desktop-entry"] = APP;
    // Urgency 1 is expected on every toast here, none of which asks for another.
    expected["urgency"] = 1;
    EXPECT_EQ(call->at("hints"), expected);
    EXPECT_EQ(call->at("app_name"), APP);
    // Without a command for clicks, and no look saying the app can be brought up, a click does
    // nothing: no default action.
    EXPECT_EQ(call->at("actions"), json::array());
    if (!c.log.empty()) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
  // Every hint goes with the type the server expects.
  const json types = {{"desktop-entry", "s"}, {"urgency", "y"},        {"sound-file", "s"}, {"sound-name", "s"},
                      {"image-path", "s"},    {"suppress-sound", "b"}, {"value", "i"}};
  for (const json& call : shown) {
    for (const auto& [name, type] : call.at("hint_types").items()) EXPECT_EQ(type, types.at(name)) << name;
  }

  // A toast with several images: the first as the image, the others in the body of a server that
  // draws them; an inline image is written to a private file first.
  ShowAll(json({{"id", 50},
                {"title", "Album"},
                {"text", "Two & more"},
                {"attachments", {inlined, photo.string(), "http://example.org/x.png"}},
                {"trigger", json::object()}}));
  // The album is the last Notify, since it was shown after all the cases.
  const json album = Notifications(*bus).back();
  ASSERT_EQ(album.at("summary"), "Album");
  const std::string image = album.at("hints").at("image-path");
  const std::filesystem::path cache = store.Folder() / "cache" / "localnotificationproxy";
  // The file sits in a folder of its own inside the cache folder, one level below it.
  EXPECT_EQ(std::filesystem::path(image).parent_path().parent_path(), cache) << image;
  EXPECT_EQ(std::filesystem::path(image).extension(), ".png");
  struct stat info {};
  ASSERT_EQ(::stat(image.c_str(), &info), 0) << "the file of a notification still shown is kept";
  // Only the owner may read or write the picture, and only the owner may enter its folder.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // 70 bytes, the size of the decoded pixel, so the file holds the picture and nothing more.
  EXPECT_EQ(info.st_size, 70);
  ASSERT_EQ(::stat(std::filesystem::path(image).parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The ampersand is escaped for markup and the second image goes in as an img tag with its space
  // percent-encoded, while the web address is dropped because a remote image is never fetched.
  EXPECT_EQ(album.at("body"),
            "Two &amp; more\n<img src=\"file://" + store.Folder().string() + "/photo%20one.png\" alt=\"\"/>");

  // The next agent finds the file of a notification no one follows any more, and removes it.
  ShowAll(json({{"id", 51}, {"title", "Later"}, {"trigger", json::object()}}));
  // By now the album's notification is no longer followed, so the next run of the watcher has
  // removed its file.
  EXPECT_FALSE(std::filesystem::exists(image));
}

TEST_F(LnpWatchHints, AClickOnTheToastIsOfferedOnlyWhereItDoesSomething) {
  Start("actions,body");
  const json tea = {{"id", 1},
                    {"title", "Tea"},
                    {"actions", {{{"type", "button"}, {"id", "done"}, {"title", "Done"}}}},
                    {"trigger", json::object()}};
  ShowAll(tea);
  // The same toast again, this time with a command for clicks.
  ShowAll(tea, {"watch", "--until-empty", "--on-activate", "true"});
  const std::vector<json> shown = Notifications(*bus);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].at("actions"), json({"done", "Done"}));
  // Actions come as flat id-and-label pairs, and the click on the toast itself goes first as
  // default with the label Open.
  EXPECT_EQ(shown[1].at("actions"), json({"default", "Open", "done", "Done"}));
}

TEST_F(LnpWatchHints, AnInlineImagesFileGoesWhenItsNotificationCloses) {
  Start("actions,body");
  // A long-running watcher, because closing notifications only counts while an agent follows them.
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  const std::string inlined = std::string("data:image/png;base64,") + PIXEL;
  Lnp({"schedule", "-"},
      json::array({{{"id", 1}, {"title", "Dismissed"}, {"attachments", {inlined}}, {"trigger", json::object()}},
                   {{"id", 2}, {"title", "Cancelled"}, {"attachments", {inlined}}, {"trigger", json::object()}}})
          .dump(),
      environment);
  ASSERT_TRUE(Eventually([&] { return Notifications(*bus).size() == 2; }));
  const std::vector<json> shown = Notifications(*bus);
  // The inline picture is shown on both notifications, so both calls are expected to point at the
  // same file.
  const std::string image = shown[0].at("hints").at("image-path");
  // One picture, one file, shared by both notifications.
  EXPECT_EQ(shown[1].at("hints").at("image-path"), image);
  // Notify order is not relied on, so the dismissed one is picked by its summary.
  const json dismissed = shown[0].at("summary") == "Dismissed" ? shown[0] : shown[1];
  // The fake server closes this notification as if the user dismissed it.
  ASSERT_TRUE(bus->Control("Dismiss", {"uint32:" + std::to_string(dismissed.at("id").get<std::uint32_t>())}));
  Lnp({"list"}, {}, environment);
  EXPECT_TRUE(std::filesystem::exists(image)) << "the other notification still shows it";
  // Closing the second notification leaves no one showing the picture; the watcher removes the
  // file in its own time, hence Eventually.
  Lnp({"cancel", "2"}, {}, environment);
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(image); }));
  // SIGTERM is expected to end the watcher normally, with exit code 0.
  watcher.Kill(SIGTERM);
  EXPECT_EQ(watcher.Wait(std::chrono::seconds(20)).exitCode, 0);
}

TEST_F(LnpWatchHints, ProgressPushedLaterKeepsItsValue) {
  Start("actions,body");
  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"},
      json({{"id", 8},
            {"title", "Backup"},
            {"progressBar", {{"enabled", true}, {"value", 0}, {"status", "Waiting"}}},
            {"trigger", json::object()}})
          .dump(),
      environment);
  ASSERT_TRUE(Eventually([&] { return Notifications(*bus).size() == 1; }));
  // The update pushes only a new value, 0.75, with no status.
  Lnp({"update", "-"}, json({{"id", 8}, {"progressBar", {{"enabled", true}, {"value", 0.75}}}}).dump(), environment);
  ASSERT_TRUE(Eventually([&] { return Notifications(*bus).size() == 2; }));
  watcher.Kill(SIGTERM);
  EXPECT_EQ(watcher.Wait(std::chrono::seconds(20)).exitCode, 0);
  const std::vector<json> shown = Notifications(*bus);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].at("hints").at("value"), 0);
  // The fraction is sent as a whole percentage: 0 becomes 0 and 0.75 becomes 75, as an integer.
  EXPECT_EQ(shown[1].at("hints").at("value"), 75);
  EXPECT_EQ(shown[1].at("hint_types").at("value"), "i");
  // The second call replaces the notification shown first rather than adding another one.
  EXPECT_EQ(shown[1].at("replaces_id"), shown[0].at("id"));
}

}  // namespace
}  // namespace Testing
