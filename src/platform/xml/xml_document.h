#pragma once

// A small XML document model: documents, elements, attributes and their text form.
// Texts are UTF-8. Attribute values round-trip exactly through GetXml and LoadXml, at any depth
// of nesting (an attribute holding a serialised element that holds another one).
// A text that XML 1.0 cannot carry (NUL and the other forbidden control characters, invalid UTF-8)
// is refused with Platform::ArgumentError when it is written, never written in a form that would
// read back different.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace pugi {
struct xml_node_struct;
}

namespace Windows::Data::Xml::Dom {

class XmlDocument;

namespace Detail {
// What the handles of one document share: its nodes and the count of element handles.
struct DocumentState;
}  // namespace Detail

// An element of a document. A handle: copies refer to the same element, and keep its document alive.
class XmlElement {
 public:
  // The element's name.
  std::string TagName() const;

  // Adds the attribute, or replaces the value of an existing one in place; attributes serialise in
  // the order they were first set. Throws ArgumentError for a name that is not an XML name or a
  // value XML cannot carry.
  void SetAttribute(std::string_view name, std::string_view value);
  // The attribute's value with escapes undone; empty text when the element has no such attribute.
  std::string GetAttribute(std::string_view name) const;
  // Presence test: the value when the element has an attribute of exactly that name (case counts),
  // nothing otherwise.
  std::optional<std::string> GetAttributeNode(std::string_view name) const;

  // Additions of this project's, for readers that look at a value without keeping it:
  // As GetAttributeNode, but a view of the value, valid while the attribute is neither changed nor
  // removed and some handle keeps the document alive.
  std::optional<std::string_view> GetAttributeView(std::string_view name) const;
  // Hands each attribute's name and value to visit, in order, as views valid as above; one walk
  // for a reader that takes many attributes.
  template <class Visit>
  void VisitAttributes(Visit&& visit) const {
    // Called through a plain function pointer: no wrapper to allocate per element read.
    VisitAttributesWith(&visit, [](void* context, std::string_view name, std::string_view value) {
      (*static_cast<std::remove_reference_t<Visit>*>(context))(name, value);
    });
  }
  // The root element of the attribute's value, loaded as LoadXml would load it, a missing attribute
  // counting as empty text; throws XmlLoadError as LoadXml does, adding nothing. The value's
  // characters are not checked again: this layer checked them when it loaded or set it. The element
  // is one of this document's, without a parent (as CreateElement makes them), and the document
  // keeps a copy of the text until it is freed; so, like the writing calls, not to be made on one
  // document from two threads at once.
  XmlElement LoadAttribute(std::string_view name) const;

  // Appends child (an element of the same document that has no parent yet) as the last child and
  // returns it; throws ArgumentError for an element of another document, one already attached, or
  // one that is this element or contains it.
  XmlElement AppendChild(const XmlElement& child);
  // Replaces the element's children with one text node (none for empty text); child elements taken
  // out stay usable through their handles, without a parent. Throws ArgumentError for text XML
  // cannot carry, leaving the children as they were.
  void InnerText(std::string_view text);
  // The concatenated text of the element's descendants.
  std::string InnerText() const;

  // The markup of the element and its descendants, without a declaration.
  std::string GetXml() const;

  XmlElement(const XmlElement& other) noexcept;
  XmlElement(XmlElement&& other) noexcept;
  XmlElement& operator=(XmlElement other) noexcept;
  ~XmlElement();

 private:
  friend class XmlDocument;
  // A handle of node; each handle counts, so that elements taken out of the tree are kept while
  // some handle may still reach them.
  XmlElement(std::shared_ptr<Detail::DocumentState> state, pugi::xml_node_struct* node) noexcept;
  const char* FindAttribute(std::string_view name) const;
  void VisitAttributesWith(void* context, void (*visit)(void*, std::string_view, std::string_view)) const;
  std::shared_ptr<Detail::DocumentState> state_;
  pugi::xml_node_struct* node_ = nullptr;
};

// A document. A handle: copies refer to the same document (use Clone for an independent one).
class XmlDocument {
 public:
  // A new, empty document.
  XmlDocument();

  // Replaces the content with the parsed text; handles to elements of the old content stay usable,
  // without a parent. Throws Platform::XmlLoadError, naming line, column and offset, for empty or
  // malformed text, a document type declaration, or an entity other than the five predefined ones
  // and character references; the document is then unchanged.
  void LoadXml(std::string_view text);

  // As LoadXml, for a text the caller gives away: a text of one element without content, as the
  // option texts are, is parsed where it lies instead of in a copy.
  void LoadXmlInPlace(std::string text);

  // The root element, or nothing for an empty document.
  std::optional<XmlElement> DocumentElement() const;
  // Makes element (created by this document) the root; throws ArgumentError when there is one already.
  void AppendChild(const XmlElement& element);

  // A new element of this document, not attached to any parent; throws ArgumentError for a name
  // that is not an XML name.
  XmlElement CreateElement(std::string_view name);

  // The markup of the whole document, without a declaration; empty text for an empty document.
  std::string GetXml() const;

  // An independent deep copy.
  XmlDocument Clone() const;

 private:
  friend class XmlElement;
  // LoadXml of a text known to hold only characters XML can carry.
  void LoadWritable(std::string_view text);
  std::shared_ptr<Detail::DocumentState> state_;
};

}  // namespace Windows::Data::Xml::Dom
