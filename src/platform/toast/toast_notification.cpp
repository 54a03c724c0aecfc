#include "platform/toast/toast_notification.h"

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
