/*
 * Carries out the notifier and history operations by turning toast objects into store records and
 * back through ToastAccess, the only code here that touches the toasts' private fields. Every
 * operation that reads or changes toasts reads the delivery clock once and passes that moment to a
 * single store call. A scheduled toast that is added or listed remembers a ScheduleEntry (store,
 * application, key), which RemoveFromSchedule compares with its own store and application before
 * it passes the key on. Listings build new toast objects from records, so changing a listed toast
 * changes nothing that is stored.
 */
#include "platform/toast/toast_notification_manager.h"

#include <mutex>
#include <utility>

#include "platform/error.h"
#include "platform/text/utf8.h"
#include "toaststore/toast_platform.h"

namespace Windows::UI::Notifications {

using namespace Lnp::Storage;

namespace detail {

// Converts between toast objects and store records; the only code that reaches into the toasts.
struct ToastAccess {
  // A toast without data gets no data record, and DataObject turns that back into nullptr.
  static std::optional<NotificationDataRecord> DataRecord(const std::shared_ptr<NotificationData>& data) {
    if (!data) {
      return std::nullopt;
    }
    // The values are copied at this moment, so later changes to the shared NotificationData never
    // reach the store.
    return NotificationDataRecord{data->SequenceNumber(), data->Values()};
  }

  static std::shared_ptr<NotificationData> DataObject(const std::optional<NotificationDataRecord>& record) {
    if (!record) {
      return nullptr;
    }
    // Each call makes a new object, so no two listed toasts share their data.
    return std::make_shared<NotificationData>(record->values, record->sequenceNumber);
  }

  static ToastRecord Record(const ScheduledToastNotification& toast) {
    ToastRecord record;
    // Text hands back the stored text when the content was never read, so re-adding a listed toast
    // does not parse it.
    record.content = toast.content_.Text();
    // The delivery time is stored as a tick count, and Scheduled rebuilds it from Platform::Ticks.
    record.deliveryTicks = toast.deliveryTime_.time_since_epoch().count();
    record.tag = toast.tag_;
    record.group = toast.group_;
    record.id = toast.id_;
    record.data = DataRecord(toast.data_);
    return record;
  }

  // A shown toast has no delivery time and no id, so those fields of the record keep their
  // defaults.
  static ToastRecord Record(const ToastNotification& toast) {
    ToastRecord record;
    record.content = toast.content_.Text();
    record.tag = toast.tag_;
    record.group = toast.group_;
    record.data = DataRecord(toast.data_);
    return record;
  }

  // The stored texts were checked when first set, so they are taken as they are.
  static std::shared_ptr<ScheduledToastNotification> Scheduled(ToastRecord record, ScheduleEntry entry) {
    // The content goes in as text, so it is parsed only when someone asks for Content.
    auto toast = std::make_shared<ScheduledToastNotification>(std::move(record.content),
                                                              Platform::Instant{Platform::Ticks{record.deliveryTicks}});
    toast->tag_ = std::move(record.tag);
    toast->group_ = std::move(record.group);
    toast->id_ = std::move(record.id);
    toast->data_ = DataObject(record.data);
    // The entry ties this object to the stored entry it came from, so that removing it removes
    // that entry and no other.
    toast->entry_ = std::move(entry);
    return toast;
  }

  static std::shared_ptr<ToastNotification> Shown(ToastRecord record) {
    // The text constructor is private, so make_shared cannot reach it and new is used here.
    std::shared_ptr<ToastNotification> toast(new ToastNotification(std::move(record.content)));
    toast->tag_ = std::move(record.tag);
    toast->group_ = std::move(record.group);
    toast->data_ = DataObject(record.data);
    return toast;
  }

  // The entry is copied under the toast's lock, so an AddToSchedule running at the same time
  // cannot hand back a half-written entry.
  static ScheduleEntry Entry(ScheduledToastNotification& toast) {
    std::lock_guard lock(toast.entryMutex_);
    return toast.entry_;
  }

