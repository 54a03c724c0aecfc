#include "store/manager.h"

#include <algorithm>

#include "builder/builder.h"
#include "options/decimal.h"
#include "platform/error.h"
#include "platform/toast/toast_platform.h"
#include "scheduling/request.h"

namespace LocalNotificationProxy::LocalNotification {

namespace Notifications = Windows::UI::Notifications;

namespace {

template <typename T>
const std::vector<T>& Present(const OptionalArray<T>& array, const char* what) {
  if (!array) throw Platform::AbsentValueError(std::string(what) + ": the array is absent");
  return *array;
}

std::int32_t TagAsId(const std::string& tag) { return ParseInt32(tag, "toast tag"); }

// Removes the first occurrence of id from ids; false when it is not there.
bool TakeFirst(std::vector<std::int32_t>& ids, std::int32_t id) {
  const auto found = std::find(ids.begin(), ids.end(), id);
  if (found == ids.end()) return false;
  ids.erase(found);
  return true;
}

bool Contains(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool Manager::Enabled() const {
  return ToastNotifier().Setting() == Notifications::NotificationSetting::Enabled;
}

Notifications::ToastNotifier Manager::ToastNotifier() {
  return Notifications::ToastNotificationManager::CreateToastNotifier();
}

bool Manager::IsPhantom(const Notifications::ToastNotification& toast) { return !toast.Group().empty(); }

bool Manager::IsPhantom(const Notifications::ScheduledToastNotification& toast) {
  return !toast.Group().empty();
}

void Manager::Schedule(const OptionalArray<std::shared_ptr<LocalNotification::Options>>& notifications) const {
  const auto& records = Present(notifications, "Schedule");
  if (records.empty()) return;
  Lnp::Storage::ToastOperation operation;
  for (const auto& record : records) {
    auto request = std::make_shared<Request>(record);
    Builder builder(request);
    builder.BuildAll(ToastNotifier());
  }
  operation.Commit();
}

void Manager::Update(const OptionalArray<std::shared_ptr<LocalNotification::Options>>& notifications) const {
  Lnp::Storage::ToastOperation operation;
  for (const auto& record : Present(notifications, "Update")) {
    if (!record) throw Platform::AbsentValueError("Update: a record is absent");
    const auto& bar = record->ProgressBar();
    if (!bar) {
      throw Platform::AbsentValueError("Update: notification " + ToDecimal(record->Id()) +
                                       " has no progress bar");
    }
    if (!bar->Enabled()) continue;
    if (!bar->Status() || !bar->Description()) {
      throw Platform::AbsentValueError("Update: the progress bar of notification " + ToDecimal(record->Id()) +
                                       " has no status or no description");
    }
    const auto data = Notification::ProgressData(*bar);
    // Whether a shown toast was found is not looked at: updating nothing is not a failure.
    ToastNotifier().Update(data, ToDecimal(record->Id()));
  }
  operation.Commit();
}

std::vector<std::shared_ptr<LocalNotification::Options>> Manager::Clear(const OptionalArray<std::int32_t>& ids) const {
  std::vector<std::int32_t> pending = Present(ids, "Clear");
  Lnp::Storage::ToastOperation operation;
  std::vector<std::shared_ptr<LocalNotification::Options>> result;
  auto history = Notifications::ToastNotificationManager::History();
  const auto shown = history.GetHistory();
  for (const auto& toast : shown) {
    if (TakeFirst(pending, TagAsId(toast->Tag()))) {
      result.push_back(Notification(*toast).Options());
      history.Remove(toast->Tag());
    }
    if (pending.empty()) break;
  }
  operation.Commit();
  return result;
}

void Manager::ClearAll() const {
  Lnp::Storage::ToastOperation operation;
  Notifications::ToastNotificationManager::History().Clear();
  operation.Commit();
}

std::vector<std::shared_ptr<LocalNotification::Options>> Manager::Cancel(const OptionalArray<std::int32_t>& ids) const {
  Lnp::Storage::ToastOperation operation;
  const auto scheduled = ToastNotifier().GetScheduledToastNotifications();
  const std::vector<std::int32_t>& wanted = Present(ids, "Cancel");
  std::vector<std::int32_t> pending = wanted;
  std::vector<std::shared_ptr<LocalNotification::Options>> result;
  for (const auto& toast : scheduled) {
    const std::int32_t id = TagAsId(toast->Tag());
    if (!Contains(wanted, id)) continue;
    TakeFirst(pending, id);
    ToastNotifier().RemoveFromSchedule(toast);
    if (!IsPhantom(*toast)) result.push_back(Notification(*toast).Options());
  }
  if (!pending.empty()) {
    auto cleared = Clear(pending);
    result.insert(result.end(), cleared.begin(), cleared.end());
  }
  operation.Commit();
  return result;
}

void Manager::CancelAll() const {
  Lnp::Storage::ToastOperation operation;
  const auto scheduled = ToastNotifier().GetScheduledToastNotifications();
  for (const auto& toast : scheduled) ToastNotifier().RemoveFromSchedule(toast);
  Notifications::ToastNotificationManager::History().Clear();
  operation.Commit();
}

std::vector<std::int32_t> Manager::GetIds() const { return GetIdsByType(Notification::Type::All); }

std::vector<std::int32_t> Manager::GetIdsByType(Notification::Type type) const {
  std::vector<std::int32_t> ids;
  if (type == Notification::Type::All || type == Notification::Type::Scheduled) {
    for (const auto& toast : ToastNotifier().GetScheduledToastNotifications()) {
      if (!IsPhantom(*toast)) ids.push_back(TagAsId(toast->Tag()));
    }
  }
  if (type == Notification::Type::All || type == Notification::Type::Triggered) {
    for (const auto& toast : Notifications::ToastNotificationManager::History().GetHistory()) {
      if (!IsPhantom(*toast)) ids.push_back(TagAsId(toast->Tag()));
    }
  }
  return ids;
}

std::vector<std::shared_ptr<Notification>> Manager::GetAll() const { return GetByType(Notification::Type::All); }

std::vector<std::shared_ptr<Notification>> Manager::GetByType(Notification::Type type) const {
  std::vector<std::shared_ptr<Notification>> list;
  if (type == Notification::Type::All || type == Notification::Type::Scheduled) {
    for (const auto& toast : ToastNotifier().GetScheduledToastNotifications()) {
      if (!IsPhantom(*toast)) list.push_back(std::make_shared<Notification>(*toast));
    }
  }
  if (type == Notification::Type::All || type == Notification::Type::Triggered) {
    for (const auto& toast : Notifications::ToastNotificationManager::History().GetHistory()) {
      if (!IsPhantom(*toast)) list.push_back(std::make_shared<Notification>(*toast));
    }
  }
  return list;
}

std::vector<std::shared_ptr<LocalNotification::Options>> Manager::GetOptions() const {
  return GetOptionsByType(Notification::Type::All);
}

std::vector<std::shared_ptr<LocalNotification::Options>> Manager::GetOptionsByType(Notification::Type type) const {
  std::vector<std::shared_ptr<LocalNotification::Options>> records;
  for (const auto& notification : GetByType(type)) records.push_back(notification->Options());
  return records;
}

std::vector<std::shared_ptr<LocalNotification::Options>> Manager::GetOptions(const OptionalArray<std::int32_t>& ids) const {
  std::vector<std::shared_ptr<LocalNotification::Options>> records;
  for (const auto& notification : Get(ids)) records.push_back(notification->Options());
  return records;
}

std::vector<std::shared_ptr<Notification>> Manager::Get(const OptionalArray<std::int32_t>& ids) const {
  std::vector<std::shared_ptr<Notification>> list;
  for (std::int32_t id : Present(ids, "Get")) {
    if (auto notification = Get(id)) list.push_back(std::move(notification));
  }
  return list;
}

std::shared_ptr<Notification> Manager::Get(std::int32_t id) const { return Get(ToDecimal(id)); }

std::shared_ptr<Notification> Manager::Get(std::string_view id) const {
  for (const auto& toast : ToastNotifier().GetScheduledToastNotifications()) {
    if (toast->Tag() == id) return std::make_shared<Notification>(*toast);
  }
  for (const auto& toast : Notifications::ToastNotificationManager::History().GetHistory()) {
    if (toast->Tag() == id) return std::make_shared<Notification>(*toast);
  }
  return nullptr;
}

Notification::Type Manager::GetType(std::string_view id) const {
  for (const auto& toast : ToastNotifier().GetScheduledToastNotifications()) {
    if (toast->Tag() == id) return Notification::Type::Scheduled;
  }
  for (const auto& toast : Notifications::ToastNotificationManager::History().GetHistory()) {
    if (toast->Tag() == id) return Notification::Type::Triggered;
  }
  return Notification::Type::Unknown;
}

}  // namespace LocalNotificationProxy::LocalNotification
