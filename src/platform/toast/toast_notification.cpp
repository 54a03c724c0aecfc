#include "platform/toast/toast_notification.h"

#include <pugixml.hpp>

#include <array>
#include <utility>

#include "platform/error.h"
#include "platform/text/utf8.h"

namespace Windows::UI::Notifications {

namespace {

using Windows::Data::Xml::Dom::XmlDocument;

// The value, when it is valid UTF-8 of at most limit UTF-16 code units; ArgumentError otherwise.
std::string Checked(std::string_view value, std::size_t limit, const char* what) {
  // UTF-16 code units are the unit the platform's limits count in.
  const auto length = Platform::Text::Utf16Length(value);
  if (!length) {
    throw Platform::ArgumentError(std::string("a toast ") + what + " must be valid UTF-8");
  }
  if (*length > limit) {
    throw Platform::ArgumentError(std::string("a toast ") + what + " of " + std::to_string(*length) +
                                  " characters is longer than the " + std::to_string(limit) + " allowed");
  }
  return std::string(value);
}

// The parse options of the XML layer, so that a value read here reads as the document reads it.
constexpr unsigned AttributeParseFlags = pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute;

// The bytes that end a name in the root's start tag: white space and the markup around names.
constexpr auto EndsName = [] {
  std::array<bool, 256> ends{};
  for (const char c : {' ', '\t', '\r', '\n', '/', '>', '=', '"', '<'}) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}();

// The offset of the first byte from `from` on that ends a name, npos when there is none.
std::size_t NameEnd(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (EndsName[static_cast<unsigned char>(text[at])]) return at;
  }
  return std::string_view::npos;
}

// Walks the root element's start tag in the form this layer writes content (`<name a="v" b="w">`
// or `.../>`: no declaration, double quotes, one space before each attribute), calling
// visit(attributeName, rawAttribute) with rawAttribute the attribute's markup from its space on.
// Sets name; false when text has another form, which the caller then reads as a document.
template <typename Visit>
bool WalkRootStartTag(std::string_view text, std::string_view& name, Visit&& visit) {
  if (text.empty() || text[0] != '<') return false;
  std::size_t at = NameEnd(text, 1);
  if (at == std::string_view::npos || at == 1) return false;
  name = text.substr(1, at - 1);
  while (true) {
    if (text[at] == '>' || text.substr(at, 2) == "/>") return true;
    if (text[at] != ' ') return false;
    const std::size_t nameStart = at + 1;
    const std::size_t equals = NameEnd(text, nameStart);
    if (equals == std::string_view::npos || equals == nameStart || text[equals] != '=' ||
        text.substr(equals + 1, 1) != "\"") {
      return false;
    }
    const std::size_t close = text.find('"', equals + 2);
    if (close == std::string_view::npos || close + 1 >= text.size()) return false;
    visit(text.substr(nameStart, equals - nameStart), text.substr(at, close + 1 - at));
    at = close + 1;
  }
}

}  // namespace

namespace detail {

ToastContentSlot::ToastContentSlot(XmlDocument document) : document_(std::move(document)) {}

ToastContentSlot::ToastContentSlot(std::string text) : text_(std::move(text)) {}

XmlDocument ToastContentSlot::Document() const {
  std::lock_guard lock(mutex_);
  if (!document_) {
    XmlDocument document;
    if (!text_.empty()) {
      document.LoadXml(text_);
    }
    document_ = std::move(document);
  }
  return *document_;
}

std::string ToastContentSlot::Text() const {
  std::lock_guard lock(mutex_);
  // Once handed out, the document may have been changed through its handle.
  return document_ ? document_->GetXml() : text_;
}

std::string ToastContentSlot::RootXml(std::string_view leaveOut) const {
  std::string_view name;
  std::string root;
  // The attributes kept are copied in runs, each with room for the closing "/>": this layer
  // writes "launch" first, so leaving it out costs one allocation and one copy.
  const char* runStart = nullptr;
  const char* runEnd = nullptr;
  const auto flush = [&] {
    if (root.empty()) (root += '<') += name;
    if (runStart == runEnd) return;
    root.reserve(root.size() + static_cast<std::size_t>(runEnd - runStart) + 2);
    root.append(runStart, runEnd);
    runStart = runEnd = nullptr;
  };
  const bool cut =
      !text_.empty() && WalkRootStartTag(text_, name, [&](std::string_view attribute, std::string_view raw) {
        if (attribute == leaveOut) {
          flush();
        } else {
          if (runStart == nullptr) runStart = raw.data();
          runEnd = raw.data() + raw.size();
        }
      });
  if (cut) {
    flush();
    root += "/>";
    return root;
  }
  // Content handed in as a document, or stored in a form this layer does not write: the whole of it.
  return Document().GetXml();
}

std::string ToastContentSlot::RootAttribute(std::string_view name) const {
  std::string_view rootName;
  std::string attributeXml = "<a";
  bool found = false;
  const bool cut =
      !text_.empty() && WalkRootStartTag(text_, rootName, [&](std::string_view attribute, std::string_view raw) {
        if (!found && attribute == name) {
          attributeXml += raw;
          found = true;
        }
      });
  if (cut) {
    if (!found) return std::string();
    attributeXml += "/>";
    pugi::xml_document parsed;
    if (parsed.load_buffer_inplace(attributeXml.data(), attributeXml.size(), AttributeParseFlags,
                                   pugi::encoding_utf8)) {
      return parsed.document_element().first_attribute().value();
    }
  }
  const auto element = Document().DocumentElement();
  return element ? element->GetAttribute(name) : std::string();
}

}  // namespace detail

ToastNotification::ToastNotification(XmlDocument content) : content_(std::move(content)) {}

void ToastNotification::Tag(std::string_view value) { tag_ = Checked(value, MaxTagLength, "tag"); }

void ToastNotification::Group(std::string_view value) { group_ = Checked(value, MaxTagLength, "group"); }

ScheduledToastNotification::ScheduledToastNotification(XmlDocument content, Platform::Instant deliveryTime)
    : content_(std::move(content)), deliveryTime_(deliveryTime) {}

void ScheduledToastNotification::Tag(std::string_view value) { tag_ = Checked(value, MaxTagLength, "tag"); }

void ScheduledToastNotification::Group(std::string_view value) { group_ = Checked(value, MaxTagLength, "group"); }

void ScheduledToastNotification::Id(std::string_view value) { id_ = Checked(value, MaxScheduledIdLength, "id"); }

}  // namespace Windows::UI::Notifications
