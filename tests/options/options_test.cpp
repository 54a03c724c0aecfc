/*
 * Tests the Options record and its text form. GetXml writes scalar fields as attributes of an
 * options element, and nests the Trigger's own XML, which may itself hold an Every's XML, as
 * escaped attribute values. Parse and Read rebuild a record from that text or from an element.
 * Writing needs a trigger first, so most cases start from WithTrigger; actions and the progress
 * bar stay in memory and never reach the text.
 */
#include "options/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "options/options_testing.h"
#include "platform/xml/xml_document.h"

namespace {

using LocalNotificationProxy::LocalNotification::Options;
using LocalNotificationProxy::LocalNotification::Toast::Button;
using LocalNotificationProxy::LocalNotification::Toast::Every;
using LocalNotificationProxy::LocalNotification::Toast::IAction;
using LocalNotificationProxy::LocalNotification::Toast::Input;
using LocalNotificationProxy::LocalNotification::Toast::ProgressBar;
using LocalNotificationProxy::LocalNotification::Toast::Trigger;
using OptionsTesting::Describe;
using OptionsTesting::FailureOf;

// A default trigger element as the value of the "trigger" attribute.
const std::string TRIGGER =
    "&lt;trigger at=&quot;0&quot; firstAt=&quot;0&quot; before=&quot;0&quot; after=&quot;0&quot; "
    "in=&quot;0&quot; count=&quot;1&quot; occurrence=&quot;1&quot;/&gt;";

// GetXml fails without a trigger, so each writing case starts from a record holding a default
// Trigger, whose escaped form is TRIGGER.
std::shared_ptr<Options> WithTrigger() {
  auto options = std::make_shared<Options>();
  options->Trigger(std::make_shared<Trigger>());
  return options;
}

// Action starts as "click", id and badge as 0 and silent as false; every other field starts
// absent.
TEST(Options, NewRecordHasTheDefaults) {
  EXPECT_EQ(Describe(Options()),
            "action \"click\"\nid 0\ntitle absent\ntext absent\nbadge 0\nsound absent\n"
            "icon absent\nsilent false\ntrigger absent\ndata absent\nattachments absent\n"
            "actions absent\nprogressBar absent\n");
}

// Attributes are written as id, badge, trigger, title, text, sound, image, data, attachments,
// attachmentParts and silent, whatever the setter order. The icon is written under the name image,
// and silent appears only as "1" when true. Empty texts are written, while nullopt leaves the
// attribute out.
TEST(Options, WritesAttributesInFixedOrder) {
  const struct {
    const char* name;
    std::function<void(Options&)> fill;
    std::string xml;
  } cases[] = {
      {"only the required ones", [](Options&) {}, R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"("/>)"},
      {"a title",
       [](Options& o) {
         o.Id(7);
         o.Title("Hi");
       },
       R"(<options id="7" badge="0" trigger=")" + TRIGGER + R"(" title="Hi"/>)"},
      {"every optional one, set in reverse order",
       [](Options& o) {
         o.Silent(true);
         o.Attachments(std::vector<std::string>{"file:///a.png", "res://b.png"});
         o.Data(R"({"k":[1,2]})");
         o.Icon("res://icon.png");
         o.Sound("file://beep.wav");
         o.Text("Body");
         o.Title("Head");
         o.Badge(3);
         o.Id(12);
       },
       R"(<options id="12" badge="3" trigger=")" + TRIGGER +
           R"(" title="Head" text="Body" sound="file://beep.wav" image="res://icon.png" data="{&quot;k&quot;:[1,2]}" attachments="file:///a.png,res://b.png" silent="1"/>)"},
      {"negatives and extremes",
       [](Options& o) {
         o.Id(-1);
         o.Badge(std::numeric_limits<std::int32_t>::min());
       },
       R"(<options id="-1" badge="-2147483648" trigger=")" + TRIGGER + R"("/>)"},
      {"empty texts are written, absent ones are not",
       [](Options& o) {
         o.Title("");
         o.Data("");
         o.Sound(std::nullopt);
       },
       R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"(" title="" data=""/>)"},
      {"empty attachment list", [](Options& o) { o.Attachments(std::vector<std::string>{}); },
       R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"(" attachments="" attachmentParts=""/>)"},
      {"attachments holding commas",
       [](Options& o) {
         // attachmentParts is written only when some item holds a comma, and gives the number of
         // comma-separated pieces each item spans. Here the first item, with one comma, counts 2,
         // "b" counts 1 and ",," counts 3. An empty list gets both attributes empty, since an
         // empty attachments text alone reads back as one empty item.
         o.Attachments(std::vector<std::string>{"data:image/png;base64,iVBO", "b", ",,"});
       },
       R"(<options id="0" badge="0" trigger=")" + TRIGGER +
           R"(" attachments="data:image/png;base64,iVBO,b,,," attachmentParts="2,1,3"/>)"},
      {"attachments with empty pieces",
       [](Options& o) {
         // No item holds a comma, so no attachmentParts is written, and reading splits the five
         // pieces back out.
         o.Attachments(std::vector<std::string>{"", "a", "", "b", ""});
       },
       R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"(" attachments=",a,,b,"/>)"},
      {"silent false writes nothing", [](Options& o) { o.Silent(false); },
       R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"("/>)"},
      {"actions and progress bar have no text form",
       [](Options& o) {
         o.Actions(std::vector<std::shared_ptr<IAction>>{std::make_shared<Button>()});
         o.ProgressBar(std::make_shared<ProgressBar>());
       },
       R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"("/>)"},
      {"calendar record two levels deep",
       [](Options& o) {
         // The Every text is escaped once inside the trigger text and again when the trigger text
         // becomes an attribute, hence &amp;lt; for its brackets. unit and hshEvery follow the
         // default trigger attributes, and the title's <, & and quote are escaped once.
         auto every = std::make_shared<Every>();
         every->Hour(8);
         every->Minute(0);
         o.Trigger()->Every(every);
         o.Trigger()->Unit("day");
         o.Title("a<b & \"c\"");
       },
       R"(<options id="0" badge="0" trigger="&lt;trigger at=&quot;0&quot; firstAt=&quot;0&quot; before=&quot;0&quot; after=&quot;0&quot; in=&quot;0&quot; count=&quot;1&quot; occurrence=&quot;1&quot; unit=&quot;day&quot; hshEvery=&quot;&amp;lt;every minute=&amp;quot;0&amp;quot; hour=&amp;quot;8&amp;quot;/&amp;gt;&quot;/&gt;" title="a&lt;b &amp; &quot;c&quot;"/>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = WithTrigger();
    c.fill(*options);
    EXPECT_EQ(options->GetXml(), c.xml);
    // GetXml with nullopt gives the same text as the form without an argument, with no action
    // attribute.
    EXPECT_EQ(options->GetXml(std::nullopt), c.xml);
  }
}

