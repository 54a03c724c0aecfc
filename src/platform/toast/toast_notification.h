#pragma once

// The toasts of the platform: a shown toast, a waiting (scheduled) toast and the data bound into
// a toast. Plain objects shared by reference; the schedule and history keep copies, so changing a
// toast after it was added changes nothing that was stored.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/xml/xml_document.h"

// The project's store behind the platform's toast classes.
namespace Lnp::Storage {
class ToastStore;
}  // namespace Lnp::Storage

namespace Windows::UI::Notifications {

// The longest tag or group the platform accepts, in UTF-16 code units.
inline constexpr std::size_t MaxTagLength = 64;
// The longest own identifier of a scheduled toast, in UTF-16 code units.
inline constexpr std::size_t MaxScheduledIdLength = 16;

// Whether the application may show toasts.
enum class NotificationSetting : std::int32_t {
  Enabled = 0,
  DisabledForApplication = 1,
  DisabledForUser = 2,
  DisabledByGroupPolicy = 3,
  DisabledByManifest = 4,
};

// The answer of an update of the data bound into shown toasts. This layer answers Succeeded or
// NotificationNotFound; a store that cannot apply an update throws instead of answering Failed.
enum class NotificationUpdateResult : std::int32_t {
  Succeeded = 0,
  Failed = 1,
  NotificationNotFound = 2,
};

// Values bound into a toast by key, with a sequence number that tells newer data from older.
class NotificationData {
 public:
  // Sequence number 0 and no values.
  NotificationData() = default;
  // The given values and sequence number.
  NotificationData(std::map<std::string, std::string> values, std::uint32_t sequenceNumber)
      : values_(std::move(values)), sequenceNumber_(sequenceNumber) {}

  // 0 means "always newer"; otherwise an update replaces stored data only with a greater number.
  std::uint32_t SequenceNumber() const noexcept { return sequenceNumber_; }
  void SequenceNumber(std::uint32_t value) noexcept { sequenceNumber_ = value; }

  // The values by key; entries are set through the returned map.
  std::map<std::string, std::string>& Values() noexcept { return values_; }
  const std::map<std::string, std::string>& Values() const noexcept { return values_; }

 private:
  std::map<std::string, std::string> values_;
  std::uint32_t sequenceNumber_ = 0;
};

namespace detail {

struct ToastAccess;

// Where a scheduled toast sits: the store, the application and the store's key of the entry;
// key 0 for a toast that was never added.
struct ScheduleEntry {
  std::weak_ptr<Lnp::Storage::ToastStore> store;
  std::string app;
  std::uint64_t key = 0;
};

// A toast's content document, parsed from its stored text only when first asked for: listings
// hand out many toasts whose content is never read.
class ToastContentSlot {
 public:
  // Holds a document handed in by the caller (shared, not copied).
  explicit ToastContentSlot(Windows::Data::Xml::Dom::XmlDocument document);
  // Holds stored text, empty for an empty document, to be parsed on first use.
  explicit ToastContentSlot(std::string text);

  // The document, the same one on every call; throws XmlLoadError when stored text does not
  // parse (and tries again on the next call).
  Windows::Data::Xml::Dom::XmlDocument Document() const;
  // The content as text for storing; the stored text itself while the document was never read.
  std::string Text() const;
  // An XML text whose root element carries the content root's attributes: of stored text the
  // root's start tag as an empty element (`<toast a="1"/>`) without the attribute named leaveOut,
  // the rest left unread; the whole content when it was handed in as a document or is stored in
  // another form. Throws XmlLoadError when the document is needed and does not parse.
  std::string RootXml(std::string_view leaveOut) const;
  // The value of the root element's attribute with escapes undone, empty text when absent; read
  // as RootXml reads, so only the root's start tag of stored text is parsed.
  std::string RootAttribute(std::string_view name) const;

 private:
  mutable std::mutex mutex_;
  mutable std::optional<Windows::Data::Xml::Dom::XmlDocument> document_;
  std::string text_;
};

}  // namespace detail

// A toast that is shown, or listed in the history after it was shown.
class ToastNotification {
 public:
  // A toast with that content document (shared, not copied), empty tag and group, no data.
  explicit ToastNotification(Windows::Data::Xml::Dom::XmlDocument content);
  ToastNotification(const ToastNotification&) = delete;
  ToastNotification& operator=(const ToastNotification&) = delete;

