/*
 * Checks ToastHints::Dress, which takes the ToastView that ReadToast builds from a toast's XML and
 * fills a DesktopToast. It adds typed hints such as desktop-entry, sound-name, urgency, resident,
 * category, value and image-path, chooses the name the toast is sent as, and sets the icon and
 * actions from an application look. Inline data: images are written as files in a cache folder.
 * Shown and Gone tell ToastHints when a notification id appears and disappears, and this decides
 * when each file is removed. Each fixture test gets a fresh mkdtemp folder, removed at teardown,
 * and log lines go to a RecordingSink. SoundThemeName is tested separately.
 */
#include "agent/toast_hints.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/agent/agent_fakes.h"

// A toast's content as the desktop is told it: its XML read as the agent reads it, then dressed
// with hints for a server's capabilities and an application's look. The files of inline images are
// followed from writing to removal.

namespace Testing {
namespace {

using nlohmann::json;

// The fields are given by position. DRAWS_IMAGES sets two more than PLAIN, and with it the second
// inline image goes into bodyImages; with PLAIN bodyImages stays empty.
const ::Desktop::Capabilities PLAIN{true, false, false, false};
const ::Desktop::Capabilities DRAWS_IMAGES{true, true, false, true};

// The hints as one JSON object, each value as "type:value", for readable comparisons.
json HintsOf(const ::Desktop::DesktopToast& toast) {
  // Starts as an object, so a toast without hints compares equal to {}.
  json hints = json::object();
  for (const ::Desktop::Hint& hint : toast.hints) {
    // Each value is prefixed with the matching D-Bus type letter: s for string, b for bool, i for
    // int32, and y for the remaining alternative. The y value is printed as a number, so urgency
    // reads "y:2".
    std::visit(
        [&](const auto& value) {
          using Value = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::string>) {
            // If the same hint name appears twice, the later one overwrites the earlier.
            hints[hint.name] = "s:" + value;
          } else if constexpr (std::is_same_v<Value, bool>) {
            hints[hint.name] = std::string("b:") + (value ? "true" : "false");
          } else if constexpr (std::is_same_v<Value, std::int32_t>) {
            hints[hint.name] = "i:" + std::to_string(value);
          } else {
            hints[hint.name] = "y:" + std::to_string(static_cast<int>(value));
          }
        },
        hint.value);
  }
  return hints;
}

// The fixed tag "7" makes every log line read "toast id=7". A data record is attached only when
// bindings are given.
ToastRecord Record(const std::string& xml, std::map<std::string, std::string> data = {}) {
  ToastRecord toast;
  toast.content = xml;
  toast.tag = "7";
  if (!data.empty()) toast.data = Lnp::Storage::NotificationDataRecord{1, std::move(data)};
  return toast;
}

class ToastHintsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing X's in the buffer itself, so made holds the path of the folder
    // it created.
    std::string made = (std::filesystem::temp_directory_path() / "lnp-hints-XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    folder = made;
    // Not created here. The inline-image test creates it itself to plant a leftover file.
    cache = folder / "cache" / "images";
  }
  // remove_all also takes away any image files ToastHints left behind.
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The toast of the XML dressed for the capabilities, with a default action to keep or drop.
  ::Desktop::DesktopToast Dress(ToastHints& hints, const ToastRecord& record, const ::Desktop::Capabilities& can,
                                std::string* name = nullptr) {
    const ToastView view = ReadToast(record, can, nullptr);
    ::Desktop::DesktopToast toast{view.title, view.text, "", view.actions, 0, {}};
    // Returns the name the toast is sent as, which the look test compares.
    const std::string sentAs = hints.Dress("Clock.App", record.tag, view, can, toast);
    if (name) *name = sentAs;
    return toast;
  }

  std::filesystem::path folder;
  std::filesystem::path cache;
  RecordingSink sink;
};