// A given action is written last, even an empty one, and does not change the stored Action, which
// stays "click".
TEST(Options, WritesAGivenActionLast) {
  const auto options = WithTrigger();
  options->Silent(true);
  EXPECT_EQ(options->GetXml("btn1"),
            R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"(" silent="1" action="btn1"/>)");
  EXPECT_EQ(options->GetXml(""), R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"(" silent="1" action=""/>)");
  EXPECT_EQ(options->Action(), "click");
}

// The missing trigger gives AbsentValueError whether or not an action is given.
TEST(Options, WritingWithoutTriggerFailsAsAbsentValue) {
  const Options options;
  EXPECT_EQ(FailureOf([&] { options.GetXml(); }).kind, "AbsentValueError");
  EXPECT_EQ(FailureOf([&] { options.GetXml("btn1"); }).kind, "AbsentValueError");
}

// Texts holding characters XML cannot carry fail with ArgumentError. This holds for a top-level
// field, an attachment, the nested trigger's unit and the action passed to GetXml.
TEST(Options, WritingATextXmlCannotCarryFailsAsArgument) {
  const struct {
    const char* name;
    std::function<void(Options&)> fill;
  } cases[] = {
      {"control character in a title", [](Options& o) { o.Title(std::string("a\x01b")); }},
      {"NUL in an attachment", [](Options& o) { o.Attachments(std::vector<std::string>{std::string("a\0b", 3)}); }},
      {"invalid UTF-8 in data", [](Options& o) { o.Data(std::string("\xC3(")); }},
      {"unpaired surrogate in the unit", [](Options& o) { o.Trigger()->Unit(std::string("\xED\xA0\x80")); }},
      {"control character in the action", [](Options& o) { o.Action(std::string("\x1F")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto options = WithTrigger();
    c.fill(*options);
    // Passing the stored action makes the action text part of what is written and checked.
    EXPECT_EQ(FailureOf([&] { options->GetXml(options->Action()); }).kind, "ArgumentError");
  }
}

// Parse accepts any root name and ignores attributes it does not know, icon included, since the
// icon is read from image. Numbers may have blanks around them, an action attribute sets Action,
// and silent reads as true when present with any value, even "0". An empty attachments text
// without attachmentParts reads as one empty item.
TEST(Options, ReadsAnyRootCarryingTheAttributes) {
  const struct {
    const char* name;
    std::string xml;
    const char* described;
  } cases[] = {
      {"only the required ones", R"(<options id="7" badge="0" trigger=")" + TRIGGER + R"("/>)",
       "action \"click\"\nid 7\ntitle absent\ntext absent\nbadge 0\nsound absent\nicon absent\n"
       "silent false\ntrigger {type \"calendar\", at 0, firstAt 0, before 0, after 0, in 0, count "
       "1, occurrence 1, every absent, unit absent}\ndata absent\nattachments absent\nactions "
       "absent\nprogressBar absent\n"},
      {"other root, blanks, extra attributes, silent 0, an action",
       "<toast extra=\"1\" action=\"btn1\" silent=\"0\" attachments=\"a,,b\" data=\"\" "
       "image=\"i\" sound=\"s\" text=\"t\" title=\"\" trigger=\"" +
           TRIGGER + "\" badge=\" -5\t\" id=\"\n2147483647 \" icon=\"ignored\"/>",
       "action \"btn1\"\nid 2147483647\ntitle \"\"\ntext \"t\"\nbadge -5\nsound \"s\"\nicon \"i\"\n"
       "silent true\ntrigger {type \"calendar\", at 0, firstAt 0, before 0, after 0, in 0, count "
       "1, occurrence 1, every absent, unit absent}\ndata \"\"\nattachments [\"a\" \"\" \"b\" ]\n"
       "actions absent\nprogressBar absent\n"},
      {"silent with any value, empty attachments",
       R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"(" silent="no" attachments=""/>)",
       "action \"click\"\nid 0\ntitle absent\ntext absent\nbadge 0\nsound absent\nicon absent\n"
       "silent true\ntrigger {type \"calendar\", at 0, firstAt 0, before 0, after 0, in 0, count "
       "1, occurrence 1, every absent, unit absent}\ndata absent\nattachments [\"\" ]\nactions "
       "absent\nprogressBar absent\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(*Options::Parse(c.xml)), c.described);
    // The same from the root of a loaded document with content, as a stored toast has.
    std::string withContent = c.xml;
    // The root name runs from after '<' to the first space, so "<options id=..." gives "options".
    // The closing "/>" is then replaced by content and an end tag; this relies on each row
    // starting with the name and a space and ending in "/>".
    const std::string root = withContent.substr(1, withContent.find(' ') - 1);
    withContent.replace(withContent.size() - 2, 2, "><visual><binding/></visual></" + root + ">");
    Windows::Data::Xml::Dom::XmlDocument document;
    document.LoadXml(withContent);
    // Read takes an element of an already loaded document and ignores its child content, giving
    // the same record as Parse.
    EXPECT_EQ(Describe(*Options::Read(*document.DocumentElement())), c.described);
  }
}

// Each list, including those whose items hold commas or are empty, must come back equal after a
// write and a parse. The empty list relies on attachmentParts to tell it apart from a single empty
// item.
TEST(Options, AttachmentsComeBackAsTheyWereWritten) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"a", "b", "c"},
      {",", ""},
      {"a,b", "c"},
      {"data:image/png;base64,iVBORw0KGgo=", "data:,", "file:///x,y.png"},
      {"", "", ","},
  };
  for (const auto& written : cases) {
    const auto options = WithTrigger();
    options->Attachments(written);
    SCOPED_TRACE(options->GetXml());
    EXPECT_EQ(Options::Parse(options->GetXml())->Attachments(), written);
  }
}

