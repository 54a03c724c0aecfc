/*
 * Tests how Builder turns a Request over an Options record into a scheduled toast: its XML
 * content, tag, delivery time and bound data, and the walk over all occurrences. The
 * NotificationStoreTest fixture supplies the pinned device clock, `device` and Notifier(), which
 * the cases read and change. BuildFirst builds only the first occurrence, Inside strips the root
 * element so the cases can compare just the body, and Walked runs BuildAll against a notifier and
 * summarises what reached the schedule. Because toasts stay in the fixture's store, cases that
 * loop over it must clear the schedule between iterations.
 */
#include "builder/builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scheduling/request.h"
#include "store/notification_store_fixture.h"
#include "support/utc.h"

namespace {

using LocalNotificationProxy::LocalNotification::Builder;
using LocalNotificationProxy::LocalNotification::Request;
using Testing::Failure;
using Testing::Local;
using Testing::Ms;
using Testing::Options;
using Testing::Record;
namespace Toast = Testing::Toast;
namespace Toasts = Testing::Toasts;

using BuilderTest = Testing::NotificationStoreTest;

// The toast of the request's first occurrence.
std::shared_ptr<Toasts::ScheduledToastNotification> BuildFirst(const std::shared_ptr<Options>& record) {
  // Returns nullptr when the first occurrence must not fire, as
  // BuildsNoToastForAnOccurrenceThatMustNotFire relies on.
  return Builder(std::make_shared<Request>(record)).Build();
}

// The markup inside the root element, which the cases compare: the root's own attributes (the
// options text twice over) are pinned once, by the full toast below.
std::string Inside(const std::string& xml) {
  // Holds the open quote character while inside an attribute value, so a '>' there does not end
  // the root's start tag; for '<toast a="x>y">B</toast>' the result is "B".
  char quote = 0;
  std::size_t i = 0;
  for (; i < xml.size(); ++i) {
    if (quote != 0) {
      if (xml[i] == quote) quote = 0;
    } else if (xml[i] == '"' || xml[i] == '\'') {
      quote = xml[i];
    } else if (xml[i] == '>') {
      break;
    }
  }
  const std::size_t end = xml.rfind("</toast>");
  // A root with no closing "</toast>" (self-closing or cut short) gives "<no body> " plus the
  // whole XML, so the mismatch shows in the failure message.
  return i < xml.size() && end != std::string::npos && end > i ? xml.substr(i + 1, end - i - 1) : "<no body> " + xml;
}

TEST_F(BuilderTest, ContentIsTheRequestsOwnRecord) {
  const auto record = Record(1);
  const auto request = std::make_shared<Request>(record);
  const Builder builder(request);
  EXPECT_EQ(builder.Content()->Options(), record);
  EXPECT_EQ(request->Options(), record);
  // Failure reports a thrown error's message; a null request is refused with "absent value".
  EXPECT_EQ(Failure([] { Builder(nullptr); }), "absent value");
}

// Sets every part the builder writes. Read from the literal: the options text is escaped into
// launch and into each action's arguments, with the trigger escaped once more inside it. The input
// comes before the actions, and the reply's Send action precedes Done even though it was added
// second. Launch(false) gives a background action carrying hint-inputId, Done a foreground one,
// and the progress values appear only as placeholders.
TEST_F(BuilderTest, WritesAFullRecordAsThisToast) {
  auto record = Record(12, "Tea");
  record->Text("Steep for 3 minutes");
  record->Icon("ms-appx:///icon.png");
  record->Sound("ms-winsoundevent:Notification.Reminder");
  record->Silent(true);
  record->Attachments(std::vector<std::string>{"ms-appx:///a.png", "ms-appx:///b.png"});
  record->Trigger()->At(Ms("2024-03-13T11:00"));
  auto done = std::make_shared<Toast::Button>();
  done->ID("done");
  done->Title("Done");
  auto reply = std::make_shared<Toast::Input>();
  reply->ID("reply");
  reply->Title("Reply");
  reply->EmptyText("Type here");
  reply->DefaultValue("ok");
  reply->SubmitTitle("Send");
  reply->Launch(false);
  record->Actions(std::vector<std::shared_ptr<Toast::IAction>>{done, reply});
  auto bar = std::make_shared<Toast::ProgressBar>();
  bar->Enabled(true);
  bar->Title("Brewing");
  bar->Value(0.25);
  bar->Status("steeping");
  bar->Description("1 of 4");
  record->ProgressBar(bar);

  const auto toast = BuildFirst(record);
  ASSERT_NE(toast, nullptr);
  // One literal, cut at element and attribute boundaries only for reading.
  EXPECT_EQ(
      toast->Content().GetXml(),
      R"(<toast launch="&lt;options id=&quot;12&quot; badge=&quot;0&quot; trigger=&quot;&amp;lt;trigger at=&amp;quot;1710324000000&amp;quot; firstAt=&amp;quot;0&amp;quot; before=&amp;quot;0&amp;quot; after=&amp;quot;0&amp;quot; in=&amp;quot;0&amp;quot; count=&amp;quot;1&amp;quot; occurrence=&amp;quot;1&amp;quot;/&amp;gt;&quot; title=&quot;Tea&quot; text=&quot;Steep for 3 minutes&quot; sound=&quot;ms-winsoundevent:Notification.Reminder&quot; image=&quot;ms-appx:///icon.png&quot; attachments=&quot;ms-appx:///a.png,ms-appx:///b.png&quot; silent=&quot;1&quot;/&gt;")"
      R"( id="12")"
      R"( badge="0")"
      R"( trigger="&lt;trigger at=&quot;1710324000000&quot; firstAt=&quot;0&quot; before=&quot;0&quot; after=&quot;0&quot; in=&quot;0&quot; count=&quot;1&quot; occurrence=&quot;1&quot;/&gt;")"
      R"( title="Tea")"
      R"( text="Steep for 3 minutes")"
      R"( sound="ms-winsoundevent:Notification.Reminder")"
      R"( image="ms-appx:///icon.png")"
      R"( attachments="ms-appx:///a.png,ms-appx:///b.png")"
      R"( silent="1">)"
      R"(<visual>)"
      R"(<binding template="ToastGeneric">)"
      R"(<text>Tea</text>)"
      R"(<text>Steep for 3 minutes</text>)"
      R"(<image placement="appLogoOverride" src="ms-appx:///icon.png"/>)"
      R"(<progress title="Brewing" value="{progress.value}" valueStringOverride="{progress.description}" status="{progress.status}"/>)"
      R"(<image src="ms-appx:///a.png"/>)"
      R"(<image src="ms-appx:///b.png"/>)"
      R"(</binding>)"
      R"(</visual>)"
      R"(<audio src="ms-winsoundevent:Notification.Reminder" silent="true"/>)"
      R"(<actions>)"
      R"(<input id="reply" type="text" title="Reply" placeHolderContent="Type here" defaultInput="ok"/>)"
      R"(<action content="Send")"
      R"( arguments="&lt;options id=&quot;12&quot; badge=&quot;0&quot; trigger=&quot;&amp;lt;trigger at=&amp;quot;1710324000000&amp;quot; firstAt=&amp;quot;0&amp;quot; before=&amp;quot;0&amp;quot; after=&amp;quot;0&amp;quot; in=&amp;quot;0&amp;quot; count=&amp;quot;1&amp;quot; occurrence=&amp;quot;1&amp;quot;/&amp;gt;&quot; title=&quot;Tea&quot; text=&quot;Steep for 3 minutes&quot; sound=&quot;ms-winsoundevent:Notification.Reminder&quot; image=&quot;ms-appx:///icon.png&quot; attachments=&quot;ms-appx:///a.png,ms-appx:///b.png&quot; silent=&quot;1&quot; action=&quot;reply&quot;/&gt;")"
      R"( activationType="background" hint-inputId="reply"/>)"
      R"(<action content="Done")"
      R"( arguments="&lt;options id=&quot;12&quot; badge=&quot;0&quot; trigger=&quot;&amp;lt;trigger at=&amp;quot;1710324000000&amp;quot; firstAt=&amp;quot;0&amp;quot; before=&amp;quot;0&amp;quot; after=&amp;quot;0&amp;quot; in=&amp;quot;0&amp;quot; count=&amp;quot;1&amp;quot; occurrence=&amp;quot;1&amp;quot;/&amp;gt;&quot; title=&quot;Tea&quot; text=&quot;Steep for 3 minutes&quot; sound=&quot;ms-winsoundevent:Notification.Reminder&quot; image=&quot;ms-appx:///icon.png&quot; attachments=&quot;ms-appx:///a.png,ms-appx:///b.png&quot; silent=&quot;1&quot; action=&quot;done&quot;/&gt;")"
      R"( activationType="foreground"/>)"
      R"(</actions>)"
      R"(</toast>)");
  EXPECT_EQ(Local(toast->DeliveryTime()), "2024-03-13T11:00:00");
  EXPECT_EQ(toast->Tag(), "12");
  EXPECT_EQ(toast->Group(), "");
  EXPECT_EQ(toast->Id(), "");
  ASSERT_NE(toast->Data(), nullptr);
  // The placeholders' values are bound through the data, e.g. Value(0.25) becomes "0.25", under
  // sequence number 0.
  EXPECT_EQ(toast->Data()->SequenceNumber(), 0u);
  EXPECT_EQ(toast->Data()->Values(),
            (std::map<std::string, std::string>{
                {"progress.description", "1 of 4"}, {"progress.status", "steeping"}, {"progress.value", "0.25"}}));
}

// Each case changes one thing from Record(1). A title or text set to empty still writes an empty
// <text/>. Silent without a sound writes only the silent flag. A disabled bar writes nothing and
// binds no data. An input with no submit title gets no <action>. An empty attachment list writes
// no image.
TEST_F(BuilderTest, WritesEachPartOnlyWhenTheRecordHasIt) {
  const auto with = [](auto change) {
    auto record = Record(1);
    change(*record);
    return record;
  };
  const auto bar = [](bool enabled) {
    auto progress = std::make_shared<Toast::ProgressBar>();
    progress->Enabled(enabled);
    return progress;
  };
  const auto input = [] {
    auto box = std::make_shared<Toast::Input>();
    box->ID("q");
    return box;
  };
  const struct {
    std::string what;
    std::shared_ptr<Options> record;
    std::string inside;
    bool data;
  } cases[] = {
      {"nothing", Record(1), R"(<visual><binding template="ToastGeneric"/></visual>)", false},
      {"empty title and text", with([](Options& r) {
         r.Title("");
         r.Text("");
       }),
       R"(<visual><binding template="ToastGeneric"><text/><text/></binding></visual>)", false},
      {"silent without sound", with([](Options& r) { r.Silent(true); }),
       R"(<visual><binding template="ToastGeneric"/></visual><audio silent="true"/>)", false},
      {"sound, not silent", with([](Options& r) { r.Sound("ding.wav"); }),
       R"(<visual><binding template="ToastGeneric"/></visual><audio src="ding.wav"/>)", false},
      {"disabled progress bar", with([&](Options& r) { r.ProgressBar(bar(false)); }),
       R"(<visual><binding template="ToastGeneric"/></visual>)", false},
      {"enabled progress bar with the new bar's empty title", with([&](Options& r) { r.ProgressBar(bar(true)); }),
       R"(<visual><binding template="ToastGeneric"><progress title="" value="{progress.value}" )"
       R"(valueStringOverride="{progress.description}" status="{progress.status}"/></binding></visual>)",
       true},
      {"input without submit title",
       with([&](Options& r) { r.Actions(std::vector<std::shared_ptr<Toast::IAction>>{input()}); }),
       R"(<visual><binding template="ToastGeneric"/></visual><actions><input id="q" type="text"/></actions>)", false},
      {"empty attachment list", with([](Options& r) { r.Attachments(std::vector<std::string>{}); }),
       R"(<visual><binding template="ToastGeneric"/></visual>)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto toast = BuildFirst(c.record);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(Inside(toast->Content().GetXml()), c.inside);
    EXPECT_EQ(toast->Data() != nullptr, c.data);
  }
}

// The tag is the plain decimal id with its sign, down to int32's minimum.
TEST_F(BuilderTest, TagsTheToastWithTheDecimalIdAndNothingElse) {
  const struct {
    std::int32_t id;
    std::string tag;
  } cases[] = {
      {-12, "-12"},
      {0, "0"},
      {std::numeric_limits<std::int32_t>::max(), "2147483647"},
      {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto toast = BuildFirst(Record(c.id));
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->Tag(), c.tag);
    EXPECT_EQ(toast->Group(), "");
    EXPECT_EQ(toast->Id(), "");
  }
}

TEST_F(BuilderTest, BuildsNoToastForAnOccurrenceThatMustNotFire) {
  auto past = Record(1);
  // Lies before the fixture's current moment, so it is already past.
  past->Trigger()->At(Ms("2024-03-13T10:20:28"));
  auto atBefore = Record(1);
  atBefore->Trigger()->At(Ms("2024-03-13T12:00"));
  // Before equal to At excludes that very moment, so the only occurrence is outside the bound.
  atBefore->Trigger()->Before(Ms("2024-03-13T12:00"));
  EXPECT_EQ(BuildFirst(past), nullptr);
  EXPECT_EQ(BuildFirst(atBefore), nullptr);
}

TEST_F(BuilderTest, DeliversAtTheReadingStillToComeInTheRepeatedAutumnHour) {
  // Berlin repeats 02:00 to 03:00 on 2024-10-27: first at +02:00 (00:00Z to 01:00Z), then at +01:00.
  const struct {
    std::string what;
    bool secondTimeRound;
    const char* atUtc;  // nullptr: none
    const char* every;
    std::string deliveryUtc;
  } cases[] = {
      {"a minute on, first time round", false, nullptr, "minute", "2024-10-27T00:31:00"},
      {"a minute on, second time round", true, nullptr, "minute", "2024-10-27T01:31:00"},
      {"At ten minutes on, second time round", true, "2024-10-27T01:40", nullptr, "2024-10-27T01:40:00"},
      {"an hour on, second time round", true, nullptr, "hour", "2024-10-27T02:30:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset on every case because the previous case's Advance would otherwise carry over. Local
    // 02:30 is first read at +02:00 (00:30Z), and one hour on it is the second 02:30 (01:30Z). A
    // minute on gives 00:31Z or 01:31Z, and an hour on from the second reading gives 02:30Z.
    device.SetLocal("2024-10-27T02:30");
    if (c.secondTimeRound) device.Advance(std::chrono::hours(1));
    auto record = Record(1);
    if (c.atUtc) record->Trigger()->At(Platform::ToUnixMilliseconds(Testing::Utc(c.atUtc)));
    if (c.every) record->Trigger()->Every(std::string(c.every));
    const auto toast = BuildFirst(record);
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(Testing::Iso(toast->DeliveryTime()), c.deliveryUtc);
    // The built delivery time is still ahead, so the notifier accepts it without the quota failure
    // it gives for a passed time.
    EXPECT_EQ(Failure([&] { Notifier().AddToSchedule(toast); }), "none");
  }
}

// What a whole walk scheduled: "N toasts, first-last" (local delivery times, occurrence numbers),
// or the failure.
std::string Walked(const std::shared_ptr<Options>& record) {
  std::string failure = Failure([&] {
    Builder(std::make_shared<Request>(record)).BuildAll(Toasts::ToastNotificationManager::CreateToastNotifier());
  });
  // Reads whatever BuildAll had scheduled before any failure, so a partial walk is still counted.
  const auto toasts = Toasts::ToastNotificationManager::CreateToastNotifier().GetScheduledToastNotifications();
  std::string text = std::to_string(toasts.size()) + " toasts";
  if (!toasts.empty()) {
    const auto occurrence = [](const auto& toast) {
      return std::to_string(Testing::Notification(*toast).Options()->Trigger()->Occurrence());
    };
    text += ", #" + occurrence(toasts.front()) + " " + Local(toasts.front()->DeliveryTime()) + " - #" +
            occurrence(toasts.back()) + " " + Local(toasts.back()->DeliveryTime());
  }
  return failure == "none" ? text : text + ", then " + failure;
}

TEST_F(BuilderTest, WalkEndsOnceNoLaterOccurrenceCanFire) {
  constexpr std::int32_t Most = std::numeric_limits<std::int32_t>::max();
  const auto rule = [](auto change) {
    auto record = Record(7);
    // With Count at its maximum the count never ends the walk, so only the time bounds do.
    record->Trigger()->Count(Most);
    change(*record->Trigger());
    return record;
  };
  const auto daily = std::make_shared<Toast::Every>();
  daily->Hour(9);
  daily->Minute(0);
  const struct {
    std::string what;
    std::shared_ptr<Options> record;
    std::string walked;
  } cases[] = {
      // Two billion seconds from year 1 all lie in the past: leapt over, none scheduled.
      {"every second from year 1", rule([](Toast::Trigger& t) {
         t.FirstAt(Ms("0001-01-01T00:00"));
         t.Every(std::string("second"));
       }),
       "0 toasts"},
      // From long ago, the occurrences before now are leapt over but keep their numbers.
      {"every hour from 2024-03-01", rule([](Toast::Trigger& t) {
         t.FirstAt(Ms("2024-03-01T00:00"));
         t.Every(std::string("hour"));
         t.Before(Ms("2024-03-13T14:00"));
       }),
       "3 toasts, #299 2024-03-13T11:00:00 - #301 2024-03-13T13:00:00"},
      {"every minute, Before an hour ahead", rule([](Toast::Trigger& t) {
         t.Every(std::string("minute"));
         // The 60th occurrence, an hour after now, is not before Before, which leaves 59.
         t.Before(Ms("2024-03-13T11:20:30"));
       }),
       "59 toasts, #1 2024-03-13T10:21:30 - #59 2024-03-13T11:19:30"},
      {"every day, Before ten days ahead", rule([](Toast::Trigger& t) {
         t.Every(std::string("day"));
         // The tenth day's occurrence at 10:20:30 meets Before and is excluded; the 09:00 rule
         // below keeps its tenth day, giving 10.
         t.Before(Ms("2024-03-23T10:20:30"));
       }),
       "9 toasts, #1 2024-03-14T10:20:30 - #9 2024-03-22T10:20:30"},
      {"daily at 09:00, Before ten days ahead", rule([&](Toast::Trigger& t) {
         t.Every(daily);
         t.Before(Ms("2024-03-23T10:20:30"));
       }),
       "10 toasts, #1 2024-03-14T09:00:00 - #10 2024-03-23T09:00:00"},
      // Dates that move back end once they fall behind now.
      {"a day back each time", rule([](Toast::Trigger& t) {
         t.FirstAt(Ms("2024-03-16T12:00"));
         t.In(-1);
         // The first occurrence lies one unit after FirstAt (03-15). #3 at 03-13 12:00 is still
         // ahead, while #4 on 03-12 would be past, so the walk stops.
         t.Unit(std::string("day"));
       }),
       "3 toasts, #1 2024-03-15T12:00:00 - #3 2024-03-13T12:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Walked(c.record), c.walked);
    // Empties the schedule so the next case's Walked counts only its own toasts.
    for (const auto& toast : Notifier().GetScheduledToastNotifications()) Notifier().RemoveFromSchedule(toast);
  }
}

// A clock that reads the pinned moment for the request's own two readings (its starting point and
// its filter) and five seconds later from then on: building the toast took that long.
class SlowBuildClock final : public Platform::Clock {
 public:
  explicit SlowBuildClock(Platform::Instant start) : start_(start) {}
  // The first two reads return the start and every later read the start plus five seconds; reads_
  // is atomic and mutable because Now is const.
  Platform::Instant Now() const override { return reads_++ < 2 ? start_ : start_ + std::chrono::seconds(5); }

 private:
  Platform::Instant start_;
  mutable std::atomic<int> reads_{0};
};

TEST_F(BuilderTest, AnAtOnceToastIsDueOnceReadyHoweverLongBuildingTakes) {
  Platform::DeviceClock(std::make_shared<SlowBuildClock>(device.Clock().Now()));
  // Since 10:20:35.2 is start plus five seconds, the pinned moment is 10:20:30.2, and the toast is
  // due at the later reading taken when it is ready, not at the request's own start.
  EXPECT_EQ(Walked(Record(3)), "1 toasts, #1 2024-03-13T10:20:35.2 - #1 2024-03-13T10:20:35.2");
}

}  // namespace