// Worked values: the bound progress value 0.335 is 33.5 percent, which gives "i:34", while
// "indeterminate" gives no value hint. The alarm and call scenarios get urgency 2 and resident, a
// reminder gets resident only, and an unknown scenario gets neither.
TEST_F(ToastHintsTest, ContentBecomesTheHintsOfItsKind) {
  const struct {
    const char* what;
    std::string xml;
    std::map<std::string, std::string> data;
    json hints;
  } cases[] = {
      {"nothing but texts",
       R"(<toast><visual><binding template="ToastGeneric"><text>Tea</text></binding></visual></toast>)",
       {},
       {{"desktop-entry", "s:Clock.App"}}},
      {"an alarm rings loud and stays",
       R"(<toast scenario="alarm"><visual><binding template="ToastGeneric"><text>Wake</text></binding></visual>)"
       R"(<audio src="ms-winsoundevent:Notification.Looping.Alarm7"/></toast>)",
       {},
       {{"desktop-entry", "s:Clock.App"},
        {"sound-name", "s:alarm-clock-elapsed"},
        {"urgency", "y:2"},
        {"resident", "b:true"}}},
      {"an incoming call",
       R"(<toast scenario="incomingCall"><visual><binding template="ToastGeneric"><text>Ann</text></binding></visual>)"
       R"(<audio src="Notification.Looping.Call"/></toast>)",
       {},
       {{"desktop-entry", "s:Clock.App"},
        {"sound-name", "s:phone-incoming-call"},
        {"urgency", "y:2"},
        {"resident", "b:true"},
        {"category", "s:call.incoming"}}},
      {"a reminder stays, at normal urgency",
       R"(<toast scenario="reminder"><visual><binding template="ToastGeneric"><text>Call</text></binding></visual>)"
       R"(<audio src="ms-winsoundevent:Notification.Reminder"/></toast>)",
       {},
       {{"desktop-entry", "s:Clock.App"}, {"sound-name", "s:alarm-clock-elapsed"}, {"resident", "b:true"}}},
      {"silence wins over a sound",
       R"(<toast><visual><binding template="ToastGeneric"/></visual><audio src="bell" silent="true"/></toast>)",
       {},
       {{"desktop-entry", "s:Clock.App"}, {"suppress-sound", "b:true"}}},
      {"an unknown scenario and a sound of another kind",
       R"(<toast scenario="party"><visual><binding template="ToastGeneric"/></visual>)"
       R"(<audio src="ms-appx:///Assets/Ding.wav"/></toast>)",
       {},
       {{"desktop-entry", "s:Clock.App"}}},
      {"a bound progress value",
       R"(<toast><visual><binding template="ToastGeneric"><progress value="{v}" status="{s}"/></binding></visual></toast>)",
       {{"v", "0.335"}, {"s", "Copying"}},
       {{"desktop-entry", "s:Clock.App"}, {"value", "i:34"}}},
      {"an indeterminate bar has no value",
       R"(<toast><visual><binding template="ToastGeneric"><progress value="indeterminate" status="Wait"/>)"
       R"(</binding></visual></toast>)",
       {},
       {{"desktop-entry", "s:Clock.App"}}},
      {"a remote image and a broken inline one are left out",
       R"(<toast><visual><binding template="ToastGeneric"><image src="https://example.org/a.png"/>)"
       R"(<image src="data:image/png;base64,@@@"/><image src="data:text/html;base64,PGI+"/></binding></visual></toast>)",
       {},
       {{"desktop-entry", "s:Clock.App"}}},
  };
  // One ToastHints serves every case, without a look reader and without a click command.
  ToastHints hints(cache, nullptr, false, sink);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ::Desktop::DesktopToast toast = Dress(hints, Record(c.xml, c.data), PLAIN);
    // Reports the dressed toast as shown under id 1, as the agent does after notifying, before the
    // next case dresses another.
    hints.Shown(1);
    EXPECT_EQ(HintsOf(toast), c.hints);
  }
  // Only the cases that leave something out log a line, in case order: the unmapped sound, the
  // remote image, the bad base64 and the disallowed media type.
  EXPECT_EQ(sink.logs,
            (std::vector<std::string>{
                "5 toast id=7: sound 'ms-appx:///Assets/Ding.wav' left out: no sound of the desktop's sound theme "
                "stands for it",
                "5 toast id=7: image 'https://example.org/a.png' left out: a remote image is never fetched",
                "5 toast id=7: image 'data:image/png;base64,@@@' left out: not base64, or larger than 1024 KiB",
                "5 toast id=7: image 'data:text/html;base64,PGI+' left out: only base64 PNG, JPEG, GIF and SVG data: "
                "images are taken"}));
}