// Texts written before "attachmentParts", or with a damaged one, split at every comma as always.
TEST(Options, ReadsAttachmentsWithoutUsablePartsSplitAtEveryComma) {
  const std::string head = R"(<options id="0" badge="0" trigger=")" + TRIGGER + R"(" )";
  // Parts are used only when they match the text: "2,1" over a,b,c gives "a,b" and "c". Counts
  // that overrun the pieces (2,2), fall short (2), hold a zero (0,3) or are not numbers (x) all
  // fall back to splitting at every comma.
  const struct {
    std::string attributes;
    std::vector<std::string> read;
  } cases[] = {
      {R"(attachments="")", {""}},
      {R"(attachments="a,b,c")", {"a", "b", "c"}},
      {R"(attachments=",,")", {"", "", ""}},
      {R"(attachments="a,b,c" attachmentParts="2,1")", {"a,b", "c"}},
      {R"(attachments="a,b,c" attachmentParts="2,2")", {"a", "b", "c"}},
      {R"(attachments="a,b,c" attachmentParts="2")", {"a", "b", "c"}},
      {R"(attachments="a,b,c" attachmentParts="0,3")", {"a", "b", "c"}},
      {R"(attachments="a,b,c" attachmentParts="x")", {"a", "b", "c"}},
      {R"(attachments="a" attachmentParts="")", {"a"}},
      {R"(attachmentParts="1")", {}},
  };
  for (const auto& c : cases) {
    const std::string xml = head + c.attributes + "/>";
    SCOPED_TRACE(xml);
    const auto read = Options::Parse(xml)->Attachments();
    // Without an attachments attribute the field stays absent, even when attachmentParts is
    // present.
    if (c.attributes.find("attachments=") == std::string::npos) {
      EXPECT_FALSE(read);
    } else {
      EXPECT_EQ(read, c.read);
    }
  }
}

