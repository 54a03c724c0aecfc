#pragma once

// The keeper of every application's toast schedule and history, behind the toast platform.
// Each platform operation is exactly one call here, so a persistent store can run each call as
// one transaction: a call that fails changes nothing. Every call that reads or changes a
// schedule or history first delivers the toasts due at `now`, so it acts on the state at `now`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/error.h"
#include "platform/failure_codes.h"
#include "platform/toast/toast_notification.h"

namespace Lnp::Storage {

using Windows::UI::Notifications::NotificationSetting;

// The platform's failure code (a quota exceeded) for a full schedule and for a delivery time that
// has already passed.
inline constexpr std::int32_t NotEnoughQuotaCode = Platform::Failure::ERROR_NOT_ENOUGH_QUOTA;

// The platform's failure code (ERROR_FILE_TOO_LARGE) for a toast whose content exceeds
// ToastLimits::maxContentBytes.
inline constexpr std::int32_t ContentTooLargeCode = Platform::Failure::ERROR_FILE_TOO_LARGE;

// The data bound into a toast, as stored.
struct NotificationDataRecord {
  std::uint32_t sequenceNumber = 0;           // as NotificationData::SequenceNumber
  std::map<std::string, std::string> values;  // bound values by key

  friend bool operator==(const NotificationDataRecord&, const NotificationDataRecord&) = default;
};

// One toast as stored: plain values only, so that a persistent store can keep it as a row.
struct ToastRecord {
  // Assigned by the store when the toast is added, never reused within one store; a delivered
  // toast keeps the key it had in the schedule.
  std::uint64_t key = 0;
  // The content document as XML text; empty for an empty document.
  std::string content;
  // 100-ns ticks since 1970-01-01T00:00:00Z: when a waiting toast is due; for a shown toast, when
  // it was due (delivered) or shown (put straight into the history).
  std::int64_t deliveryTicks = 0;
  std::string tag;    // empty when the toast has none
  std::string group;  // empty when the toast has none
  // A scheduled toast's own identifier; empty for toasts shown straight away.
  std::string id;
  // Nothing when no data was ever bound into the toast.
  std::optional<NotificationDataRecord> data;

  friend bool operator==(const ToastRecord&, const ToastRecord&) = default;
};

// Whether a toast is a phantom: one in a group, which the component never gives its own toasts,
// so another party's; the component's listings and lookups by record and lnp's leave it out.
inline bool IsPhantom(std::string_view group) noexcept { return !group.empty(); }
inline bool IsPhantom(const ToastRecord& toast) noexcept { return IsPhantom(toast.group); }

// The platform's quotas, per application.
struct ToastLimits {
  // Waiting toasts an application may have; adding one more fails.
  std::size_t maxScheduled = 4096;
  // Shown toasts kept in an application's history; beyond it the oldest leave first.
  std::size_t maxHistory = 20;
  // Bytes of content (its XML text) one toast may have; a larger one is refused when added.
  // Bounds what every later listing of the schedule or history has to read and keep.
  std::size_t maxContentBytes = 64 * 1024;

  friend bool operator==(const ToastLimits&, const ToastLimits&) = default;
};

// Throws PlatformError ContentTooLargeCode when the record's content is longer than limits allow.
inline void CheckContentSize(const ToastRecord& record, const ToastLimits& limits) {
  if (record.content.size() > limits.maxContentBytes) {
    throw Platform::PlatformError(ContentTooLargeCode,
                                  "the toast's content has " + std::to_string(record.content.size()) +
                                      " bytes, more than the " + std::to_string(limits.maxContentBytes) +
                                      " a toast may have");
  }
}

// Application ids are any texts; an application the store has never seen has an empty schedule
// and history and the setting Enabled. Implementations are safe to call from several threads.
class ToastStore {
 public:
  virtual ~ToastStore() = default;

