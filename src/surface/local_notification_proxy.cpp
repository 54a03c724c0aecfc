/*
 * Every operation is forwarded to the one Manager member. The proxy decides only two things
 * itself: an absent or empty id list in Notifications means every record, and Type turns the
 * manager's type into a lower-case word.
 */
#include "surface/local_notification_proxy.h"

#include "options/decimal.h"

namespace LocalNotificationProxy {

using LocalNotification::Notification;

void LocalNotificationProxy::CancelAll() { manager.CancelAll(); }

LocalNotificationProxy::OptionsArray LocalNotificationProxy::Cancel(const std::optional<IdArray>& ids) {
  return manager.Cancel(ids);
}

void LocalNotificationProxy::ClearAll() { manager.ClearAll(); }

LocalNotificationProxy::OptionsArray LocalNotificationProxy::Clear(const std::optional<IdArray>& ids) {
  return manager.Clear(ids);
}

bool LocalNotificationProxy::HasPermission() { return manager.Enabled(); }

LocalNotificationProxy::IdArray LocalNotificationProxy::Ids() { return manager.GetIds(); }

LocalNotificationProxy::OptionsArray LocalNotificationProxy::Notifications(const std::optional<IdArray>& ids) {
  // An empty array goes to the no-argument overload, so [] lists every record rather than none; a
  // non-empty array is passed on as given.
  if (!ids || ids->empty()) return manager.GetOptions();
  return manager.GetOptions(ids);
}

std::shared_ptr<LocalNotificationProxy::Options> LocalNotificationProxy::notification(std::int32_t id) {
  auto found = manager.Get(id);
  // A miss yields nullptr; a hit yields the found toast's Options.
  return found ? found->Options() : nullptr;
}

LocalNotificationProxy::IdArray LocalNotificationProxy::ScheduledIds() {
  return manager.GetIdsByType(Notification::Type::Scheduled);
}

LocalNotificationProxy::OptionsArray LocalNotificationProxy::ScheduledNotifications() {
  return manager.GetOptionsByType(Notification::Type::Scheduled);
}

void LocalNotificationProxy::Schedule(const std::optional<OptionsArray>& notifications) {
  manager.Schedule(notifications);
}

LocalNotificationProxy::IdArray LocalNotificationProxy::TriggeredIds() {
  return manager.GetIdsByType(Notification::Type::Triggered);
}

LocalNotificationProxy::OptionsArray LocalNotificationProxy::TriggeredNotifications() {
  return manager.GetOptionsByType(Notification::Type::Triggered);
}

std::string LocalNotificationProxy::Type(std::int32_t id) {
  // The id goes through ToDecimal before the lookup, whereas notification passes the raw int32 to
  // Get.
  switch (manager.GetType(LocalNotification::ToDecimal(id))) {
    case Notification::Type::Scheduled: return "scheduled";
    case Notification::Type::Triggered: return "triggered";
    // Any type other than the two named ones, including one the lookup could not match, reads as
    // "unknown".
    default: return "unknown";
  }
}

void LocalNotificationProxy::Update(const std::optional<OptionsArray>& notifications) { manager.Update(notifications); }

}  // namespace LocalNotificationProxy
