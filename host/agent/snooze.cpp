/*
 * Builds the toast that a snooze reschedules and implements Snoozer over the SQLite store: delays
 * come from the store's snooze buttons and scheduling goes to its AddScheduled.
 */
#include "agent/snooze.h"

#include <utility>

namespace Lnp::Agent {

ToastRecord SnoozedToast(const ToastRecord& shown, Platform::Instant due) {
  ToastRecord toast = shown;
  // A zero key and an empty group mean the copy carries neither the shown toast's key nor its
  // group.
  toast.key = 0;
  toast.group.clear();
  // The due time is stored as the clock's tick count since its epoch.
  toast.deliveryTicks = due.time_since_epoch().count();
  return toast;
}

StoreSnoozer::StoreSnoozer(std::shared_ptr<Lnp::Storage::SqliteToastStore> store)
    : store_(std::move(store)), buttons_(*store_) {}

std::optional<std::chrono::seconds> StoreSnoozer::Delay(std::string_view app, std::string_view tag,
                                                        std::string_view action) {
  return buttons_.Delay(app, tag, action);
}

std::uint64_t StoreSnoozer::Schedule(std::string_view app, const ToastRecord& toast, Platform::Instant now) {
  return store_->AddScheduled(app, toast, now);
}

}  // namespace Lnp::Agent
