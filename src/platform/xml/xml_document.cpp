#include "platform/xml/xml_document.h"

#include <pugixml.hpp>

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/xml/xml_markup_check.h"
#include "platform/xml/xml_text.h"

namespace Windows::Data::Xml::Dom {
namespace {

// Conformant reading: CDATA kept, references decoded, line ends and attribute white space
// normalised as XML prescribes, and white-space-only text kept as the text it is.
constexpr unsigned PARSE_FLAGS =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_ws_pcdata;

// pugixml reports an exhausted allocator as a result; it travels as std::bad_alloc like every
// other allocation failure.
[[noreturn]] void ThrowOutOfMemory(const char*) { throw std::bad_alloc(); }

void RequireName(std::string_view name, const char* operation) {
  if (!Detail::IsXmlName(name)) {
    throw Platform::ArgumentError(std::string(operation) + ": " + Detail::QuoteForMessage(name) +
                                  " is not an XML name");
  }
}

void RequireWritable(std::string_view text, const char* operation, const char* what) {
  if (const auto problem = Detail::FindUnwritable(text)) {
    throw Platform::ArgumentError(std::string(operation) + ": " + what + " cannot be carried by XML: " + problem->what +
                                  " at byte offset " + std::to_string(problem->offset));
  }
}

// Whether node contributes to the markup: elements always, texts only when not empty (an empty
// CDATA section leaves an empty text node, which must not keep "<a></a>" from its short form).
bool IsWritten(pugi::xml_node node) {
  if (node.type() == pugi::node_element) return true;
  return (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) && *node.value() != '\0';
}

pugi::xml_node NextWritten(pugi::xml_node node) {
  while (node && !IsWritten(node)) node = node.next_sibling();
  return node;
}

// Writes the markup of top and its descendants. Our own writer rather than pugixml's, which leaves a
// CR in text raw so that a reader folds it into LF; iterative, so deep nesting cannot exhaust the stack.
void AppendMarkup(std::string& out, pugi::xml_node top) {
  pugi::xml_node node = top;
  while (true) {
    if (node.type() == pugi::node_element) {
      out += '<';
      out += node.name();
      for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        out += ' ';
        out += attribute.name();
        out += "=\"";
        Detail::AppendEscapedAttribute(out, attribute.value());
        out += '"';
      }
      if (pugi::xml_node child = NextWritten(node.first_child())) {
        out += '>';
        node = child;
        continue;
      }
      out += "/>";
    } else {
      Detail::AppendEscapedText(out, node.value());
    }
    while (node != top && !NextWritten(node.next_sibling())) {
      node = node.parent();
      out += "</";
      out += node.name();
      out += '>';
    }
    if (node == top) return;
    node = NextWritten(node.next_sibling());
  }
}

// Frees node and its descendants leaves first: pugixml destroys a subtree recursively, which deep
// nesting from a loaded text would turn into a stack overflow.
void RemoveSubtree(pugi::xml_node node) {
  pugi::xml_node current = node;
  while (true) {
    while (pugi::xml_node child = current.first_child()) current = child;
    if (current == node) break;
    pugi::xml_node parent = current.parent();
    parent.remove_child(current);
    current = parent;
  }
  node.parent().remove_child(node);
}

// Refuses a text holding a character XML cannot carry or invalid UTF-8.
void RequireCharacters(std::string_view text) {
  if (const auto problem = Detail::FindUnwritable(text)) {
    throw Platform::XmlLoadError("LoadXml: " + problem->what + " at " +
                                 Detail::DescribePosition(text, problem->offset));
  }
}

// Refuses a text of white space alone, which holds no element to load.
void RequireContent(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    throw Platform::XmlLoadError("LoadXml: the text is empty at " + Detail::DescribePosition(text, text.size()));
  }
}

[[noreturn]] void ThrowParseFailure(std::string_view text, const pugi::xml_parse_result& result) {
  const auto offset = result.offset < 0 ? std::size_t{0} : static_cast<std::size_t>(result.offset);
  throw Platform::XmlLoadError("LoadXml: " + std::string(result.description()) + " at " +
                               Detail::DescribePosition(text, offset));
}

