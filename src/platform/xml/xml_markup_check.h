#pragma once

// The well-formedness rules that pugixml leaves unchecked, applied to a text it has parsed.

#include <string_view>

namespace Windows::Data::Xml::Dom::Detail {

// Throws Platform::XmlLoadError, naming line, column and offset, when text (already accepted by
// pugixml) has a document type declaration, an entity other than the five predefined ones, a
// character reference to a character XML cannot carry, a raw '&' or '<' where markup forbids it,
// an attribute given twice, a name that is not an XML name, text outside the root element, or a
// second root element.
void CheckMarkup(std::string_view text);

}  // namespace Windows::Data::Xml::Dom::Detail