  // The application's waiting toasts in the order added.
  virtual std::vector<ToastRecord> Scheduled(std::string_view app, Platform::Instant now) = 0;
  // Hands the application's waiting toasts, in the order added and after delivery as Scheduled, to
  // visit one at a time until it answers false. A store may read each toast only when its turn
  // comes, so that a walk need not hold every toast's content at once; then a toast taken out
  // before its turn is left out. Toasts added during the walk are not visited. By default a walk
  // over Scheduled's snapshot. Failures pass on as Scheduled's.
  virtual void VisitScheduled(std::string_view app, Platform::Instant now,
                              const std::function<bool(ToastRecord&&)>& visit) {
    for (ToastRecord& record : Scheduled(app, now)) {
      if (!visit(std::move(record))) return;
    }
  }
  // The application's shown toasts, oldest first.
  virtual std::vector<ToastRecord> History(std::string_view app, Platform::Instant now) = 0;
  // Appends record (its key ignored) to the schedule and returns the key it was given; throws
  // PlatformError NotEnoughQuotaCode, changing nothing, when the schedule is full after delivery,
  // and ContentTooLargeCode when the content exceeds maxContentBytes.
  virtual std::uint64_t AddScheduled(std::string_view app, ToastRecord record, Platform::Instant now) = 0;
  // Appends record (its key ignored, shown at now) to the history, the oldest leaving when the
  // history is full, and returns the key it was given; throws PlatformError ContentTooLargeCode,
  // changing nothing, when the content exceeds maxContentBytes.
  virtual std::uint64_t AddShown(std::string_view app, ToastRecord record, Platform::Instant now) = 0;
  // Removes the waiting toast with that key; false when the application has no such toast waiting.
  virtual bool RemoveScheduled(std::string_view app, std::uint64_t key, Platform::Instant now) = 0;
  // Removes every shown toast with exactly that tag and group; returns how many left.
  virtual std::size_t RemoveShown(std::string_view app, std::string_view tag, std::string_view group,
                                  Platform::Instant now) = 0;
  // Empties the application's history (after delivery, so due toasts leave too).
  virtual void ClearHistory(std::string_view app, Platform::Instant now) = 0;
  // Binds data into every shown toast with exactly that tag and group: its values are set key by
  // key over the stored ones and its sequence number replaces the stored one, but only where the
  // given number is 0 or greater than the stored one. Returns how many toasts matched, whether
  // or not their data was replaced.
  virtual std::size_t UpdateShown(std::string_view app, std::string_view tag, std::string_view group,
                                  const NotificationDataRecord& data, Platform::Instant now) = 0;
  // Moves the toasts due at now (delivery time at or before it) from the schedule to the end of
  // the history, in delivery-time order and, at equal times, in the order added; keeps each
  // toast's key, content, times, tag, group, id and data. Returns the moved toasts in that order.
  virtual std::vector<ToastRecord> DeliverDue(std::string_view app, Platform::Instant now) = 0;

  // Whether the application may show toasts; Enabled until set.
  virtual NotificationSetting Setting(std::string_view app) = 0;
  // Records the application's setting; the store keeps it and acts on nothing else by it.
  virtual void Setting(std::string_view app, NotificationSetting value) = 0;

  // The quotas for every application. Lowering maxHistory shortens a history only when the next
  // toast enters it; lowering maxScheduled removes no waiting toast.
  virtual ToastLimits Limits() = 0;
  // Replaces the quotas for every application.
  virtual void Limits(ToastLimits value) = 0;

  // Makes the calls this thread makes up to the matching EndOperation one unit (one component
  // operation: a Schedule, a Cancel): a persistent store then commits them together, once, and
  // other threads' calls wait for the unit to end. Each call still fails alone, changing nothing.
  // Pairs nest; the outermost pair decides. Throws PlatformError when the store cannot begin.
  virtual void BeginOperation() {}
  // Ends the unit this thread began last. The outermost end keeps every change made since it
  // began, unless a call failed in the store itself (its file, the disk), which undoes them all.
  // When report is true, a failure to keep them is thrown as PlatformError (nothing is kept);
  // otherwise it is swallowed, for ends reached while another error is on its way.
  virtual void EndOperation(bool report) { static_cast<void>(report); }
};

}  // namespace Lnp::Storage
