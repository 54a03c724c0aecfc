#pragma once

// Turns one notification record, at the current occurrence of its occurrence walk, into a
// scheduled toast: the toast content made from the record's parts, the options text as launch
// argument and as attributes of the toast's root element, the record's Id as tag, no group, and
// as delivery time the instant at which the device's clock next reads the occurrence's trigger date.

#include <memory>

#include "platform/toast/content/toast_content.h"
#include "platform/toast/toast_notification.h"
#include "platform/toast/toast_notification_manager.h"
#include "scheduling/request.h"
#include "store/notification.h"

namespace LocalNotificationProxy::LocalNotification {

class Builder {
 public:
  // Wraps the request's record (the same object, not a copy) as the content of every toast;
  // throws AbsentValueError for a null request.
  explicit Builder(std::shared_ptr<Request> request);

  const std::shared_ptr<Notification>& Content() const noexcept { return content; }

  // The scheduled toast of the request's current occurrence, or nullptr when that occurrence must
  // not fire (its trigger date is none: too far in the past, or at or after the Before bound).
  // Throws the content parts' and the XML writer's errors.
  std::shared_ptr<Windows::UI::Notifications::ScheduledToastNotification> Build();

  // The walk over the record: for each occurrence of the request, numbers the record's trigger
  // with that occurrence (the first is 1), builds its toast and adds it to notifier's schedule,
  // until the request has no further occurrence. A failure ends the walk; toasts already added stay.
  void BuildAll(const Windows::UI::Notifications::ToastNotifier& notifier);

 private:
  const std::shared_ptr<LocalNotification::Options>& Options() const noexcept { return content->Options(); }

  Microsoft::Toolkit::Uwp::Notifications::ToastContent InitToast() const;
  void AddProgressBarToToast(Microsoft::Toolkit::Uwp::Notifications::ToastContent& toast) const;
  void AddAttachmentsToToast(Microsoft::Toolkit::Uwp::Notifications::ToastContent& toast) const;
  void AddActionsToToast(Microsoft::Toolkit::Uwp::Notifications::ToastContent& toast) const;
  std::shared_ptr<Windows::UI::Notifications::ScheduledToastNotification> ConvertToastToNotification(
      const Microsoft::Toolkit::Uwp::Notifications::ToastContent& toast, Platform::LocalDateTime triggerDate,
      bool atOnce) const;

  std::shared_ptr<Request> request;
  std::shared_ptr<Notification> content;
};

}  // namespace LocalNotificationProxy::LocalNotification
