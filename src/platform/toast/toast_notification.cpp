#include "platform/toast/toast_notification.h"

#include <utility>

#include "platform/error.h"

namespace Windows::UI::Notifications {

namespace {

using Windows::Data::Xml::Dom::XmlDocument;

// The length of a UTF-8 text in UTF-16 code units, the unit the platform's limits count in;
// nothing for text that is not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF
// included).
std::optional<std::size_t> Utf16Length(std::string_view text) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++units;
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1F;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0F;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07;
      smallest = 0x10000;
    } else {
      return std::nullopt;
    }
    if (text.size() - i < length) {
      return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return std::nullopt;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return std::nullopt;
    }
    units += codePoint >= 0x10000 ? 2 : 1;
    i += length;
  }
  return units;
}

// The value, when it is valid UTF-8 of at most limit UTF-16 code units; ArgumentError otherwise.
std::string Checked(std::string_view value, std::size_t limit, const char* what) {
  const auto length = Utf16Length(value);
  if (!length) {
    throw Platform::ArgumentError(std::string("a toast ") + what + " must be valid UTF-8");
  }
  if (*length > limit) {
    throw Platform::ArgumentError(std::string("a toast ") + what + " of " + std::to_string(*length) +
                                  " characters is longer than the " + std::to_string(limit) + " allowed");
  }
  return std::string(value);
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