TEST_F(ToastHintsTest, InlineImagesLiveInPrivateFilesWhileTheirNotificationShows) {
  // One pixel of PNG.
  const std::string pixel =
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  // A second inline image of another type, so that the two files can be told apart by extension.
  const std::string gif = "R0lGODlhAQABAAAAACw=";
  const std::string xml = R"(<toast><visual><binding template="ToastGeneric"><image src="data:image/png;base64,)" +
                          pixel + R"("/><image src="data:image/gif;base64,)" + gif +
                          R"("/></binding></visual></toast>)";
  std::filesystem::create_directories(cache);
  // A leftover file in the cache must be removed as soon as ToastHints is constructed.
  std::ofstream(cache / "left-by-an-earlier-agent.png") << "old";
  ToastHints hints(cache, nullptr, false, sink);
  EXPECT_FALSE(std::filesystem::exists(cache / "left-by-an-earlier-agent.png"));

  const ::Desktop::DesktopToast toast = Dress(hints, Record(xml), DRAWS_IMAGES);
  // Index 0 holds desktop-entry, so the first image's file path is the hint at index 1.
  ASSERT_TRUE(toast.hints.size() >= 2u);
  const std::string first = std::get<std::string>(toast.hints[1].value);
  ASSERT_EQ(toast.hints[1].name, "image-path");
  ASSERT_EQ(toast.bodyImages.size(), 1u);
  const std::filesystem::path second = toast.bodyImages[0].substr(7);
  EXPECT_EQ(std::filesystem::path(first).parent_path(), cache);
  EXPECT_EQ(second.parent_path(), cache);
  EXPECT_EQ(std::filesystem::path(first).extension(), ".png");
  EXPECT_EQ(second.extension(), ".gif");
  struct stat info {};
  ASSERT_EQ(::stat(first.c_str(), &info), 0);
  // The image file is readable by its owner only, and the cache folder, checked below, by its
  // owner only as well.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The file holds the decoded PNG bytes, not the base64 text.
  EXPECT_EQ(info.st_size, 70);
  ASSERT_EQ(::stat(cache.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Ties both files to notification 5.
  hints.Shown(5);

  // A server without images in the body gets the first one only; replacing keeps the shared file.
  const ::Desktop::DesktopToast update = Dress(hints, Record(xml), PLAIN);
  EXPECT_TRUE(update.bodyImages.empty());
  // Showing the update under the same id 5 releases the files only the earlier dressing used. The
  // GIF goes, and the PNG, which both dressings use, stays.
  hints.Shown(5);
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));

  // A toast that never showed lets its files go at once.
  Dress(hints, Record(xml), DRAWS_IMAGES);
  // Id 0 means the toast never showed, so the GIF it wrote is removed at once. The PNG stays
  // because notification 5 still holds it.
  hints.Shown(0);
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));

  // Once notification 5 is gone nothing holds the PNG, and the cache ends empty.
  hints.Gone(5);
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::is_empty(cache));
}

TEST_F(ToastHintsTest, TheApplicationsLookNamesItAndDecidesTheClick) {
  const std::string xml =
      R"(<toast launch="x"><visual><binding template="ToastGeneric"><text>Tea</text></binding></visual>)"
      R"(<actions><action content="Done" arguments="done"/></actions></toast>)";
  const struct {
    const char* what;
    // Either null or a callable from application id to AppLook, whose three fields are a name, an
    // icon and whether it can activate.
    AppLookReader look;
    bool onActivate;
    std::string name;
    std::string icon;
    std::vector<std::string> keys;
  } cases[] = {
      {"nothing known: its id, no click", nullptr, false, "Clock.App", "", {"done"}},
      {"a look that cannot activate",
       [](const std::string&) {
         return AppLook{"Clock", "/usr/share/icons/clock.png", false};
       },
       false,
       "Clock",
       "/usr/share/icons/clock.png",
       {"done"}},
      {"a look that can activate",
       [](const std::string&) {
         return AppLook{"Clock", "clock", true};
       },
       false,
       "Clock",
       "clock",
       {"default", "done"}},
      {"a command for the clicks", nullptr, true, "Clock.App", "", {"default", "done"}},
      {"a look without a name", [](const std::string&) { return AppLook{}; }, false, "Clock.App", "", {"done"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case with that look and click command. The name falls back to the id
    // "Clock.App" when there is no look or the look has no name.
    ToastHints hints(cache, c.look, c.onActivate, sink);
    std::string name;
    const ::Desktop::DesktopToast toast = Dress(hints, Record(xml), PLAIN, &name);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(toast.icon, c.icon);
    std::vector<std::string> keys;
    for (const auto& [key, label] : toast.actions) keys.push_back(key);
    // A "default" key is put before "done" only when the look can activate or a command handles
    // clicks. Labels are not compared.
    EXPECT_EQ(keys, c.keys);
  }
}

// Matching ignores case and the "ms-winsoundevent:" prefix. Numbered looping variants such as
// Alarm10 and Call2 map to their base sound, while Callx, Beep and plain names give nullopt.
TEST(SoundThemeName, PlatformSoundsMapToTheNearestThemeSound) {
  const struct {
    const char* sound;
    std::optional<std::string> name;
  } cases[] = {
      {"ms-winsoundevent:Notification.Default", "dialog-information"},
      {"ms-winsoundevent:Notification.IM", "message-new-instant"},
      {"Notification.Mail", "message-new-email"},
      {"MS-WINSOUNDEVENT:NOTIFICATION.SMS", "message-new-instant"},
      {"ms-winsoundevent:Notification.Looping.Alarm10", "alarm-clock-elapsed"},
      {"ms-winsoundevent:Notification.Looping.Call2", "phone-incoming-call"},
      {"ms-winsoundevent:Notification.Looping.Callx", std::nullopt},
      {"ms-winsoundevent:Notification.Beep", std::nullopt},
      {"bell", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    EXPECT_EQ(Lnp::Agent::SoundThemeName(c.sound), c.name);
  }
}

}  // namespace
}  // namespace Testing
