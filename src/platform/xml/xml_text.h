#pragma once

// Character-level rules of XML 1.0 shared by the document model: which texts and names it can
// carry, how values are escaped in markup, and how a position in a text is named in a message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Windows::Data::Xml::Dom::Detail {

// Why a text cannot be carried by XML, and the byte offset where the first offending sequence starts.
struct TextProblem {
  std::size_t offset;
  std::string what;
};

// The first reason text is not UTF-8 made only of XML 1.0 characters, or nothing when it is.
std::optional<TextProblem> FindUnwritable(std::string_view text);

// Whether cp is a character XML 1.0 can carry (tab, LF, CR, U+0020..U+D7FF, U+E000..U+FFFD, astral planes).
bool IsXmlChar(char32_t cp);

// Whether text is valid UTF-8 forming an XML 1.0 Name (as used for element and attribute names).
bool IsXmlName(std::string_view text);

// Appends value escaped for a double-quoted attribute; tab, LF and CR become character references
// because a reader turns them into spaces when they stand raw.
void AppendEscapedAttribute(std::string& out, std::string_view value);

// Appends text escaped for element content; CR becomes a character reference because a reader folds
// a raw CR into LF.
void AppendEscapedText(std::string& out, std::string_view text);

// As the two above, when text is what XML can carry (FindUnwritable finds nothing), checked in
// the same pass; otherwise appends nothing and returns false.
bool AppendEscapedAttributeIfWritable(std::string& out, std::string_view value);
bool AppendEscapedTextIfWritable(std::string& out, std::string_view text);

// "line L, column C (offset O)" for a byte offset into text; columns count characters, from 1.
std::string DescribePosition(std::string_view text, std::size_t offset);

// text in single quotes for a message, bytes outside printable ASCII as \xNN, shortened when long.
std::string QuoteForMessage(std::string_view text);

}  // namespace Windows::Data::Xml::Dom::Detail