  // The content document; throws XmlLoadError when a stored content no longer parses.
  Windows::Data::Xml::Dom::XmlDocument Content() const { return content_.Document(); }
  // An XML text whose root element carries the content root's attributes; for stored content
  // only the root's start tag, without the attribute leaveOut. Throws XmlLoadError as Content.
  std::string ContentRoot(std::string_view leaveOut = {}) const { return content_.RootXml(leaveOut); }
  // The value of the content root's attribute, empty text when absent; reads as ContentRoot.
  std::string ContentRootAttribute(std::string_view name) const { return content_.RootAttribute(name); }

  // Empty when never set. Setting throws ArgumentError for more than MaxTagLength UTF-16 code
  // units or invalid UTF-8, leaving the tag as it was.
  const std::string& Tag() const noexcept { return tag_; }
  void Tag(std::string_view value);
  // As Tag, for the group the toast belongs to; empty for none.
  const std::string& Group() const noexcept { return group_; }
  void Group(std::string_view value);

  // The bound data (shared, not copied), or nullptr when the toast has none.
  std::shared_ptr<NotificationData> Data() const { return data_; }
  // Binds the data; nullptr unbinds it.
  void Data(std::shared_ptr<NotificationData> value) { data_ = std::move(value); }

 private:
  friend struct detail::ToastAccess;
  explicit ToastNotification(std::string contentText) : content_(std::move(contentText)) {}

  detail::ToastContentSlot content_;
  std::string tag_;
  std::string group_;
  std::shared_ptr<NotificationData> data_;
};

// A toast waiting in an application's schedule for its delivery time.
class ScheduledToastNotification {
 public:
  // A toast with that content document (shared, not copied) to be shown at deliveryTime; empty
  // tag, group and id, no data.
  ScheduledToastNotification(Windows::Data::Xml::Dom::XmlDocument content, Platform::Instant deliveryTime);
  // A toast whose content is XML text as this project's writers give it (ToastContent::GetContent,
  // XmlDocument::GetXml), kept as text and parsed only when Content is asked for; the text is
  // trusted as written and not checked again. Otherwise as above.
  ScheduledToastNotification(std::string contentXml, Platform::Instant deliveryTime)
      : content_(std::move(contentXml)), deliveryTime_(deliveryTime) {}
  ScheduledToastNotification(const ScheduledToastNotification&) = delete;
  ScheduledToastNotification& operator=(const ScheduledToastNotification&) = delete;

  // The content document; throws XmlLoadError when a stored content no longer parses.
  Windows::Data::Xml::Dom::XmlDocument Content() const { return content_.Document(); }
  // An XML text whose root element carries the content root's attributes; for stored content
  // only the root's start tag, without the attribute leaveOut. Throws XmlLoadError as Content.
  std::string ContentRoot(std::string_view leaveOut = {}) const { return content_.RootXml(leaveOut); }
  // The value of the content root's attribute, empty text when absent; reads as ContentRoot.
  std::string ContentRootAttribute(std::string_view name) const { return content_.RootAttribute(name); }
  // When the toast is due; fixed at construction.
  Platform::Instant DeliveryTime() const noexcept { return deliveryTime_; }

  // As ToastNotification::Tag.
  const std::string& Tag() const noexcept { return tag_; }
  void Tag(std::string_view value);
  // As ToastNotification::Group.
  const std::string& Group() const noexcept { return group_; }
  void Group(std::string_view value);
  // The toast's own identifier; setting throws ArgumentError for more than MaxScheduledIdLength
  // UTF-16 code units or invalid UTF-8, leaving the id as it was.
  const std::string& Id() const noexcept { return id_; }
  void Id(std::string_view value);

  // The data bound into the toast once it is shown (shared, not copied), or nullptr for none.
  std::shared_ptr<NotificationData> Data() const { return data_; }
  // Binds the data; nullptr unbinds it.
  void Data(std::shared_ptr<NotificationData> value) { data_ = std::move(value); }

 private:
  friend struct detail::ToastAccess;

  detail::ToastContentSlot content_;
  Platform::Instant deliveryTime_;
  std::string tag_;
  std::string group_;
  std::string id_;
  std::shared_ptr<NotificationData> data_;
  // The schedule entry this toast was last added as or read from, so that removing it removes
  // that entry and no other; guarded because one toast object may be added from two threads.
  std::mutex entryMutex_;
  detail::ScheduleEntry entry_;
};

}  // namespace Windows::UI::Notifications