// A missing id or badge is a FormatError naming the attribute in quotes, just as a bad value is,
// and optional attributes do not make up for it. A missing or non-XML trigger fails as
// XmlLoadError naming trigger. Errors inside the trigger text keep their own kind and name the
// inner attribute.
TEST(Options, RejectsMissingOrBadRequiredAttributesByKind) {
  const std::string trigger = " trigger=\"" + TRIGGER + "\"";
  const struct {
    std::string xml;
    const char* kind;
    const char* named;
  } cases[] = {
      {"<options id=\"1\"" + trigger + " title=\"t\" text=\"x\"/>", "FormatError", "\"badge\""},
      {"<options badge=\"1\"" + trigger + "/>", "FormatError", "\"id\""},
      {"<options id=\"1.5\" badge=\"0\"" + trigger + "/>", "FormatError", "\"id\""},
      {"<options id=\"0x10\" badge=\"0\"" + trigger + "/>", "FormatError", "\"id\""},
      {"<options id=\"99999999999\" badge=\"0\"" + trigger + "/>", "OverflowError", "\"id\""},
      {"<options id=\"1\" badge=\"-2147483649\"" + trigger + "/>", "OverflowError", "\"badge\""},
      {"<options id=\"1\" badge=\"\"" + trigger + "/>", "FormatError", "\"badge\""},
      {R"(<options id="1" badge="0" trigger="&lt;trigger at=&quot;0&quot; firstAt=&quot;0&quot; before=&quot;0&quot; after=&quot;0&quot; in=&quot;0&quot; count=&quot;1&quot;/>"/>)",
       "FormatError", "\"occurrence\""},
      {R"(<options id="1" badge="0" trigger="&lt;trigger at=&quot;99999999999999999999&quot; firstAt=&quot;0&quot; before=&quot;0&quot; after=&quot;0&quot; in=&quot;0&quot; count=&quot;1&quot; occurrence=&quot;1&quot;/>"/>)",
       "OverflowError", "\"at\""},
      {R"(<options id="1" badge="0"/>)", "XmlLoadError", "\"trigger\""},
      {R"(<options id="1" badge="0" trigger="trigger"/>)", "XmlLoadError", "\"trigger\""},
      {"<options id=\"1\" badge=\"0\"" + trigger + ">", "XmlLoadError", ""},
      {"<options id=\"1\" badge=\"0\"" + trigger + "/><options/>", "XmlLoadError", ""},
      {"", "XmlLoadError", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    const auto failure = FailureOf([&] { Options::Parse(c.xml); });
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_NE(failure.message.find(c.named), std::string::npos) << failure.message;
  }
}

// Each level of nesting puts its attribute in front of the message and keeps the kind.
TEST(Options, NestedFailuresNameEveryLevelInFront) {
  // head leaves the default trigger element open, so each row can add a hshEvery attribute and
  // close it; the every text inside is escaped twice.
  const std::string head =
      R"(<options id="1" badge="0" trigger="&lt;trigger at=&quot;0&quot; firstAt=&quot;0&quot; before=&quot;0&quot; after=&quot;0&quot; in=&quot;0&quot; count=&quot;1&quot; occurrence=&quot;1&quot; )";
  const struct {
    std::string xml;
    const char* kind;
    const char* start;
  } cases[] = {
      {head + R"(hshEvery=&quot;&amp;lt;every day=&amp;quot;x&amp;quot;/&amp;gt;&quot;/&gt;"/>)", "FormatError",
       "options \"trigger\": trigger \"hshEvery\": every \"day\": not a decimal integer"},
      {head + R"(hshEvery=&quot;&amp;lt;every hour=&amp;quot;9999999999&amp;quot;/&amp;gt;&quot;/&gt;"/>)",
       "OverflowError", "options \"trigger\": trigger \"hshEvery\": every \"hour\": out of range"},
      {head + R"(hshEvery=&quot;&amp;lt;every&quot;/&gt;"/>)", "XmlLoadError",
       "options \"trigger\": trigger \"hshEvery\": LoadXml: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    const auto failure = FailureOf([&] { Options::Parse(c.xml); });
    EXPECT_EQ(failure.kind, c.kind);
    // rfind at position 0 can only match at the start, so this checks that the message begins with
    // the whole chain of element and attribute names.
    EXPECT_EQ(failure.message.rfind(c.start, 0), 0u) << failure.message;
  }
}

