#include "platform/xml/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace Detail = Windows::Data::Xml::Dom::Detail;

// Each byte that markup changes, and bytes it keeps, at every place of a text long enough to span
// several blocks of the fast scan, behind text already in the output.
TEST(XmlEscaping, ReplacesExactlyTheMarkupBytesWhereverTheyStand) {
  const struct {
    std::string byte;
    const char* attribute;
    const char* text;
  } cases[] = {
      {"&", "&amp;", "&amp;"},
      {"<", "&lt;", "&lt;"},
      {">", "&gt;", "&gt;"},
      {"\"", "&quot;", "\""},
      {"\r", "&#13;", "&#13;"},
      {"\t", "&#9;", "\t"},
      {"\n", "&#10;", "\n"},
      {"'", "'", "'"},
      {"\x01", "\x01", "\x01"},
      {"\x1F", "\x1F", "\x1F"},
      {" ", " ", " "},
      {"\x7F", "\x7F", "\x7F"},
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    for (std::size_t before = 0; before <= 40; ++before) {
      SCOPED_TRACE("byte " + c.byte + " after " + std::to_string(before));
      const std::string head(before, 'a');
      const std::string tail(40 - before, 'b');
      std::string attribute = "x=\"";
      Detail::AppendEscapedAttribute(attribute, head + c.byte + tail);
      EXPECT_EQ(attribute, "x=\"" + head + c.attribute + tail);
      std::string text = "<t>";
      Detail::AppendEscapedText(text, head + c.byte + tail);
      EXPECT_EQ(text, "<t>" + head + c.text + tail);
    }
  }
}

TEST(XmlEscaping, ReplacesRunsOfMarkupBytesAndLeavesEmptyTextEmpty) {
  std::string attribute;
  Detail::AppendEscapedAttribute(attribute, "");
  EXPECT_EQ(attribute, "");
  Detail::AppendEscapedAttribute(attribute, "<a b=\"&amp;\"/>\r\n\t<<<<<<<<<<<<<<<<<>");
  EXPECT_EQ(attribute,
            "&lt;a b=&quot;&amp;amp;&quot;/&gt;&#13;&#10;&#9;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;"
            "&lt;&lt;&lt;&gt;");
  std::string text;
  Detail::AppendEscapedText(text, "<a b=\"&amp;\"/>\r\n\t&&&&&&&&&&&&&&&&&");
  EXPECT_EQ(text,
            "&lt;a b=\"&amp;amp;\"/&gt;&#13;\n\t&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;"
            "&amp;&amp;&amp;");
}

// The checking forms take exactly the texts FindUnwritable finds nothing in, wherever the
// offending sequence stands, and leave the output as it was when they refuse one.
TEST(XmlEscaping, CheckingFormsRefuseWhatXmlCannotCarryAndAppendNothing) {
  const struct {
    const char* what;
    std::string sequence;
    const char* attribute;  // nullptr when refused
    const char* text;
  } cases[] = {
      {"tab", "\t", "&#9;", "\t"},
      {"LF", "\n", "&#10;", "\n"},
      {"CR", "\r", "&#13;", "&#13;"},
      {"e acute", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"U+FFFD", "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"NUL", std::string(1, '\0'), nullptr, nullptr},
      {"control", "\x01", nullptr, nullptr},
      {"unit separator", "\x1F", nullptr, nullptr},
      {"lone surrogate", "\xED\xA0\x80", nullptr, nullptr},
      {"noncharacter", "\xEF\xBF\xBE", nullptr, nullptr},
      {"stray continuation", "\x80", nullptr, nullptr},
      {"bad continuation", "\xC3(", nullptr, nullptr},
      {"overlong", "\xC0\xAF", nullptr, nullptr},
      {"bad lead", "\xF8", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    for (std::size_t before = 0; before <= 40; ++before) {
      SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(before));
      const std::string head(before, '&');
      const std::string escapedHead = [&] {
        std::string escaped;
        for (std::size_t i = 0; i < before; ++i) escaped += "&amp;";
        return escaped;
      }();
      const std::string value = head + c.sequence + "<tail>";
      EXPECT_EQ(Detail::FindUnwritable(value).has_value(), c.attribute == nullptr);
      std::string attribute = "x=\"";
      std::string text = "<t>";
      EXPECT_EQ(Detail::AppendEscapedAttributeIfWritable(attribute, value), c.attribute != nullptr);
      EXPECT_EQ(Detail::AppendEscapedTextIfWritable(text, value), c.text != nullptr);
      EXPECT_EQ(attribute, c.attribute ? "x=\"" + escapedHead + c.attribute + "&lt;tail&gt;" : "x=\"");
      EXPECT_EQ(text, c.text ? "<t>" + escapedHead + c.text + "&lt;tail&gt;" : "<t>");
    }
  }
  // A sequence cut short by the end of the text.
  std::string out = "kept";
  EXPECT_FALSE(Detail::AppendEscapedTextIfWritable(out, std::string(20, 'a') + "\xE2\x82"));
  EXPECT_EQ(out, "kept");
}

// Long texts written again (as each occurrence of a walk writes its body) come out the same under
// each table, however the texts written in between differ, and a text that cannot be carried is
// refused however it was escaped before.
TEST(XmlEscaping, LongTextsWrittenAgainComeOutTheSame) {
  const std::string body = std::string(300, 'x') + "<&>\"\t";
  const std::string attribute = std::string(300, 'x') + "&lt;&amp;&gt;&quot;&#9;";
  const std::string text = std::string(300, 'x') + "&lt;&amp;&gt;\"\t";
  std::string unwritable = body;
  unwritable[10] = '\x01';
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (char other = 'a'; other < 'a' + 6; ++other) {
      std::string out;
      std::string sameSize = body;
      sameSize[0] = other;
      EXPECT_TRUE(Detail::AppendEscapedAttributeIfWritable(out, sameSize));
      EXPECT_TRUE(Detail::AppendEscapedAttributeIfWritable(out, body));
      EXPECT_TRUE(Detail::AppendEscapedTextIfWritable(out, body));
      EXPECT_EQ(out, other + attribute.substr(1) + attribute + text);
    }
    std::string escaped;
    Detail::AppendEscapedAttribute(escaped, unwritable);
    EXPECT_EQ(escaped.size(), attribute.size());
    std::string refused = "kept";
    EXPECT_FALSE(Detail::AppendEscapedAttributeIfWritable(refused, unwritable));
    EXPECT_EQ(refused, "kept");
  }
}

}  // namespace