// Throws what LoadXml throws for text, which a load into a document's arena refused (failure is
// the arena's verdict): pugixml's verdict on the text as a document of its own comes first, then
// the markup check's, so both loads refuse alike.
[[noreturn]] void ThrowAsLoadXml(std::string_view text, const pugi::xml_parse_result& failure) {
  pugi::xml_document alone;
  const pugi::xml_parse_result result = alone.load_buffer(text.data(), text.size(), PARSE_FLAGS, pugi::encoding_utf8);
  if (!result) ThrowParseFailure(text, result);
  Detail::CheckMarkup(text);
  ThrowParseFailure(text, failure);
}

}  // namespace

// Every node of a document lives in one pugixml arena, so that moving an element between parents
// keeps the element handles pointing at it valid. Elements without a parent hang below `holder`.
// The holder is made when the first element is created or kept, so a document that is only loaded
// and read never makes one.
struct Detail::DocumentState {
  pugi::xml_node Holder() {
    if (!holder) {
      holder = arena.append_child(pugi::node_element);
      if (!holder || !holder.set_name("detached")) ThrowOutOfMemory("XmlDocument");
    }
    return holder;
  }

  // Takes node out of its parent: freed when no element handle exists (none can reach it then),
  // otherwise kept below the holder, where a handle to it or to a descendant stays valid.
  void Detach(pugi::xml_node node) {
    if (liveElements == 0) {
      RemoveSubtree(node);
    } else if (!Holder().append_move(node)) {
      ThrowOutOfMemory("XmlDocument");
    }
  }

  // Frees the elements without a parent once no handle can reach them any more.
  void CollectDetached() {
    if (!holder) return;
    while (pugi::xml_node child = holder.first_child()) RemoveSubtree(child);
  }

  // Whether nothing of the arena is reachable: no root, no element handle, so a text can be
  // parsed straight into it.
  bool Unused() const { return !root && liveElements == 0; }

  // The text a root was parsed from in place, which its names and values point into; declared
  // before the arena, so that it outlives the nodes.
  std::string text;
  pugi::xml_document arena;
  pugi::xml_node holder;
  pugi::xml_node root;
  std::size_t liveElements = 0;
};

XmlElement::XmlElement(std::shared_ptr<Detail::DocumentState> state, pugi::xml_node_struct* node) noexcept
    : state_(std::move(state)), node_(node) {
  ++state_->liveElements;
}

XmlElement::XmlElement(const XmlElement& other) noexcept : state_(other.state_), node_(other.node_) {
  if (state_) ++state_->liveElements;
}

XmlElement::XmlElement(XmlElement&& other) noexcept : state_(std::move(other.state_)), node_(other.node_) {}

XmlElement& XmlElement::operator=(XmlElement other) noexcept {
  std::swap(state_, other.state_);
  std::swap(node_, other.node_);
  return *this;
}

XmlElement::~XmlElement() {
  // The last owner of the state frees the whole arena right after: nothing to collect first.
  if (state_ && --state_->liveElements == 0 && state_.use_count() > 1) state_->CollectDetached();
}

std::string XmlElement::TagName() const { return pugi::xml_node(node_).name(); }

void XmlElement::SetAttribute(std::string_view name, std::string_view value) {
  RequireName(name, "SetAttribute");
  RequireWritable(value, "SetAttribute", "the value");
  pugi::xml_attribute attribute;
  for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute()) {
    if (name == a.name()) {
      attribute = a;
      break;
    }
  }
  if (!attribute) attribute = pugi::xml_node(node_).append_attribute(std::string(name).c_str());
  if (!attribute || !attribute.set_value(value.data(), value.size())) ThrowOutOfMemory("SetAttribute");
}

