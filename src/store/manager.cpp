#include "store/manager.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "builder/builder.h"
#include "options/decimal.h"
#include "platform/error.h"
#include "platform/required.h"
#include "scheduling/request.h"
#include "toaststore/toast_platform.h"
#include "toaststore/toast_store.h"

namespace LocalNotificationProxy::LocalNotification {

namespace Notifications = Windows::UI::Notifications;

namespace {

using Platform::Required;

// Where a toast was found, for messages: "scheduled" or "shown".
std::string_view Place(Notification::Type type) {
  return type == Notification::Type::Scheduled ? "scheduled" : "shown";
}

// Runs read on a toast; a failure passes on with the toast named in front of its message.
template <typename Toast, typename Read>
auto AboutToast(const Toast& toast, Notification::Type place, Read&& read) {
  try {
    return std::forward<Read>(read)();
  } catch (Platform::Error& error) {
    error.Prepend(std::string(Place(place)) + " toast with tag \"" + toast.Tag() + "\": ");
    throw;
  }
}

template <typename Toast>
std::int32_t TagAsId(const Toast& toast, Notification::Type place) {
  return AboutToast(toast, place, [&] { return ParseInt32(toast.Tag(), "toast tag"); });
}

// The notification a toast carries; fails naming the toast when its content cannot be read.
template <typename Toast>
std::shared_ptr<Notification> Read(const Toast& toast, Notification::Type place) {
  return AboutToast(toast, place, [&] { return std::make_shared<Notification>(toast); });
}

// The options record a toast carries, read as Read reads it without keeping the notification.
template <typename Toast>
std::shared_ptr<LocalNotification::Options> ReadOptions(const Toast& toast, Notification::Type place) {
  return AboutToast(toast, place, [&] { return Notification(toast).Options(); });
}

// Visits the toasts type selects, the schedule before the history, as visit(toast, place) with
// place Scheduled or Triggered; visit answers whether to go on. A visit that takes only one kind of
// toast walks only that list. The platform's snapshots are taken one after the other, and each
// toast is let go once visited, so that a listing does not keep every toast's content to its end.
// A reading visit (one that changes no toast) may walk the schedule one toast at a time instead of
// from a snapshot, so that not even the toasts' texts are held all at once.
enum class Walk { Snapshot, Reading };

template <typename Visit>
void VisitToasts(Notification::Type type, Visit&& visit, Walk how = Walk::Snapshot) {
  using Scheduled = std::shared_ptr<Notifications::ScheduledToastNotification>;
  using Shown = std::shared_ptr<Notifications::ToastNotification>;
  const auto walk = [&visit](auto toasts, Notification::Type place) {
    for (auto& toast : toasts) {
      if (!visit(std::as_const(toast), place)) return false;
      toast.reset();
    }
    return true;
  };
  const bool all = type == Notification::Type::All;
  if constexpr (std::is_invocable_v<Visit&, const Scheduled&, Notification::Type>) {
    if (all || type == Notification::Type::Scheduled) {
      const auto notifier = Manager::ToastNotifier();
      bool goOn = true;
      if (how == Walk::Reading) {
        notifier.VisitScheduledToastNotifications([&](Scheduled toast) {
          goOn = visit(std::as_const(toast), Notification::Type::Scheduled);
          return goOn;
        });
      } else {
        goOn = walk(notifier.GetScheduledToastNotifications(), Notification::Type::Scheduled);
      }
      if (!goOn) return;
    }
  }
  if constexpr (std::is_invocable_v<Visit&, const Shown&, Notification::Type>) {
    if (all || type == Notification::Type::Triggered) {
      walk(Notifications::ToastNotificationManager::History().GetHistory(), Notification::Type::Triggered);
    }
  }
}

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

bool Manager::Enabled() const { return ToastNotifier().Setting() == Notifications::NotificationSetting::Enabled; }

Notifications::ToastNotifier Manager::ToastNotifier() {
  return Notifications::ToastNotificationManager::CreateToastNotifier();
}

void Manager::Schedule(const OptionalArray<std::shared_ptr<LocalNotification::Options>>& notifications) const {
  const auto& records = Required(notifications, "Schedule: the array");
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
  for (const auto& record : Required(notifications, "Update: the array")) {
    const auto& bar = Required(record, "Update: a record").ProgressBar();
    if (!bar) {
      throw Platform::AbsentValueError("Update: notification " + ToDecimal(record->Id()) + " has no progress bar");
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
  std::vector<std::int32_t> pending = Required(ids, "Clear: the array");
  Lnp::Storage::ToastOperation operation;
  std::vector<std::shared_ptr<LocalNotification::Options>> result;
  const auto history = Notifications::ToastNotificationManager::History();
  VisitToasts(Notification::Type::Triggered,
              [&](const std::shared_ptr<Notifications::ToastNotification>& toast, Notification::Type place) {
                if (TakeFirst(pending, TagAsId(*toast, place))) {
                  result.push_back(ReadOptions(*toast, place));
                  history.Remove(toast->Tag());
                }
                return !pending.empty();
              });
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
  const std::vector<std::int32_t>& wanted = Required(ids, "Cancel: the array");
  std::vector<std::int32_t> pending = wanted;
  std::vector<std::shared_ptr<LocalNotification::Options>> result;
  const auto notifier = ToastNotifier();
  VisitToasts(Notification::Type::Scheduled,
              [&](const std::shared_ptr<Notifications::ScheduledToastNotification>& toast, Notification::Type place) {
                const std::int32_t id = TagAsId(*toast, place);
                if (!Contains(wanted, id)) return true;
                // A toast that another caller took out, or that was delivered, since the snapshot is not this
                // call's to report: its id falls through to the history as if it had not been scheduled.
                if (!notifier.RemoveFromSchedule(toast)) return true;
                TakeFirst(pending, id);
                if (!Lnp::Storage::IsPhantom(toast->Group())) result.push_back(ReadOptions(*toast, place));
                return true;
              });
  if (!pending.empty()) {
    auto cleared = Clear(pending);
    result.insert(result.end(), cleared.begin(), cleared.end());
  }
  operation.Commit();
  return result;
}

void Manager::CancelAll() const {
  Lnp::Storage::ToastOperation operation;
  const auto notifier = ToastNotifier();
  VisitToasts(Notification::Type::Scheduled,
              [&](const std::shared_ptr<Notifications::ScheduledToastNotification>& toast, Notification::Type) {
                notifier.RemoveFromSchedule(toast);
                return true;
              });
  Notifications::ToastNotificationManager::History().Clear();
  operation.Commit();
}

std::vector<std::int32_t> Manager::GetIds() const { return GetIdsByType(Notification::Type::All); }

std::vector<std::int32_t> Manager::GetIdsByType(Notification::Type type) const {
  std::vector<std::int32_t> ids;
  VisitToasts(
      type,
      [&](const auto& toast, Notification::Type place) {
        if (!Lnp::Storage::IsPhantom(toast->Group())) ids.push_back(TagAsId(*toast, place));
        return true;
      },
      Walk::Reading);
  return ids;
}

std::vector<std::shared_ptr<Notification>> Manager::GetAll() const { return GetByType(Notification::Type::All); }

std::vector<std::shared_ptr<Notification>> Manager::GetByType(Notification::Type type) const {
  std::vector<std::shared_ptr<Notification>> list;
  VisitToasts(
      type,
      [&](const auto& toast, Notification::Type place) {
        if (!Lnp::Storage::IsPhantom(toast->Group())) list.push_back(Read(*toast, place));
        return true;
      },
      Walk::Reading);
  return list;
}

std::vector<std::shared_ptr<LocalNotification::Options>> Manager::GetOptions() const {
  return GetOptionsByType(Notification::Type::All);
}

std::vector<std::shared_ptr<LocalNotification::Options>> Manager::GetOptionsByType(Notification::Type type) const {
  std::vector<std::shared_ptr<LocalNotification::Options>> records;
  VisitToasts(
      type,
      [&](const auto& toast, Notification::Type place) {
        if (!Lnp::Storage::IsPhantom(toast->Group())) records.push_back(ReadOptions(*toast, place));
        return true;
      },
      Walk::Reading);
  return records;
}

std::vector<std::shared_ptr<LocalNotification::Options>> Manager::GetOptions(
    const OptionalArray<std::int32_t>& ids) const {
  std::vector<std::shared_ptr<LocalNotification::Options>> records;
  for (const auto& notification : Get(ids)) records.push_back(notification->Options());
  return records;
}

std::vector<std::shared_ptr<Notification>> Manager::Get(const OptionalArray<std::int32_t>& ids) const {
  std::vector<std::shared_ptr<Notification>> list;
  for (std::int32_t id : Required(ids, "Get: the array")) {
    if (auto notification = Get(id)) list.push_back(std::move(notification));
  }
  return list;
}

std::shared_ptr<Notification> Manager::Get(std::int32_t id) const { return Get(ToDecimal(id)); }

std::shared_ptr<Notification> Manager::Get(std::string_view id) const {
  std::shared_ptr<Notification> found;
  VisitToasts(
      Notification::Type::All,
      [&](const auto& toast, Notification::Type place) {
        if (toast->Tag() == id) found = Read(*toast, place);
        return !found;
      },
      Walk::Reading);
  return found;
}

Notification::Type Manager::GetType(std::string_view id) const {
  Notification::Type found = Notification::Type::Unknown;
  VisitToasts(
      Notification::Type::All,
      [&](const auto& toast, Notification::Type place) {
        if (toast->Tag() == id) found = place;
        return found == Notification::Type::Unknown;
      },
      Walk::Reading);
  return found;
}

}  // namespace LocalNotificationProxy::LocalNotification
