/*
 * Property test that random texts survive escaping at two levels. Each text is set as both the
 * attribute value and the inner text of an element. That element's XML is stored in an attribute
 * of a second element, and both levels are loaded back. A fixed seed makes failures reproducible,
 * and the first failure prints the text as hex bytes together with the outer markup, then stops
 * the loop.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/runtime/utf.h"
#include "platform/xml/xml_document.h"

namespace {

using Platform::Runtime::AppendUtf8;
using Windows::Data::Xml::Dom::XmlDocument;
using Windows::Data::Xml::Dom::XmlElement;

// A text of up to 24 characters, weighted towards the characters that escaping has to handle and
// drawn otherwise from the whole of ASCII, the Basic Multilingual Plane and planes 1 to 16.
std::string RandomText(std::mt19937& random) {
  // Characters that escaping, attribute normalisation or binding syntax must handle; one draw in
  // four picks one of them.
  static constexpr char kSpecial[] = {'\t', '\n', '\r', ' ', '"', '\'', '<', '>', '&', ';', '#', 'x', ']', '{', '}'};
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> kind(0, 3);
  std::uniform_int_distribution<std::size_t> special(0, sizeof kSpecial - 1);
  // 0x20 to 0x7F inclusive, so DEL can appear but no control character below the space.
  std::uniform_int_distribution<std::uint32_t> ascii(0x20, 0x7F);
  // Stops at 0xFFFD, so the noncharacters U+FFFE and U+FFFF are never drawn.
  std::uniform_int_distribution<std::uint32_t> bmp(0x80, 0xFFFD);
  std::uniform_int_distribution<std::uint32_t> astral(0x10000, 0x10FFFF);
  std::string text;
  for (int n = length(random); n > 0; --n) {
    switch (kind(random)) {
      case 0: text += kSpecial[special(random)]; break;
      case 1: text += static_cast<char>(ascii(random)); break;
      case 2: {
        std::uint32_t cp = bmp(random);
        while (cp >= 0xD800 && cp <= 0xDFFF) cp = bmp(random);
        AppendUtf8(text, cp);
        break;
      }
      default: AppendUtf8(text, astral(random)); break;
    }
  }
  return text;
}

// Writes each byte as two uppercase hex digits and a space, for example the byte 0x3C as "3C ", so
// a failure shows the exact bytes.
std::string Hex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
    out += ' ';
  }
  return out;
}

XmlElement LoadRoot(const std::string& text) {
  XmlDocument document;
  document.LoadXml(text);
  return *document.DocumentElement();
}

TEST(XmlElement, RandomTextsFromAllPlanesRoundTripAsValuesTextAndNestedElements) {
  // A fixed seed gives the same 4000 texts on every run.
  std::mt19937 random(0x5EEDu);
  XmlDocument document;
  for (int i = 0; i < 4000; ++i) {
    const std::string value = RandomText(random);
    XmlElement inner = document.CreateElement("inner");
    inner.SetAttribute("v", value);
    inner.InnerText(value);
    XmlElement outer = document.CreateElement("outer");
    // The outer attribute holds the inner markup, so the value is escaped twice.
    outer.SetAttribute("nested", inner.GetXml());

    const XmlElement readOuter = LoadRoot(outer.GetXml());
    const XmlElement readInner = LoadRoot(readOuter.GetAttribute("nested"));
    const bool same = readInner.GetAttribute("v") == value && readInner.InnerText() == value;
    EXPECT_TRUE(same) << "case " << i << ", bytes " << Hex(value) << "\nwritten " << outer.GetXml();
    // Stops at the first failure instead of reporting up to 4000 of them.
    if (!same) break;
  }
}

}  // namespace