std::string XmlElement::GetAttribute(std::string_view name) const {
  const char* value = FindAttribute(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::optional<std::string> XmlElement::GetAttributeNode(std::string_view name) const {
  const char* value = FindAttribute(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string_view> XmlElement::GetAttributeView(std::string_view name) const {
  const char* value = FindAttribute(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

void XmlElement::VisitAttributesWith(void* context, void (*visit)(void*, std::string_view, std::string_view)) const {
  for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute()) {
    visit(context, a.name(), a.value());
  }
}

XmlElement XmlElement::LoadAttribute(std::string_view name) const {
  const char* value = FindAttribute(name);
  const std::string_view text = value == nullptr ? std::string_view() : std::string_view(value);
  RequireContent(text);
  // Parsed into this document's arena below the holder, where detached elements live: no document
  // of its own to allocate, and freed with the other detached elements once no handle reaches it.
  pugi::xml_node holder = state_->Holder();
  const pugi::xml_node before = holder.last_child();
  const auto removeParsed = [&] {
    pugi::xml_node node = before ? before.next_sibling() : holder.first_child();
    while (node) {
      const pugi::xml_node next = node.next_sibling();
      RemoveSubtree(node);
      node = next;
    }
  };
  const pugi::xml_parse_result result =
      holder.append_buffer(text.data(), text.size(), PARSE_FLAGS, pugi::encoding_utf8);
  bool checked = false;
  try {
    if (result) {
      Detail::CheckMarkup(text);
      checked = true;
    }
  } catch (const Platform::XmlLoadError&) {
  }
  if (!checked) {
    removeParsed();
    ThrowAsLoadXml(text, result);
  }
  // The check allows one element and white space around it; the white space is let go.
  pugi::xml_node element;
  for (pugi::xml_node node = before ? before.next_sibling() : holder.first_child(); node;) {
    const pugi::xml_node next = node.next_sibling();
    if (node.type() == pugi::node_element) {
      element = node;
    } else {
      holder.remove_child(node);
    }
    node = next;
  }
  return XmlElement(state_, element.internal_object());
}

// The value of the attribute of exactly that name, or null; names compared without measuring them.
const char* XmlElement::FindAttribute(std::string_view name) const {
  for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute()) {
    const char* candidate = a.name();
    std::size_t i = 0;
    while (i < name.size() && candidate[i] != '\0' && candidate[i] == name[i]) ++i;
    if (i == name.size() && candidate[i] == '\0') return a.value();
  }
  return nullptr;
}

XmlElement XmlElement::AppendChild(const XmlElement& child) {
  Detail::DocumentState& state = *state_;
  if (child.state_ != state_) throw Platform::ArgumentError("AppendChild: the element belongs to another document");
  if (!state.holder || pugi::xml_node(child.node_).parent() != state.holder)
    throw Platform::ArgumentError("AppendChild: the element has a parent already");
  for (pugi::xml_node n = pugi::xml_node(node_); n; n = n.parent()) {
    if (n == pugi::xml_node(child.node_))
      throw Platform::ArgumentError("AppendChild: an element cannot become its own descendant");
  }
  if (!pugi::xml_node(node_).append_move(pugi::xml_node(child.node_))) ThrowOutOfMemory("AppendChild");
  return child;
}

void XmlElement::InnerText(std::string_view text) {
  RequireWritable(text, "InnerText", "the text");
  pugi::xml_node node = pugi::xml_node(node_);
  while (pugi::xml_node child = node.first_child()) {
    if (child.type() == pugi::node_element) {
      state_->Detach(child);
    } else {
      node.remove_child(child);
    }
  }
  if (text.empty()) return;
  pugi::xml_node content = node.append_child(pugi::node_pcdata);
  if (!content || !content.set_value(text.data(), text.size())) ThrowOutOfMemory("InnerText");
}

std::string XmlElement::InnerText() const {
  std::string text;
  const pugi::xml_node top = pugi::xml_node(node_);
  pugi::xml_node node = top.first_child();
  while (node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) text += node.value();
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      continue;
    }
    while (node != top && !node.next_sibling()) node = node.parent();
    if (node == top) break;
    node = node.next_sibling();
  }
  return text;
}

std::string XmlElement::GetXml() const {
  std::string markup;
  AppendMarkup(markup, pugi::xml_node(node_));
  return markup;
}

XmlDocument::XmlDocument() : state_(std::make_shared<Detail::DocumentState>()) {}

void XmlDocument::LoadXml(std::string_view text) {
  RequireCharacters(text);
  LoadWritable(text);
}

void XmlDocument::LoadXmlInPlace(std::string text) {
  // Only a fresh arena takes a text in place, and only a text whose one '<' starts the root (an
  // element without content) and which passes the markup check: pugixml refuses none of those,
  // so no refusal needs the text as it was before the parse.
  const std::size_t open = text.find('<');
  if (!state_->Unused() || open == std::string::npos || text.find('<', open + 1) != std::string::npos) {
    LoadXml(text);
    return;
  }
  RequireCharacters(text);
  RequireContent(text);
  try {
    Detail::CheckMarkup(text);
  } catch (const Platform::XmlLoadError&) {
    ThrowAsLoadXml(text, pugi::xml_parse_result());
  }
  Detail::DocumentState& state = *state_;
  state.holder = pugi::xml_node();
  state.text = std::move(text);
  const pugi::xml_parse_result result =
      state.arena.load_buffer_inplace(state.text.data(), state.text.size(), PARSE_FLAGS, pugi::encoding_utf8);
  if (!result) {
    state.arena.reset();
    state.text.clear();
    if (result.status == pugi::status_out_of_memory) ThrowOutOfMemory("LoadXml");
    throw Platform::XmlLoadError("LoadXml: " + std::string(result.description()) + " at offset " +
                                 std::to_string(result.offset));
  }
  state.root = state.arena.document_element();
}

void XmlDocument::LoadWritable(std::string_view text) {
  RequireContent(text);
  // Most documents are loaded once, fresh: parsed straight into the arena, which a failure leaves
  // empty again. Otherwise parsed aside first, so that a failure leaves the old content.
  if (state_->Unused()) {
    Detail::DocumentState& state = *state_;
    state.holder = pugi::xml_node();
    const pugi::xml_parse_result result =
        state.arena.load_buffer(text.data(), text.size(), PARSE_FLAGS, pugi::encoding_utf8);
    if (!result) {
      state.arena.reset();
      ThrowParseFailure(text, result);
    }
    try {
      Detail::CheckMarkup(text);
    } catch (...) {
      state.arena.reset();
      throw;
    }
    state.root = state.arena.document_element();
    return;
  }
  pugi::xml_document parsed;
  const pugi::xml_parse_result result = parsed.load_buffer(text.data(), text.size(), PARSE_FLAGS, pugi::encoding_utf8);
  if (!result) ThrowParseFailure(text, result);
  Detail::CheckMarkup(text);

  pugi::xml_node copy = state_->arena.append_copy(parsed.document_element());
  if (!copy) ThrowOutOfMemory("LoadXml");
  if (state_->root) state_->Detach(state_->root);
  state_->root = copy;
}

std::optional<XmlElement> XmlDocument::DocumentElement() const {
  if (!state_->root) return std::nullopt;
  return XmlElement(state_, state_->root.internal_object());
}

void XmlDocument::AppendChild(const XmlElement& element) {
  if (element.state_ != state_) throw Platform::ArgumentError("AppendChild: the element belongs to another document");
  if (state_->root) throw Platform::ArgumentError("AppendChild: the document has a root element already");
  if (!state_->holder || pugi::xml_node(element.node_).parent() != state_->holder)
    throw Platform::ArgumentError("AppendChild: the element has a parent already");
  if (!state_->arena.append_move(pugi::xml_node(element.node_))) ThrowOutOfMemory("AppendChild");
  state_->root = pugi::xml_node(element.node_);
}

XmlElement XmlDocument::CreateElement(std::string_view name) {
  RequireName(name, "CreateElement");
  pugi::xml_node node = state_->Holder().append_child(pugi::node_element);
  if (!node || !node.set_name(std::string(name).c_str())) ThrowOutOfMemory("CreateElement");
  return XmlElement(state_, node.internal_object());
}

std::string XmlDocument::GetXml() const {
  std::string markup;
  if (state_->root) AppendMarkup(markup, state_->root);
  return markup;
}

XmlDocument XmlDocument::Clone() const {
  XmlDocument copy;
  if (state_->root) {
    copy.state_->root = copy.state_->arena.append_copy(state_->root);
    if (!copy.state_->root) ThrowOutOfMemory("Clone");
  }
  return copy;
}

}  // namespace Windows::Data::Xml::Dom
