/*
 * Writes one attribute-only element straight into a string, without building a document. The
 * constructor opens the tag, each Attribute call checks the name and appends ` name="value"`, and
 * Finish closes the tag with "/>" and moves the text out. A string value is escaped and checked in
 * the same pass; if the check fails, the text is cut back to where it was before the call.
 */
#include "platform/xml/xml_writer.h"

#include <charconv>
#include <string>

#include "platform/error.h"
#include "platform/xml/xml_text.h"

namespace Lnp::Xml {

namespace {

namespace Detail = Windows::Data::Xml::Dom::Detail;

void RequireName(std::string_view name) {
  if (!Detail::IsXmlName(name)) {
    throw Platform::ArgumentError("SetAttribute: " + Detail::QuoteForMessage(name) + " is not an XML name");
  }
}

}  // namespace

ElementWriter::ElementWriter(std::string_view name) {
  RequireName(name);
  text_.reserve(128);
  text_ += '<';
  text_ += name;
}

ElementWriter& ElementWriter::Attribute(std::string_view name, std::string_view value) {
  RequireName(name);
  // This size lets resize remove the partial ` name="` already appended by OpenAttribute.
  const std::size_t before = text_.size();
  OpenAttribute(name);
  if (!Detail::AppendEscapedAttributeIfWritable(text_, value)) {
    text_.resize(before);
    // The scan runs again only to describe the failure; the fallback covers the case where it
    // finds nothing.
    const auto problem = Detail::FindUnwritable(value).value_or(Detail::TextProblem{0, "unknown"});
    throw Platform::ArgumentError("SetAttribute: the value of " + Detail::QuoteForMessage(name) +
                                  " cannot be carried by XML: " + problem.what + " at byte offset " +
                                  std::to_string(problem.offset));
  }
  text_ += '"';
  return *this;
}

ElementWriter& ElementWriter::Attribute(std::string_view name, std::int64_t value) {
  RequireName(name);
  // An int64 needs at most 20 characters (a sign and 19 digits), so to_chars always fits here.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  OpenAttribute(name);
  text_.append(digits, end);
  text_ += '"';
  return *this;
}

void ElementWriter::OpenAttribute(std::string_view name) {
  text_ += ' ';
  text_ += name;
  text_ += "=\"";
}

std::string ElementWriter::Finish() && {
  text_ += "/>";
  return std::move(text_);
}

}  // namespace Lnp::Xml
