/*
 * Tests the XmlDocument and XmlElement DOM: how values and text are escaped and read back, which
 * texts and names are refused, where load errors point, and what form loaded content is written
 * back in. Elements come from a document's CreateElement or LoadXml and are handles onto nodes
 * that stay alive while a handle holds them. GetXml serialises an element or a document, and
 * LoadXml, LoadXmlInPlace and LoadAttribute parse text back. Refused setters and loads throw
 * Platform::ArgumentError or Platform::XmlLoadError and leave existing content unchanged.
 */
#include "platform/xml/xml_document.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace {

using Windows::Data::Xml::Dom::XmlDocument;
using Windows::Data::Xml::Dom::XmlElement;
using namespace std::string_literals;

// The root element of text loaded into a fresh document.
XmlElement LoadRoot(std::string_view text) {
  // The document is a local, yet the returned handle stays usable after it goes out of scope;
  // every caller relies on that.
  XmlDocument document;
  document.LoadXml(text);
  return *document.DocumentElement();
}

// The message of the error that call throws as E, or a note that it threw nothing.
template <typename E, typename F>
std::string MessageOf(F&& call) {
  // Only E is caught, so an exception of another type escapes and fails the test; a call that
  // throws nothing yields the marker text instead.
  try {
    call();
  } catch (const E& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

// ---------------------------------------------------------------------------------------------
// Round trips of values

struct TrickyValue {
  // Printed as the test parameter and, after mapping, used as the generated test name, so labels
  // must stay distinct after that mapping.
  const char* label;
  std::string value;
};

// Each value must survive both as an attribute value and as element text. Tab, LF and CR matter
// most: a raw one in an attribute is read back as a space, and a raw CR in text is read back as
// LF.
const TrickyValue kTrickyValues[] = {
    {"empty", ""},
    {"blanks only", "   "},
    {"leading and trailing blanks", "  padded  "},
    {"double quote", "say \"hi\""},
    {"single quote", "it's"},
    {"markup characters", "<b>&amp;</b> > <"},
    {"text that looks like references", "&lt; &#9; &#x41; &unknown;"},
    {"tab", "a\tb"},
    {"line feed", "a\nb"},
    {"carriage return", "a\rb"},
    {"CR LF pair", "a\r\nb"},
    {"white-space controls at both ends", "\t\r\n x \n\r\t"},
    {"CDATA end", "]]>"},
    {"serialised element", "<every minute=\"0\" hour=\"8\"/>"},
    {"binding braces", "{progress.value}"},
    {"Latin and Greek", "\u00E9t\u00E9 \u03A9"},
    {"DEL and C1 control", "\x7F\xC2\x85"},
    {"line separator", "\u2028"},
    {"replacement character and U+FFFD edge", "\uFFFD"},
    {"astral characters", "\U0001F600\U00010000\U0010FFFD"},
};

// Lets gtest print a parameter by its label instead of dumping the raw bytes of the value.
void PrintTo(const TrickyValue& c, std::ostream* os) { *os << c.label; }

class XmlValueRoundTrip : public testing::TestWithParam<TrickyValue> {};

TEST_P(XmlValueRoundTrip, AttributeValueComesBackIdentical) {
  XmlDocument document;
  XmlElement element = document.CreateElement("e");
  element.SetAttribute("v", GetParam().value);
  // The element is never appended, so its own GetXml is what gets reloaded; the serialised text is
  // added to the failure message.
  EXPECT_EQ(LoadRoot(element.GetXml()).GetAttribute("v"), GetParam().value) << element.GetXml();
}

TEST_P(XmlValueRoundTrip, InnerTextComesBackIdentical) {
  XmlDocument document;
  XmlElement element = document.CreateElement("e");
  element.InnerText(GetParam().value);
  EXPECT_EQ(LoadRoot(element.GetXml()).InnerText(), GetParam().value) << element.GetXml();
}

// Maps each label to a gtest name by turning every non-alphanumeric byte into '_', for example "CR
// LF pair" becomes CR_LF_pair.
INSTANTIATE_TEST_SUITE_P(XmlElement, XmlValueRoundTrip, testing::ValuesIn(kTrickyValues),
                         [](const testing::TestParamInfo<TrickyValue>& info) {
                           std::string name;
                           for (const char c : std::string_view(info.param.label)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

// In attributes '<', '>', '&', the double quote, tab, LF and CR are escaped, and single quotes
// stay raw because values are delimited by double quotes. In text '<', '&', CR and the '>' of
// ']]>' are escaped, while tab and LF stay raw because loading keeps them as they are in text.
TEST(XmlElement, EscapesMarkupAndWhiteSpaceControlsInItsText) {
  XmlDocument document;
  XmlElement element = document.CreateElement("e");
  element.SetAttribute("v", "<a b=\"c\"> & \t\n\r'");
  element.InnerText("x < y &\r ]]>\t\n");
  EXPECT_EQ(element.GetXml(),
            "<e v=\"&lt;a b=&quot;c&quot;&gt; &amp; &#9;&#10;&#13;'\">x &lt; y &amp;&#13; ]]&gt;\t\n</e>");
}

// Each level stores the previous level's GetXml as an attribute, so escaping compounds: the &amp;
// in the original is written as &amp;amp; at the first level and as &amp;amp;amp; at the second.
TEST(XmlElement, SerialisedElementsNestThreeLevelsDeepAndComeBackIdentical) {
  const std::string original = "\"<x a='&amp;'>\t\r\n</x>\" ";
  XmlDocument document;
  XmlElement every = document.CreateElement("every");
  every.SetAttribute("v", original);
  XmlElement trigger = document.CreateElement("trigger");
  trigger.SetAttribute("hshEvery", every.GetXml());
  XmlElement options = document.CreateElement("options");
  options.SetAttribute("trigger", trigger.GetXml());

  EXPECT_EQ(every.GetXml(), "<every v=\"&quot;&lt;x a='&amp;amp;'&gt;&#9;&#13;&#10;&lt;/x&gt;&quot; \"/>");
  EXPECT_EQ(trigger.GetXml(),
            "<trigger hshEvery=\"&lt;every v=&quot;&amp;quot;&amp;lt;x a='&amp;amp;amp;'&amp;gt;&amp;#9;&amp;#13;"
            "&amp;#10;&amp;lt;/x&amp;gt;&amp;quot; &quot;/&gt;\"/>");

  // Peels one level per load: each level's attribute decodes to exactly the serialisation of the
  // level below.
  const std::string triggerText = LoadRoot(options.GetXml()).GetAttribute("trigger");
  EXPECT_EQ(triggerText, trigger.GetXml());
  const std::string everyText = LoadRoot(triggerText).GetAttribute("hshEvery");
  EXPECT_EQ(everyText, every.GetXml());
  EXPECT_EQ(LoadRoot(everyText).GetAttribute("v"), original);
}

// ---------------------------------------------------------------------------------------------
// Texts and names XML cannot carry

struct UnwritableText {
  const char* label;
  std::string text;
  // Byte offset of the first byte that makes the text unwritable, for example 1 for the encoded
  // surrogate, which follows an 'x'.
  std::size_t offset;
  // A fragment that the attribute error message must contain.
  const char* reason;
};

const UnwritableText kUnwritableTexts[] = {
    {"NUL", "a\0b"s, 1, "NUL"},
    {"SOH", "\x01", 0, "U+0001"},
    {"unit separator", "ok\x1F", 2, "U+001F"},
    {"byte FF", "\xFF", 0, "0xFF"},
    {"stray continuation byte", "ab\x80", 2, "continuation"},
    {"overlong slash", "x\xC0\xAF", 1, "overlong"},
    {"overlong NUL", "\xE0\x80\x80", 0, "overlong"},
    {"encoded surrogate", "x\xED\xA0\x80y", 1, "surrogate U+D800"},
    {"sequence cut short", "\xE2\x82", 0, "cut short"},
    {"noncharacter FFFE", "\xEF\xBF\xBE", 0, "U+FFFE"},
    {"noncharacter FFFF", "a\xEF\xBF\xBF", 1, "U+FFFF"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", 0, "U+10FFFF"},
};

TEST(XmlElement, RefusesTextXmlCannotCarryAndKeepsTheOldValue) {
  for (const UnwritableText& c : kUnwritableTexts) {
    SCOPED_TRACE(c.label);
    XmlDocument document;
    XmlElement element = document.CreateElement("e");
    element.SetAttribute("v", "keep");
    element.InnerText("kept");
    // The offset is checked in both messages, the reason only in the attribute one.
    const std::string where = "at byte offset " + std::to_string(c.offset);

    const std::string attributeError = MessageOf<Platform::ArgumentError>([&] { element.SetAttribute("v", c.text); });
    EXPECT_NE(attributeError.find(c.reason), std::string::npos) << attributeError;
    EXPECT_NE(attributeError.find(where), std::string::npos) << attributeError;
    const std::string textError = MessageOf<Platform::ArgumentError>([&] { element.InnerText(c.text); });
    EXPECT_NE(textError.find(where), std::string::npos) << textError;
    // Neither refused setter changed the element.
    EXPECT_EQ(element.GetXml(), "<e v=\"keep\">kept</e>");
  }
}

TEST(XmlElement, RefusesNamesThatAreNotXmlNames) {
  // The last two literals have no comma between them, so they join into a single name: the bytes
  // CC 80 followed by 'a'.
  const std::string kBadNames[] = {"",
                                   "1a",
                                   "-a",
                                   ".a",
                                   "a b",
                                   "a>",
                                   "a=b",
                                   "a\0b"s,
                                   "\xFF",
                                   "\xCC\x80"
                                   "a"};
  XmlDocument document;
  XmlElement element = document.CreateElement("e");
  for (const std::string& name : kBadNames) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_THROW(document.CreateElement(name), Platform::ArgumentError);
    EXPECT_THROW(element.SetAttribute(name, "v"), Platform::ArgumentError);
  }
  // The refused SetAttribute calls added nothing to the element.
  EXPECT_EQ(element.GetXml(), "<e/>");
  // Accepted: '-', ':', '.', '_' and digits after the first character, and non-ASCII characters
  // such as é.
  for (const char* name : {"hint-inputId", "xmlns:x", "_a.b-1", "\u00E9t\u00E9", "a\u00B7\u0300"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(document.CreateElement(name));
    EXPECT_NO_THROW(element.SetAttribute(name, "v"));
  }
}

// ---------------------------------------------------------------------------------------------
// Loading

struct MalformedText {
  const char* label;
  std::string text;
  // Byte offset the error must report. Examples: 9 for the repeated x in <a x='1' x='2'/>, 5 for
  // the name in </b>, and the text length 3 when the input ends before any element.
  std::size_t offset;
};

// Offsets in the long-attribute cases count from the start of the text: the 6 bytes of <a x=' plus
// 37 'v' give 43, and 6 plus 20 give 26 for the '&' of &ampx;.
const MalformedText kMalformedTexts[] = {
    {"empty", "", 0},
    {"blanks only", " \n ", 3},
    {"open start tag", "<a", 1},
    {"unclosed element", "<a>", 2},
    {"mismatched end tag", "<a></b>", 5},
    {"name starting with a digit", "<1a/>", 1},
    {"document type declaration", "<!DOCTYPE a><a/>", 0},
    {"document type with entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 0},
    {"unknown entity in text", "<a>&foo;</a>", 3},
    {"unknown entity in attribute", "<a x='&foo;'/>", 6},
    {"bare ampersand", "<a>x & y</a>", 5},
    {"reference to NUL", "<a>&#0;</a>", 3},
    {"reference to a control", "<a x='&#x1;'/>", 6},
    {"reference to a surrogate", "<a>&#xD800;</a>", 3},
    {"reference above U+10FFFF", "<a>&#99999999999999999999;</a>", 3},
    {"less-than in attribute", "<a x='<'/>", 6},
    {"attribute given twice", "<a x='1' x='2'/>", 9},
    {"attributes without space", "<a x='1'y='2'/>", 8},
    {"two root elements", "<a/><b/>", 4},
    {"text before the root", "text<a/>", 0},
    {"text after the root", "<a/>tail", 4},
    {"CDATA end in text", "<a>]]></a>", 3},
    {"raw control character", "<a>\x01</a>", 3},
    {"invalid UTF-8", "<a>\xFF</a>", 3},
    {"raw NUL", "<a>\0</a>"s, 3},
    {"less-than deep in a long attribute", "<a x='" + std::string(37, 'v') + "<'/>", 43},
    {"unknown entity deep in a long attribute",
     "<a x='" + std::string(20, 'v') + "&ampx;" + std::string(20, 'w') + "'/>", 26},
    {"entity name cut short", "<a x='&quo'/>", 6},
    {"entity without its semicolon", "<a x='&amp" + std::string(20, ' ') + "'/>", 6},
    {"value running to the end", "<a x='" + std::string(40, 'v'), 6},
    {"name with a character no name may hold", "<a x\u00D7y='1'/>", 3},
    {"second attribute of the same non-ASCII name", "<a \u00E9='1' \u00E9='2'/>", 10},
};

void PrintTo(const MalformedText& c, std::ostream* os) { *os << c.label; }

class XmlLoadFailure : public testing::TestWithParam<MalformedText> {};

TEST_P(XmlLoadFailure, ThrowsXmlLoadErrorNamingTheOffsetAndLeavesTheDocumentAlone) {
  XmlDocument document;
  // A document with content first, so that a failed load can be shown to keep the previous
  // content.
  document.LoadXml("<keep k=\"1\"/>");
  const std::string message = MessageOf<Platform::XmlLoadError>([&] { document.LoadXml(GetParam().text); });
  // Messages give a line and, in parentheses, the byte offset.
  EXPECT_NE(message.find("line "), std::string::npos) << message;
  EXPECT_NE(message.find("(offset " + std::to_string(GetParam().offset) + ")"), std::string::npos) << message;
  EXPECT_EQ(document.GetXml(), "<keep k=\"1\"/>");
}

TEST_P(XmlLoadFailure, FailsAlikeOnAFreshDocumentWhichStaysEmpty) {
  XmlDocument document;
  const std::string message = MessageOf<Platform::XmlLoadError>([&] { document.LoadXml(GetParam().text); });
  EXPECT_NE(message.find("(offset " + std::to_string(GetParam().offset) + ")"), std::string::npos) << message;
  // A failed first load leaves no root and empty output, and the document still takes a later
  // load.
  EXPECT_EQ(document.GetXml(), "");
  EXPECT_FALSE(document.DocumentElement());
  document.LoadXml("<after a='1'/>");
  EXPECT_EQ(document.GetXml(), "<after a=\"1\"/>");
}

// A nested load is parsed into the document that holds the value: it refuses what LoadXml refuses,
// with the same message, and a refusal leaves nothing behind.
TEST_P(XmlLoadFailure, NestedLoadFailsAsLoadXmlAndAddsNothing) {
  XmlDocument document;
  document.LoadXml("<r ok='&lt;k a=&quot;1&quot;/&gt;'/>");
  XmlElement root = *document.DocumentElement();
  // Texts holding a raw NUL, a control character or invalid UTF-8 cannot be set as a value at all,
  // so those cases are skipped here.
  try {
    root.SetAttribute("n", GetParam().text);
  } catch (const Platform::ArgumentError&) {
    GTEST_SKIP() << "no attribute value can hold this text";
  }
  // Taken after n is set, so the final check shows that the failed nested load changed nothing.
  const std::string markup = document.GetXml();
  // The message from a plain LoadXml on a fresh document is the reference that the nested load
  // must match exactly.
  const std::string expected = MessageOf<Platform::XmlLoadError>([&] { XmlDocument().LoadXml(GetParam().text); });
  EXPECT_EQ(MessageOf<Platform::XmlLoadError>([&] { root.LoadAttribute("n"); }), expected);
  // A valid nested value still loads after the failure.
  EXPECT_EQ(root.LoadAttribute("ok").GetXml(), "<k a=\"1\"/>");
  EXPECT_EQ(document.GetXml(), markup);
}

TEST_P(XmlLoadFailure, InPlaceLoadFailsAsLoadXmlAndLeavesTheDocumentEmpty) {
  const std::string expected = MessageOf<Platform::XmlLoadError>([&] { XmlDocument().LoadXml(GetParam().text); });
  XmlDocument document;
  // Parsing in place must refuse with the same message as a copying load.
  EXPECT_EQ(MessageOf<Platform::XmlLoadError>([&] { document.LoadXmlInPlace(GetParam().text); }), expected);
  EXPECT_FALSE(document.DocumentElement());
  document.LoadXmlInPlace("<after a='1'/>");
  EXPECT_EQ(document.GetXml(), "<after a=\"1\"/>");
}

INSTANTIATE_TEST_SUITE_P(XmlDocument, XmlLoadFailure, testing::ValuesIn(kMalformedTexts),
                         [](const testing::TestParamInfo<MalformedText>& info) {
                           std::string name;
                           for (const char c : std::string_view(info.param.label)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           }
                           return name;
                         });

TEST(XmlDocument, LoadErrorNamesLineAndColumn) {
  XmlDocument document;
  const std::string message =
      MessageOf<Platform::XmlLoadError>([&] { document.LoadXml("<a>\n  <b>\u00E9&nope;</b>\n</a>"); });
  EXPECT_NE(message.find("line 2, column 7 (offset 11)"), std::string::npos) << message;
}

// Loading normalises the content: the prolog, comments, processing instructions and spacing inside
// tags are dropped, and empty elements take the short form. Raw white space in attributes becomes
// spaces while references keep it. CR and CR LF in text become LF, and CDATA turns into escaped
// text.
TEST(XmlDocument, LoadXmlWritesContentBackInNormalForm) {
  const struct {
    const char* label;
    std::string text;
    std::string xml;
  } kCases[] = {
      {"declaration, comment, instruction and spacing dropped",
       "<?xml version=\"1.0\"?>\n<!-- note --><a  x = 'v' ><?pi x?><b></b ></a>\n", "<a x=\"v\"><b/></a>"},
      {"byte order mark dropped", "\xEF\xBB\xBF<a/>", "<a/>"},
      {"raw white space in attributes becomes spaces, references stay", "<a x='a\tb\nc\r\nd' y='&#9;&#10;&#13;'/>",
       "<a x=\"a b c d\" y=\"&#9;&#10;&#13;\"/>"},
      {"line ends in text become LF", "<a>1\r\n2\r3\n4</a>", "<a>1\n2\n3\n4</a>"},
      {"empty CDATA leaves the short form", "<a><![CDATA[]]></a>", "<a/>"},
      {"CDATA becomes escaped text", "<a><![CDATA[<b> & ]]]]><![CDATA[>]]></a>", "<a>&lt;b&gt; &amp; ]]&gt;</a>"},
      {"references decoded", "<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x1F600;</a>", "<a>&lt;&gt;&amp;'\"A\U0001F600</a>"},
      {"white-space-only text kept", "<a> <b>\t</b> </a>", "<a> <b>\t</b> </a>"},
      {"attribute order kept", "<e z='1' y='2' x='3'/>", "<e z=\"1\" y=\"2\" x=\"3\"/>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    XmlDocument document;
    document.LoadXml(c.text);
    EXPECT_EQ(document.GetXml(), c.xml);
  }
}

// A text parsed where it lies reads as LoadXml reads it: escapes, references, white space in values
// and the document's later changes alike.
TEST(XmlDocument, InPlaceLoadReadsAsLoadXml) {
  // Each literal is copied into a std::string for the in-place load, and the same text loaded
  // normally is the reference output.
  for (const std::string text : {"<o id='7' t='a&amp;b&#x9;c&#10;' n='&lt;t x=&quot;1&quot;/&gt;' w='a\tb\r\nc'/>",
                                 " <o a=\"1\"/>\n", "<o><c a='1'/>text</o>", "<?xml version='1.0'?><o a='1'/>"}) {
    SCOPED_TRACE(text);
    XmlDocument copied;
    copied.LoadXml(text);
    XmlDocument inPlace;
    inPlace.LoadXmlInPlace(text);
    EXPECT_EQ(inPlace.GetXml(), copied.GetXml());
    XmlElement root = *inPlace.DocumentElement();
    // Changing an attribute after an in-place load, and then cloning, must behave as it does after
    // a copying load.
    root.SetAttribute("id", "8");
    EXPECT_EQ(root.GetAttribute("id"), "8");
    EXPECT_EQ(inPlace.Clone().GetXml(), inPlace.GetXml());
  }
}

TEST(XmlDocument, DeepNestingLoadsAndWritesWithoutExhaustingTheStack) {
  // Deep enough that recursion once per level in loading, writing, InnerText, Clone or teardown
  // would be likely to exhaust the stack.
  constexpr int kDepth = 300000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<a>";
  text += "x";
  for (int i = 0; i < kDepth; ++i) text += "</a>";
  XmlDocument document;
  document.LoadXml(text);
  EXPECT_EQ(document.GetXml(), text);
  EXPECT_EQ(document.DocumentElement()->InnerText(), "x");
  EXPECT_EQ(document.Clone().GetXml(), text);

  {
    XmlElement root = *document.DocumentElement();
    // Replacing the root's content frees the 300000-level subtree through the handle.
    root.InnerText("flat");
    EXPECT_EQ(root.GetXml(), "<a>flat</a>");
  }
  // Reloading the deep text and replacing it at once checks that a deep tree held by the document
  // is freed as well.
  document.LoadXml(text);
  document.LoadXml("<b/>");
  EXPECT_EQ(document.GetXml(), "<b/>");
}

// ---------------------------------------------------------------------------------------------
// Attributes

TEST(XmlElement, AttributesSerialiseInTheOrderTheyWereFirstSet) {
  XmlDocument document;
  XmlElement element = document.CreateElement("e");
  element.SetAttribute("c", "1");
  element.SetAttribute("a", "2");
  element.SetAttribute("b", "3");
  // Replacing a value keeps the attribute at the position where it was first set.
  element.SetAttribute("a", "replaced");
  EXPECT_EQ(element.GetXml(), "<e c=\"1\" a=\"replaced\" b=\"3\"/>");
}

TEST(XmlElement, GetAttributeNodeTellsAnEmptyValueFromAnAbsentAttribute) {
  const XmlElement element = LoadRoot("<options title=\"\" id=\"7\"/>");
  EXPECT_EQ(element.GetAttributeNode("title"), std::optional<std::string>(""));
  EXPECT_EQ(element.GetAttributeNode("id"), std::optional<std::string>("7"));
  EXPECT_EQ(element.GetAttributeNode("text"), std::nullopt);
  // Attribute names are case-sensitive.
  EXPECT_EQ(element.GetAttributeNode("Title"), std::nullopt);
  // GetAttribute gives "" both for an absent and for an empty attribute; only GetAttributeNode
  // tells them apart.
  EXPECT_EQ(element.GetAttribute("text"), "");
  EXPECT_EQ(element.GetAttribute("title"), "");
}

// ---------------------------------------------------------------------------------------------
// Structure and handles

TEST(XmlDocument, CreatedElementsStayOutOfTheDocumentUntilAppended) {
  XmlDocument document;
  XmlElement toast = document.CreateElement("toast");
  XmlElement visual = document.CreateElement("visual");
  toast.AppendChild(visual);
  // A child appended to a loose element is still outside the document; only document.AppendChild
  // attaches it.
  EXPECT_EQ(document.GetXml(), "");
  EXPECT_FALSE(document.DocumentElement().has_value());

  document.AppendChild(toast);
  // Changed through its handle after attaching, and the document shows the change, so the handle
  // refers to the attached node.
  visual.SetAttribute("lang", "en");
  EXPECT_EQ(document.GetXml(), "<toast><visual lang=\"en\"/></toast>");
  EXPECT_EQ(document.DocumentElement()->TagName(), "toast");

  // An element that is created and never appended leaves the output unchanged.
  document.CreateElement("stray");
  EXPECT_EQ(document.GetXml(), "<toast><visual lang=\"en\"/></toast>");
}

TEST(XmlDocument, AppendChildRefusesMovesThatWouldBreakTheTree) {
  XmlDocument document;
  XmlElement root = document.CreateElement("root");
  XmlElement child = document.CreateElement("child");
  root.AppendChild(child);
  document.AppendChild(root);
  XmlDocument other;
  XmlElement foreign = other.CreateElement("foreign");
  XmlElement loose = document.CreateElement("loose");
  XmlElement inner = document.CreateElement("inner");
  loose.AppendChild(inner);

  // Refused are a second root, elements of another document, re-appending a child that already has
  // a parent, and appending an element to itself or to its own descendant; no refusal changes
  // either tree.
  EXPECT_THROW(document.AppendChild(document.CreateElement("second")), Platform::ArgumentError);
  EXPECT_THROW(document.AppendChild(foreign), Platform::ArgumentError);
  EXPECT_THROW(root.AppendChild(foreign), Platform::ArgumentError);
  EXPECT_THROW(root.AppendChild(child), Platform::ArgumentError);
  EXPECT_THROW(loose.AppendChild(loose), Platform::ArgumentError);
  EXPECT_THROW(inner.AppendChild(loose), Platform::ArgumentError);
  EXPECT_EQ(document.GetXml(), "<root><child/></root>");
  EXPECT_EQ(loose.GetXml(), "<loose><inner/></loose>");
}

TEST(XmlDocument, ElementHandlesStayUsableAfterTheirContentIsReplaced) {
  XmlDocument document;
  document.LoadXml("<a><b x=\"1\"/></a>");
  XmlElement oldRoot = *document.DocumentElement();
  // The old root handle keeps the replaced tree whole.
  document.LoadXml("<c/>");
  EXPECT_EQ(document.GetXml(), "<c/>");
  EXPECT_EQ(oldRoot.GetXml(), "<a><b x=\"1\"/></a>");

  XmlElement parent = document.CreateElement("p");
  XmlElement child = document.CreateElement("q");
  parent.AppendChild(child);
  // InnerText detaches child, so appending it again afterwards is allowed, unlike the re-append
  // refused above, and its later attribute shows.
  parent.InnerText("text");
  EXPECT_EQ(parent.GetXml(), "<p>text</p>");
  child.SetAttribute("still", "here");
  parent.AppendChild(child);
  EXPECT_EQ(parent.GetXml(), "<p>text<q still=\"here\"/></p>");
}

TEST(XmlDocument, CloneIsIndependentOfTheOriginal) {
  XmlDocument document;
  document.LoadXml("<a x=\"1\"/>");
  // Copying an XmlDocument shares its content, while Clone makes a separate copy.
  XmlDocument same = document;
  XmlDocument copy = document.Clone();
  document.DocumentElement()->SetAttribute("x", "2");
  EXPECT_EQ(same.GetXml(), "<a x=\"2\"/>");
  EXPECT_EQ(copy.GetXml(), "<a x=\"1\"/>");
}

TEST(XmlElement, InnerTextJoinsDescendantTextInDocumentOrderAndReplacesChildren) {
  // CDATA text counts too, and the empty element <d/> adds nothing.
  XmlElement element = LoadRoot("<a>x<b>y<c>z</c></b><![CDATA[w]]><d/>v</a>");
  EXPECT_EQ(element.InnerText(), "xyzwv");
  element.InnerText("only");
  EXPECT_EQ(element.GetXml(), "<a>only</a>");
  element.InnerText("");
  // Empty text leaves no child, so the element serialises in the short form.
  EXPECT_EQ(element.GetXml(), "<a/>");
}

}  // namespace

namespace {

// Readers that look without copying see the same values as GetAttribute, in document order.
TEST(XmlElement, ViewsVisitsAndNestedLoadsReadWhatGetAttributeReads) {
  // n holds a twice-escaped element, so two LoadAttribute calls reach the attribute h.
  const XmlElement root =
      LoadRoot("<o id='7' t='a&amp;b' n='&lt;t x=&quot;&amp;lt;e h=&amp;quot;9&amp;quot;/&amp;gt;&quot;/>' e=''/>");
  // Views hold decoded values, just as GetAttribute does.
  EXPECT_EQ(root.GetAttributeView("t"), std::optional<std::string_view>("a&b"));
  EXPECT_EQ(root.GetAttributeView("e"), std::optional<std::string_view>(""));
  EXPECT_EQ(root.GetAttributeView("T"), std::nullopt);
  // The lookup compares the whole view, so a name with a trailing NUL does not match t.
  EXPECT_EQ(root.GetAttributeView(std::string_view("t\0", 2)), std::nullopt);
  std::vector<std::string> seen;
  // Visited in document order, with decoded values.
  root.VisitAttributes([&](std::string_view name, std::string_view value) {
    seen.push_back(std::string(name) + "=" + std::string(value));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"id=7", "t=a&b", "n=" + root.GetAttribute("n"), "e="}));

  const XmlElement nested = root.LoadAttribute("n");
  EXPECT_EQ(nested.TagName(), "t");
  EXPECT_EQ(nested.LoadAttribute("x").GetAttribute("h"), "9");
  // LoadAttribute throws XmlLoadError for an absent attribute, for an empty value and for a value
  // that is not markup.
  EXPECT_THROW(root.LoadAttribute("absent"), Platform::XmlLoadError);
  EXPECT_THROW(root.LoadAttribute("e"), Platform::XmlLoadError);
  EXPECT_THROW(root.LoadAttribute("t"), Platform::XmlLoadError);
}

}  // namespace
