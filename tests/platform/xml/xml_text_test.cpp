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

}  // namespace
