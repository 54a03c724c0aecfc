/*
 * Checks that the element writer produces exactly what the document model produces for the same
 * element, and that its output parses back to the same attribute values. It also checks that
 * 64-bit integers are written in plain decimal at both extremes. A bad attribute name or a value
 * that XML cannot carry must throw an argument error that names the attribute, and the attributes
 * written before it must stay in place. Each case builds a fresh writer and takes its text once,
 * through Finish on an rvalue.
 */
#include "platform/xml/xml_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/xml/xml_document.h"

namespace {

using Lnp::Xml::ElementWriter;
using Windows::Data::Xml::Dom::XmlDocument;

// The writer's text is the document model's text for the same element, and reads back the same.
TEST(ElementWriter, WritesWhatTheDocumentModelWritesForTheSameElement) {
  // The cases cover no attributes, an empty value, every markup character, the tab, LF and CR that
  // are escaped as references, text outside ASCII, a prefixed name, and a value past 300 bytes.
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {},
      {{"a", ""}},
      {{"a", "plain"}, {"b", "&<>\"'"}, {"c", "\t\n\r end"}},
      {{"text", "Grüße ✓ 😀"}, {"x:y", "]]> &amp; &#9;"}},
      {{"nested", "<every minute=\"0\" hour=\"8\"/>"}, {"long", std::string(300, 'z') + "&"}},
  };
  for (const auto& attributes : cases) {
    ElementWriter writer("options");
    XmlDocument document;
    auto element = document.CreateElement("options");
    for (const auto& [name, value] : attributes) {
      writer.Attribute(name, value);
      element.SetAttribute(name, value);
    }
    const std::string text = std::move(writer).Finish();
    EXPECT_EQ(text, element.GetXml());
    XmlDocument read;
    // Reading the text back shows the escaping round-trips: a literal tab, LF or CR in an
    // attribute would come back as a space, so getting the original value back depends on their
    // being written as references.
    read.LoadXml(text);
    for (const auto& [name, value] : attributes) EXPECT_EQ(read.DocumentElement()->GetAttribute(name), value);
  }
}

TEST(ElementWriter, WritesNumbersInDecimal) {
  const std::string text = std::move(ElementWriter("n")
                                         .Attribute("min", std::numeric_limits<std::int64_t>::min())
                                         .Attribute("zero", std::int64_t{0})
                                         .Attribute("max", std::numeric_limits<std::int64_t>::max()))
                               .Finish();
  EXPECT_EQ(text, R"(<n min="-9223372036854775808" zero="0" max="9223372036854775807"/>)");
}

TEST(ElementWriter, RefusesBadNamesAndUnwritableValuesNamingThem) {
  const struct {
    const char* name;
    std::string attribute;
    std::string value;
    const char* message;
  } cases[] = {
      {"name with a space", "a b", "v", "'a b' is not an XML name"},
      {"empty name", "", "v", "'' is not an XML name"},
      {"NUL", "title", std::string("a\0b", 3), "'title' cannot be carried by XML: NUL character at byte offset 1"},
      {"lone surrogate", "data", "x\xED\xA0\x80",
       "'data' cannot be carried by XML: lone surrogate U+D800 at byte offset 1"},
      {"invalid UTF-8", "text", "\xC3(", "'text' cannot be carried by XML: invalid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ElementWriter writer("e");
    // The attribute written before the bad one shows that a refused call leaves earlier output
    // untouched; Finish must still give the element with kept alone.
    writer.Attribute("kept", "1");
    try {
      writer.Attribute(c.attribute, c.value);
      ADD_FAILURE() << "accepted";
    } catch (const Platform::ArgumentError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(std::move(writer).Finish(), R"(<e kept="1"/>)");
  }
  // Element names are checked at construction, so a name starting with a digit throws before any
  // text exists.
  EXPECT_THROW(ElementWriter("1st"), Platform::ArgumentError);
}

}  // namespace
