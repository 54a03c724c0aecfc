#pragma once

// The toast platform's entry points: a notifier for an application's schedule and a view of its
// history. Both are small handles over the store; each operation is one call into the store and
// first delivers the toasts that are due by the delivery clock (toast_platform.h), so what an
// operation reads or changes is the state at that moment. Safe to use from several threads.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toast/toast_notification.h"
#include "toaststore/toast_store.h"

namespace Windows::UI::Notifications {

using Lnp::Storage::ToastStore;

// Shows and schedules the toasts of one application.
class ToastNotifier {
 public:
  // A notifier for the application's toasts kept in store; throws ArgumentError for nullptr.
  ToastNotifier(std::shared_ptr<ToastStore> store, std::string applicationId);

  // The application whose toasts this notifier handles.
  const std::string& ApplicationId() const noexcept { return applicationId_; }

  // Whether the application may show toasts; informative only, nothing else depends on it.
  NotificationSetting Setting() const;

  // Adds a copy of the toast to the schedule, remembered in the toast for RemoveFromSchedule.
  // Throws PlatformError NotEnoughQuotaCode, adding nothing, when the delivery time is before
  // the present moment or the schedule is full; ArgumentError for nullptr.
  void AddToSchedule(const std::shared_ptr<ScheduledToastNotification>& toast) const;
  // Takes out of the schedule the entry the toast was last added as or listed from, and answers
  // whether this call took it out; does nothing and answers false when that entry is no longer
  // waiting (delivered, removed by anyone) or belongs to another application or store, or the
  // toast was never added. Throws ArgumentError for nullptr.
  bool RemoveFromSchedule(const std::shared_ptr<ScheduledToastNotification>& toast) const;
  // New toast objects for the waiting toasts, in the order added; later changes do not show in it.
  std::vector<std::shared_ptr<ScheduledToastNotification>> GetScheduledToastNotifications() const;
  // This project's addition for listings: as GetScheduledToastNotifications, a new toast object
  // for each waiting toast handed to visit until it answers false, each read only when its turn
  // comes where the store allows (so a walk holds one toast's content at a time), as
  // Lnp::Storage::ToastStore::VisitScheduled walks. Failures of the store pass on.
  void VisitScheduledToastNotifications(
      const std::function<bool(std::shared_ptr<ScheduledToastNotification>)>& visit) const;

  // Binds the data into the shown toasts with that tag and an empty group: Succeeded when at least
  // one has the tag (even when their data was newer and stays), NotificationNotFound when none.
  // Throws ArgumentError, binding nothing, for nullptr or a key or value that is not valid UTF-8.
  NotificationUpdateResult Update(const std::shared_ptr<NotificationData>& data, std::string_view tag) const;
  // As above, for the shown toasts with that tag and that group.
  NotificationUpdateResult Update(const std::shared_ptr<NotificationData>& data, std::string_view tag,
                                  std::string_view group) const;

  // Puts a copy of the toast straight into the history, the oldest leaving when it is full;
  // throws ArgumentError for nullptr.
  void Show(const std::shared_ptr<ToastNotification>& toast) const;

 private:
  std::shared_ptr<ToastStore> store_;
  std::string applicationId_;
};

// The shown toasts of one application.
class ToastNotificationHistory {
 public:
  // The history of the application's toasts kept in store; throws ArgumentError for nullptr.
  ToastNotificationHistory(std::shared_ptr<ToastStore> store, std::string applicationId);

  // The application whose shown toasts this is.
  const std::string& ApplicationId() const noexcept { return applicationId_; }

  // New toast objects for the shown toasts, oldest first, each with its data; later changes do
  // not show in it.
  std::vector<std::shared_ptr<ToastNotification>> GetHistory() const;
  // Removes the shown toasts with that tag and an empty group; toasts of a group stay.
  void Remove(std::string_view tag) const;
  // Removes the shown toasts with that tag and that group.
  void Remove(std::string_view tag, std::string_view group) const;
  // Removes every shown toast of the application; the schedule stays.
  void Clear() const;

 private:
  std::shared_ptr<ToastStore> store_;
  std::string applicationId_;
};

// Access to the calling application's toasts, through the current store and application id.
class ToastNotificationManager {
 public:
  ToastNotificationManager() = delete;

  // A new notifier for the calling application.
  static ToastNotifier CreateToastNotifier();
  // The calling application's history.
  static ToastNotificationHistory History();
};

}  // namespace Windows::UI::Notifications