  static void Entry(ScheduledToastNotification& toast, ScheduleEntry entry) {
    std::lock_guard lock(toast.entryMutex_);
    toast.entry_ = std::move(entry);
  }
};

}  // namespace detail

namespace {

using detail::ToastAccess;

// The clock is read on every call because a host may replace the delivery clock at any time.
Platform::Instant Now() { return DeliveryClock()->Now(); }

std::shared_ptr<ToastStore> NonNull(std::shared_ptr<ToastStore> store) {
  if (!store) {
    throw Platform::ArgumentError("a toast notifier needs a store");
  }
  return store;
}

// An argument that must not be null: ArgumentError, as the platform answers a null argument.
template <typename T>
const T& NonNull(const std::shared_ptr<T>& object, const char* what) {
  if (!object) {
    throw Platform::ArgumentError(std::string(what) + " must not be null");
  }
  return *object;
}

}  // namespace

ToastNotifier::ToastNotifier(std::shared_ptr<ToastStore> store, std::string applicationId)
    : store_(NonNull(std::move(store))), applicationId_(std::move(applicationId)) {}

NotificationSetting ToastNotifier::Setting() const { return store_->Setting(applicationId_); }

void ToastNotifier::AddToSchedule(const std::shared_ptr<ScheduledToastNotification>& toast) const {
  const ScheduledToastNotification& checked = NonNull(toast, "the scheduled toast");
  const Platform::Instant now = Now();
  // Only a time strictly before now is refused: a delivery time equal to now is accepted.
  if (checked.DeliveryTime() < now) {
    throw Platform::PlatformError(NotEnoughQuotaCode, "the toast's delivery time has passed");
  }
  // The same moment now is used both for the past-time check and for the store's own delivery.
  const std::uint64_t key = store_->AddScheduled(applicationId_, ToastAccess::Record(checked), now);
  // The entry is set only after the store has accepted the toast, so a store that throws leaves
  // the old entry in place. When two threads add the same toast, the later Entry call wins.
  ToastAccess::Entry(*toast, detail::ScheduleEntry{store_, applicationId_, key});
}

bool ToastNotifier::RemoveFromSchedule(const std::shared_ptr<ScheduledToastNotification>& toast) const {
  NonNull(toast, "the scheduled toast");
  const detail::ScheduleEntry entry = ToastAccess::Entry(*toast);
  // A key means something only in the store and application that gave it.
  if (entry.key == 0 || entry.store.lock() != store_ || entry.app != applicationId_) {
    return false;
  }
  return store_->RemoveScheduled(applicationId_, entry.key, Now());
}

std::vector<std::shared_ptr<ScheduledToastNotification>> ToastNotifier::GetScheduledToastNotifications() const {
  std::vector<ToastRecord> records = store_->Scheduled(applicationId_, Now());
  std::vector<std::shared_ptr<ScheduledToastNotification>> toasts;
  toasts.reserve(records.size());
  for (ToastRecord& record : records) {
    // The key is read before the record is moved into the new toast.
    const std::uint64_t key = record.key;
    toasts.push_back(ToastAccess::Scheduled(std::move(record), detail::ScheduleEntry{store_, applicationId_, key}));
  }
  return toasts;
}

void ToastNotifier::VisitScheduledToastNotifications(
    const std::function<bool(std::shared_ptr<ScheduledToastNotification>)>& visit) const {
  store_->VisitScheduled(applicationId_, Now(), [&](ToastRecord&& record) {
    const std::uint64_t key = record.key;
    return visit(ToastAccess::Scheduled(std::move(record), detail::ScheduleEntry{store_, applicationId_, key}));
  });
}

NotificationUpdateResult ToastNotifier::Update(const std::shared_ptr<NotificationData>& data,
                                               std::string_view tag) const {
  return Update(data, tag, {});
}

NotificationUpdateResult ToastNotifier::Update(const std::shared_ptr<NotificationData>& data, std::string_view tag,
                                               std::string_view group) const {
  const NotificationData& checked = NonNull(data, "the notification data");
  // Stored texts are valid UTF-8: a lone surrogate that crossed in from the host stops here.
  for (const auto& [key, value] : checked.Values()) {
    if (!Platform::Text::Utf16Length(key) || !Platform::Text::Utf16Length(value)) {
      throw Platform::ArgumentError("the notification data of \"" + key + "\" is not valid UTF-8");
    }
  }
  const NotificationDataRecord record{checked.SequenceNumber(), checked.Values()};
  const std::size_t matched = store_->UpdateShown(applicationId_, tag, group, record, Now());
  // Any count above zero answers Succeeded, even when the store kept data that was newer.
  return matched == 0 ? NotificationUpdateResult::NotificationNotFound : NotificationUpdateResult::Succeeded;
}

void ToastNotifier::Show(const std::shared_ptr<ToastNotification>& toast) const {
  // Record copies the toast's fields at this moment, so later changes to the toast leave the
  // history unchanged.
  store_->AddShown(applicationId_, ToastAccess::Record(NonNull(toast, "the toast")), Now());
}

ToastNotificationHistory::ToastNotificationHistory(std::shared_ptr<ToastStore> store, std::string applicationId)
    : store_(NonNull(std::move(store))), applicationId_(std::move(applicationId)) {}

std::vector<std::shared_ptr<ToastNotification>> ToastNotificationHistory::GetHistory() const {
  std::vector<ToastRecord> records = store_->History(applicationId_, Now());
  std::vector<std::shared_ptr<ToastNotification>> toasts;
  toasts.reserve(records.size());
  for (ToastRecord& record : records) {
    toasts.push_back(ToastAccess::Shown(std::move(record)));
  }
  return toasts;
}

void ToastNotificationHistory::Remove(std::string_view tag) const { Remove(tag, {}); }

void ToastNotificationHistory::Remove(std::string_view tag, std::string_view group) const {
  store_->RemoveShown(applicationId_, tag, group, Now());
}

void ToastNotificationHistory::Clear() const { store_->ClearHistory(applicationId_, Now()); }

// The store and application id are bound when this runs; setting new ones later does not affect
// this notifier.
ToastNotifier ToastNotificationManager::CreateToastNotifier() {
  return ToastNotifier(CurrentToastStore(), CurrentApplicationId());
}

ToastNotificationHistory ToastNotificationManager::History() {
  return ToastNotificationHistory(CurrentToastStore(), CurrentApplicationId());
}

}  // namespace Windows::UI::Notifications
