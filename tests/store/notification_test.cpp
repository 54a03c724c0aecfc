/*
 * Tests the wrapper that turns an options record into a toast and back. The "number#occurrence"
 * id, wrapping the same record pointer, and reading a record back from shown toasts (text in the
 * root's "launch"), scheduled toasts (root attributes) and plain text. It also checks the failure
 * kind of each unreadable toast, the buttons built from actions, and the text form written from
 * attributes. Each test builds its own records with the fixture's Record, ToastDocument, Document
 * and Failure helpers, so no state passes between tests.
 */
#include "store/notification.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/notification_store_fixture.h"

namespace {

using Testing::Document;
using Testing::Failure;
using Testing::Notification;
using Testing::Options;
using Testing::Record;
using Testing::ToastDocument;
namespace Toast = Testing::Toast;
namespace Toasts = Testing::Toasts;
namespace Content = Microsoft::Toolkit::Uwp::Notifications;

// A record with every part the text form carries.
std::shared_ptr<Options> FullRecord() {
  // The title holds "&" and "<" so a round trip must escape and unescape them, and the negative
  // number with occurrence 3 must come back as the id "-12#3".
  auto record = Record(-12, "Tea & <biscuits>");
  // Empty rather than absent, which the read-back test tells apart.
  record->Text("");
  record->Badge(3);
  record->Sound("ms-winsoundevent:Notification.Reminder");
  record->Icon("ms-appx:///icon.png");
  record->Silent(true);
  record->Data("{\"a\":\"b,c\"}");
  // The empty middle attachment checks that empty entries keep their place in the text form.
  record->Attachments(std::vector<std::string>{"a.png", "", "b.png"});
  record->Trigger()->At(1'710'000'000'000);
  record->Trigger()->Every(std::string("day"));
  record->Trigger()->Count(4);
  record->Trigger()->Occurrence(3);
  return record;
}

// The due instant is the default one; nothing is put into the schedule, since only the content is
// read.
std::shared_ptr<Toasts::ScheduledToastNotification> Waiting(Windows::Data::Xml::Dom::XmlDocument content) {
  return std::make_shared<Toasts::ScheduledToastNotification>(std::move(content), Platform::Instant{});
}

std::shared_ptr<Toasts::ToastNotification> Shown(Windows::Data::Xml::Dom::XmlDocument content) {
  return std::make_shared<Toasts::ToastNotification>(std::move(content));
}

// The int32 minimum paired with a negative occurrence shows that both parts are joined as plain
// decimals, with no clamping or sign change.
TEST(Notification, IdJoinsNumberAndOccurrence) {
  const struct {
    std::int32_t id;
    std::int32_t occurrence;
    std::string expected;
  } cases[] = {
      {7, 1, "7#1"},
      {-4, 1, "-4#1"},
      {12, 3, "12#3"},
      {std::numeric_limits<std::int32_t>::min(), -2, "-2147483648#-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto record = Record(c.id);
    record->Trigger()->Occurrence(c.occurrence);
    EXPECT_EQ(Notification(record).Id(), c.expected);
  }
  // With the trigger removed there is no occurrence, so both the id and the text form fail with
  // "absent value" rather than defaulting.
  auto withoutTrigger = Record(7);
  withoutTrigger->Trigger(nullptr);
  EXPECT_EQ(Failure([&] { Notification(withoutTrigger).Id(); }), "absent value");
  EXPECT_EQ(Failure([&] { Notification(withoutTrigger).GetXml(); }), "absent value");
}

TEST(Notification, WrapsTheRecordItselfNotACopy) {
  const auto record = Record(1);
  EXPECT_EQ(Notification(record).Options(), record);
  // A null record is refused when the wrapper is built, not later on first use.
  EXPECT_EQ(Failure([] { Notification{std::shared_ptr<Options>()}; }), "absent value");
}

TEST(Notification, ReadsBothKindsOfToastBackIntoTheRecordTheTextCarries) {
  const auto written = FullRecord();
  const std::string text = written->GetXml();
  // The builder's layout: the options text in "launch", its attributes on the root as well.
  auto attributes = written->GetAttributes(std::nullopt);
  // Put at the front, so "launch" is the first root attribute, ahead of the option attributes, as
  // the builder lays them out.
  attributes.insert(attributes.begin(), {"launch", text});

  const struct {
    std::string kind;
    std::shared_ptr<Options> read;
  } cases[] = {
      {"shown", Notification(*Shown(ToastDocument(attributes))).Options()},
      {"scheduled", Notification(*Waiting(ToastDocument(attributes))).Options()},
      {"text", Notification(text).Options()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // All three paths must give back exactly the written text, so none of them loses or reorders a
    // field.
    EXPECT_EQ(c.read->GetXml(), text);
    EXPECT_EQ(c.read->Text(), "") << "empty, not absent";
    EXPECT_EQ(c.read->Trigger()->Occurrence(), 3);
    // The written record named no action, yet each read is expected to report "click".
    EXPECT_EQ(c.read->Action(), "click");
    EXPECT_EQ(Notification(c.read).Id(), "-12#3");
  }
}

TEST(Notification, ScheduledToastIsReadFromItsRootAttributesNotFromLaunch) {
  auto attributes = Record(5, "root")->GetAttributes(std::nullopt);
  // Root attributes describe record 5 and "launch" holds record 6; reading 5 shows that a
  // scheduled toast ignores "launch".
  attributes.insert(attributes.begin(), {"launch", Record(6, "launch")->GetXml()});
  const auto read = Notification(*Waiting(ToastDocument(attributes))).Options();
  EXPECT_EQ(read->Id(), 5);
  EXPECT_EQ(read->Title(), "root");
}

TEST(Notification, ToastWhoseOptionsCannotBeReadFailsToBeRead) {
  const auto options = Record(5)->GetXml();
  const struct {
    std::string what;
    std::string failure;
    std::function<void()> read;
  } cases[] = {
      {"scheduled toast with the options only in launch", "format",
       [&] {
         // Options only in "launch" and none on the root: the scheduled reader finds no attributes
         // and fails with "format".
         Notification{*Waiting(ToastDocument({{"launch", options}}))};
       }},
      {"scheduled toast without badge", "format",
       [&] { Notification{*Waiting(Document(R"(<toast id="5" trigger="&lt;trigger/&gt;"/>)"))}; }},
      {"shown toast without launch", "xml", [&] { Notification{*Shown(Document("<toast id=\"5\"/>"))}; }},
      {"shown toast whose launch is no options text", "format",
       [&] {
         // Valid XML that is not a full options text gives "format", while text that is no XML at
         // all gives "xml".
         Notification{*Shown(ToastDocument({{"launch", "<options id=\"5\"/>"}}))};
       }},
      {"shown toast whose launch is no XML", "xml",
       [&] {
         Notification{*Shown(ToastDocument({{"launch", "action=open"}}))};
       }},
      {"empty shown toast", "xml", [&] { Notification{*Shown(Windows::Data::Xml::Dom::XmlDocument())}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Failure(c.read), c.failure);
  }
}

// Content parts; where they sit in the toast is pinned by the builder's XML tests.

TEST(Notification, ButtonsCarryTitleTheOptionsTextNamingTheActionAndActivationByLaunch) {
  auto record = Record(9, "t");
  auto open = std::make_shared<Toast::Button>();
  open->ID("open");
  open->Title("Open");
  auto later = std::make_shared<Toast::Button>();
  later->ID("later");
  later->Launch(false);
  auto reply = std::make_shared<Toast::Input>();
  reply->ID("reply");
  reply->SubmitTitle("Send");
  reply->Launch(false);
  auto note = std::make_shared<Toast::Input>();
  note->ID("note");
  // The null entry is skipped. Plain buttons keep their order (open, later). Only inputs with a
  // submit title add a submit button, so "note" adds none.
  record->Actions(std::vector<std::shared_ptr<Toast::IAction>>{open, reply, nullptr, later, note});

  const Notification notification(record);
  const auto buttons = notification.Buttons();
  const auto submits = notification.InputButtons();
  const struct {
    std::string what;
    const Content::ToastButton* button;
    std::string content;
    std::string action;
    Content::ToastActivationType activation;
    std::optional<std::string> textBoxId;
  } cases[] = {
      {"open", buttons.size() > 0 ? &buttons[0] : nullptr, "Open", "open", Content::ToastActivationType::Foreground,
       std::nullopt},
      {"later", buttons.size() > 1 ? &buttons[1] : nullptr, "", "later", Content::ToastActivationType::Background,
       std::nullopt},
      {"reply", submits.size() > 0 ? &submits[0] : nullptr, "Send", "reply", Content::ToastActivationType::Background,
       "reply"},
  };
  EXPECT_EQ(buttons.size(), 2u);
  EXPECT_EQ(submits.size(), 1u) << "an input without submit title gets no button";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.button, nullptr);
    EXPECT_EQ(c.button->Content(), c.content);
    // Launch(false) gives background activation; a button left at the default is foreground.
    EXPECT_EQ(c.button->ActivationType(), c.activation);
    EXPECT_EQ(c.button->TextBoxId(), c.textBoxId);
    // The host gets the record back with the action that was taken.
    const auto pressed = Options::Parse(c.button->Arguments());
    EXPECT_EQ(pressed->Action(), c.action);
    EXPECT_EQ(pressed->Id(), 9);
    // The arguments are the record's own text with the pressed action named, which is how the host
    // learns both the record and the choice.
    EXPECT_EQ(c.button->Arguments(), record->GetXml(c.action));
  }
}

// The cases cover XML metacharacters, tabs and line breaks, multi-byte UTF-8 and empty strings.
// Each must survive both the static writer and button arguments unchanged.
TEST(Notification, TextFormWrittenFromAttributesIsTheRecordsOwnWithAndWithoutAction) {
  const struct {
    std::string title;
    std::string action;
  } cases[] = {
      {"plain", "open"},
      {"Tea & <biscuits> \"now\" 'or' later", "a&b<c>\"d\"'e'"},
      {"tab\tline\nreturn\r end", "x\ty\r\nz"},
      {"caf\xC3\xA9 \xF0\x9F\x94\x94", "\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto record = FullRecord();
    record->Title(c.title);
    auto button = std::make_shared<Toast::Button>();
    button->ID(c.action);
    record->Actions(std::vector<std::shared_ptr<Toast::IAction>>{button});
    const std::string written = Notification::GetXml(record->GetAttributes(std::nullopt));
    EXPECT_EQ(written, record->GetXml());
    // Buttons gets the already written text as its base; its arguments must still match the
    // record's own text with the action.
    const auto buttons = Notification(record).Buttons(written);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].Arguments(), record->GetXml(c.action));
  }
}

TEST(Notification, TextFormRefusesTextXmlCannotCarry) {
  auto record = FullRecord();
  // Built with an explicit length so the embedded NUL is kept. XML cannot carry it, so writing
  // fails with "argument".
  record->Title(std::string("a\0b", 3));
  EXPECT_EQ(Failure([&] { Notification::GetXml(record->GetAttributes(std::nullopt)); }), "argument");
  record->Title("fine");
  auto button = std::make_shared<Toast::Button>();
  // A control character in the action is refused too, but only when the buttons are built.
  button->ID("\x01");
  record->Actions(std::vector<std::shared_ptr<Toast::IAction>>{button});
  EXPECT_EQ(Failure([&] { Notification(record).Buttons(); }), "argument");
}

}  // namespace