// Setters keep the shared pointers themselves, so raising the trigger's count after setting it
// shows in GetXml, and the getters return the very same objects. Describe lists the actions by
// type, in their order.
TEST(Options, KeepsSharedSubRecordsAndMixedActionsInOrder) {
  const auto trigger = std::make_shared<Trigger>();
  const auto bar = std::make_shared<ProgressBar>();
  const std::vector<std::shared_ptr<IAction>> actions = {std::make_shared<Button>(), std::make_shared<Input>(),
                                                         std::make_shared<Button>()};
  Options options;
  options.Trigger(trigger);
  options.ProgressBar(bar);
  options.Actions(actions);

  trigger->Count(5);
  EXPECT_EQ(options.Trigger(), trigger);
  EXPECT_EQ(options.ProgressBar(), bar);
  ASSERT_TRUE(options.Actions());
  EXPECT_EQ(*options.Actions(), actions);
  EXPECT_EQ(Describe(options).substr(Describe(options).find("actions")),
            "actions [Button Input Button ]\nprogressBar present\n");
  EXPECT_NE(options.GetXml().find("count=&quot;5&quot;"), std::string::npos);
}

// Parsing builds a new Trigger rather than reusing the written one. Actions and the progress bar
// are never written, so they come back absent.
TEST(Options, ReadBackRecordHasNoActionsNorProgressBar) {
  const auto options = WithTrigger();
  options->Actions(std::vector<std::shared_ptr<IAction>>{std::make_shared<Input>()});
  options->ProgressBar(std::make_shared<ProgressBar>());
  const auto read = Options::Parse(options->GetXml());
  EXPECT_EQ(read->Actions(), std::nullopt);
  EXPECT_EQ(read->ProgressBar(), nullptr);
  EXPECT_NE(read->Trigger(), options->Trigger());
}

// Button and Input start with Launch true and every text absent. A ProgressBar starts disabled at
// 0, with empty texts rather than absent ones.
TEST(Actions, NewRecordsHaveTheDefaults) {
  const Button button;
  EXPECT_TRUE(button.Launch());
  EXPECT_EQ(button.ID(), std::nullopt);
  EXPECT_EQ(button.Title(), std::nullopt);

  const Input input;
  EXPECT_TRUE(input.Launch());
  EXPECT_EQ(input.ID(), std::nullopt);
  EXPECT_EQ(input.Title(), std::nullopt);
  EXPECT_EQ(input.SubmitTitle(), std::nullopt);
  EXPECT_EQ(input.EmptyText(), std::nullopt);
  EXPECT_EQ(input.DefaultValue(), std::nullopt);

  const ProgressBar bar;
  EXPECT_FALSE(bar.Enabled());
  EXPECT_EQ(bar.Value(), 0.0);
  EXPECT_EQ(bar.Title(), "");
  EXPECT_EQ(bar.Status(), "");
  EXPECT_EQ(bar.Description(), "");
}

}  // namespace
