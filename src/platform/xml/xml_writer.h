#pragma once

// Writing one element with attributes and no content straight to its text, without a document:
// the text forms of the option records are such elements, nested in each other's attributes.

#include <cstdint>
#include <string>
#include <string_view>

namespace Lnp::Xml {

// Gives exactly the text that XmlElement::GetXml gives for an element made with CreateElement and
// the same SetAttribute calls, at a fraction of the cost. Each name is given once.
class ElementWriter {
 public:
  // Throws Platform::ArgumentError for a name that is not an XML name.
  explicit ElementWriter(std::string_view name);

  // Appends the attribute, its value escaped; throws Platform::ArgumentError, naming the
  // attribute, for a name that is not an XML name or a value XML cannot carry (the text is then
  // as it was).
  ElementWriter& Attribute(std::string_view name, std::string_view value);
  // Appends the attribute with the value in decimal ("-" in front when negative); throws as above
  // for a name that is not an XML name.
  ElementWriter& Attribute(std::string_view name, std::int64_t value);

  // The element's text; the writer is spent.
  std::string Finish() &&;

 private:
  void OpenAttribute(std::string_view name);
  std::string text_;
};

}  // namespace Lnp::Xml
