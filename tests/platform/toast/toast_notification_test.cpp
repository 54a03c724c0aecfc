/*
 * Checks the limits on tag, group and id, the defaults of a new scheduled toast, and how content
 * given as text is read. A setter that refuses a value throws ArgumentError and leaves every field
 * as it was. ContentRoot and ContentRootAttribute read text content from the root's start tag
 * alone, and some forms send them to a full parse instead. Either way they must agree with what
 * Content() parses, and a failed read throws XmlLoadError.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "support/toast_platform_fixture.h"

namespace {

using namespace Windows::UI::Notifications;
using Testing::Utc;
using Testing::Xml;

// Concatenates piece the given number of times; zero times gives an empty string.
std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

enum class Field { Tag, Group, Id };

// accepted says whether the setter must keep value; when false it must throw.
struct TextCase {
  const char* name;
  Field field;
  std::string value;
  bool accepted;
};

// Limits count UTF-16 code units: "é" is one, a character outside the basic plane two.
const TextCase textCases[] = {
    {"64 ASCII tag", Field::Tag, Repeat("a", 64), true},
    {"65 ASCII tag", Field::Tag, Repeat("a", 65), false},
    {"64 two-byte characters", Field::Tag, Repeat("\xC3\xA9", 64), true},
    {"32 astral characters are 64 units", Field::Tag, Repeat("\xF0\x9F\x94\x94", 32), true},
    {"33 astral characters are 66 units", Field::Tag, Repeat("\xF0\x9F\x94\x94", 33), false},
    {"empty tag", Field::Tag, "", true},
    {"truncated sequence", Field::Tag, "ab\xC3", false},
    {"overlong slash", Field::Tag, "\xC0\xAF", false},
    {"encoded surrogate", Field::Tag, "\xED\xA0\x80", false},
    {"past U+10FFFF", Field::Tag, "\xF4\x90\x80\x80", false},
    {"64 ASCII group", Field::Group, Repeat("g", 64), true},
    {"65 ASCII group", Field::Group, Repeat("g", 65), false},
    {"16 character id", Field::Id, Repeat("i", 16), true},
    {"17 character id", Field::Id, Repeat("i", 17), false},
    {"16 units of astral id", Field::Id, Repeat("\xF0\x9F\x94\x94", 8), true},
};

// Every field starts as "old", so a refusal can be shown to leave all three untouched, not only
// the one being set. Tag and group allow 64 units and id 16. Malformed text is refused whatever
// its length, while an empty tag is accepted.
TEST(ScheduledToastNotification, RefusesTextsPastTheirLimitsAndKeepsTheOldValue) {
  for (const TextCase& c : textCases) {
    SCOPED_TRACE(c.name);
    ScheduledToastNotification toast(Xml("<toast><text>x</text></toast>"), Utc("2024-03-01T09:00"));
    toast.Tag("old");
    toast.Group("old");
    toast.Id("old");
    // Sets the chosen field and reads that same field back. The final return only gives the lambda
    // a value on the path past the switch.
    const auto set = [&] {
      switch (c.field) {
        case Field::Tag: toast.Tag(c.value); return toast.Tag();
        case Field::Group: toast.Group(c.value); return toast.Group();
        case Field::Id: toast.Id(c.value); return toast.Id();
      }
      return std::string();
    };
    if (c.accepted) {
      EXPECT_EQ(set(), c.value);
    } else {
      EXPECT_THROW(set(), Platform::ArgumentError);
      EXPECT_EQ(toast.Tag(), "old");
      EXPECT_EQ(toast.Group(), "old");
      EXPECT_EQ(toast.Id(), "old");
    }
  }
}

// A shown toast has the same 64-unit limit on tag and group, and a refused value leaves the
// earlier one in place.
TEST(ToastNotification, RefusesTagAndGroupPastSixtyFourUnits) {
  ToastNotification toast(Xml("<toast><text>x</text></toast>"));
  toast.Tag(Repeat("t", 64));
  toast.Group(Repeat("g", 64));
  EXPECT_THROW(toast.Tag(Repeat("t", 65)), Platform::ArgumentError);
  EXPECT_THROW(toast.Group("\xFF"), Platform::ArgumentError);
  EXPECT_EQ(toast.Tag(), Repeat("t", 64));
  EXPECT_EQ(toast.Group(), Repeat("g", 64));
}

TEST(ScheduledToastNotification, NewToastHasEmptyTextsNoDataAndSharesItsContent) {
  auto content = Xml("<toast><text>a</text></toast>");
  ScheduledToastNotification toast(content, Utc("2024-03-01T09:30:15.5"));
  EXPECT_EQ(toast.Tag(), "");
  EXPECT_EQ(toast.Group(), "");
  EXPECT_EQ(toast.Id(), "");
  EXPECT_EQ(toast.Data(), nullptr);
  // The delivery time keeps its half second.
  EXPECT_EQ(Testing::Iso(toast.DeliveryTime()), "2024-03-01T09:30:15.5");
  // The platform hands back the very document, so changes made through either handle show in both.
  content.LoadXml("<toast><text>b</text></toast>");
  EXPECT_EQ(toast.Content().GetXml(), "<toast><text>b</text></toast>");
}

// Content kept as text is read from its root's start tag alone; what is read must be what the
// parsed document would give. "error" marks a read that fails with XmlLoadError.
struct StoredContentCase {
  const char* name;
  std::string content;
  // Expected ContentRoot("launch"): the root start tag, rewritten as an empty element without
  // launch, or "error".
  std::string rootWithoutLaunch;
  // Expected ContentRootAttribute("launch"), with references resolved, or "error".
  std::string launch;
};

// In the builder's form the root loses launch and its children, and the escaped launch is
// resolved. A raw '>' inside a quoted value does not end the tag. In launch, &#9; becomes a tab
// while the literal newline becomes a space, as a parse normalizes it. With single quotes or a
// declaration, ContentRoot gives the whole serialized document, keeping launch and children.
const StoredContentCase storedContentCases[] = {
    {"as the builder writes it",
     R"(<toast launch="&lt;options id=&quot;1&quot;/&gt;" id="1" badge="0"><visual/></toast>)",
     R"(<toast id="1" badge="0"/>)", R"(<options id="1"/>)"},
    {"an empty root", R"(<toast/>)", R"(<toast/>)", ""},
    {"'>' raw in a value", R"(<toast id="1" title="a&gt;b>c"/>)", R"(<toast id="1" title="a&gt;b>c"/>)", ""},
    {"references and white space in launch", "<toast launch=\"a&#9;b&amp;c&#x3C;\nd\"/>", "<toast/>", "a\tb&c< d"},
    {"launch last", R"(<t id="2" launch="x"><a/></t>)", R"(<t id="2"/>)", "x"},
    {"single quotes: read as a document", R"(<toast id='3' launch='x'><a/></toast>)",
     R"(<toast id="3" launch="x"><a/></toast>)", "x"},
    {"a declaration: read as a document", R"(<?xml version="1.0"?><toast launch="y"/>)", R"(<toast launch="y"/>)", "y"},
    {"no XML at all", "garbage", "error", "error"},
    {"an unclosed value", R"(<toast launch="x)", "error", "error"},
};

// Turns an XmlLoadError into "error" so a result compares straight against the table; any other
// exception still propagates.
template <typename Read>
std::string ReadOrError(Read&& read) {
  try {
    return read();
  } catch (const Platform::XmlLoadError&) {
    return "error";
  }
}

TEST(ScheduledToastNotification, StoredContentIsReadFromTheRootsStartTagAsTheDocumentReadsIt) {
  for (const StoredContentCase& c : storedContentCases) {
    SCOPED_TRACE(c.name);
    const ScheduledToastNotification toast(c.content, Utc("2024-03-01T09:30"));
    EXPECT_EQ(ReadOrError([&] { return toast.ContentRoot("launch"); }), c.rootWithoutLaunch);
    EXPECT_EQ(ReadOrError([&] { return toast.ContentRootAttribute("launch"); }), c.launch);
    // Where the start tag reads, the parsed document must give the same launch.
    if (c.launch != "error") {
      EXPECT_EQ(toast.Content().DocumentElement()->GetAttribute("launch"), c.launch);
    }
  }
}

// Only the start tag is read, so the unclosed body goes unnoticed until Content() parses the whole
// text. With no name given, ContentRoot keeps launch.
TEST(ScheduledToastNotification, StoredContentIsNotCheckedPastTheRootsStartTagUntilItIsParsed) {
  const ScheduledToastNotification toast(R"(<toast id="1" launch="x"><visual>)", Utc("2024-03-01T09:30"));
  EXPECT_EQ(toast.ContentRoot(), R"(<toast id="1" launch="x"/>)");
  EXPECT_EQ(toast.ContentRootAttribute("launch"), "x");
  EXPECT_THROW(toast.Content(), Platform::XmlLoadError);
}

// Content handed in as a document is serialized whole: ContentRoot keeps launch and children
// despite the name, and a missing attribute reads as "".
TEST(ScheduledToastNotification, ContentHandedInAsADocumentIsReadWhole) {
  const ScheduledToastNotification toast(Xml(R"(<toast launch="x" id="1"><a/></toast>)"), Utc("2024-03-01T09:30"));
  EXPECT_EQ(toast.ContentRoot("launch"), R"(<toast launch="x" id="1"><a/></toast>)");
  EXPECT_EQ(toast.ContentRootAttribute("launch"), "x");
  EXPECT_EQ(toast.ContentRootAttribute("id"), "1");
  EXPECT_EQ(toast.ContentRootAttribute("none"), "");
}

}  // namespace
