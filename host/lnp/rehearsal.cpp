#include "rehearsal.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "platform/error.h"
#include "surface/local_notification_proxy.h"
#include "toaststore/toast_platform.h"

namespace Lnp {

namespace {

bool IsCalendar(const Records::Options& record) {
  const auto& trigger = record.Trigger();
  return trigger && std::holds_alternative<std::shared_ptr<Records::Toast::Every>>(trigger->Every());
}

}  // namespace

// An in-memory store that notes the toasts added to its schedule since the last Take, so that a
// rehearsal learns what a record added without copying the whole schedule (every toast's content)
// back out after each record.
class AddWatchingStore final : public Lnp::Storage::ToastStore {
 public:
  using ToastRecord = Lnp::Storage::ToastRecord;

  explicit AddWatchingStore(RehearsedContents contents) : contents_(contents) {}

  std::vector<ToastRecord> Scheduled(std::string_view app, Platform::Instant now) override {
    return store_.Scheduled(app, now);
  }
  std::vector<ToastRecord> History(std::string_view app, Platform::Instant now) override {
    return store_.History(app, now);
  }
  std::uint64_t AddScheduled(std::string_view app, ToastRecord record, Platform::Instant now) override {
    ToastRecord noted;
    noted.deliveryTicks = record.deliveryTicks;
    noted.tag = record.tag;
    noted.group = record.group;
    Drop(record);
    noted.key = store_.AddScheduled(app, std::move(record), now);
    scheduled_.push_back(std::move(noted));
    return scheduled_.back().key;
  }
  std::uint64_t AddShown(std::string_view app, ToastRecord record, Platform::Instant now) override {
    Drop(record);
    return store_.AddShown(app, std::move(record), now);
  }
  bool RemoveScheduled(std::string_view app, std::uint64_t key, Platform::Instant now) override {
    const bool removed = store_.RemoveScheduled(app, key, now);
    if (removed) std::erase_if(scheduled_, [&](const ToastRecord& toast) { return toast.key == key; });
    return removed;
  }
  std::size_t RemoveShown(std::string_view app, std::string_view tag, std::string_view group,
                          Platform::Instant now) override {
    return store_.RemoveShown(app, tag, group, now);
  }
  void ClearHistory(std::string_view app, Platform::Instant now) override { store_.ClearHistory(app, now); }
  std::size_t UpdateShown(std::string_view app, std::string_view tag, std::string_view group,
                          const Lnp::Storage::NotificationDataRecord& data, Platform::Instant now) override {
    return store_.UpdateShown(app, tag, group, data, now);
  }
  std::vector<ToastRecord> DeliverDue(std::string_view app, Platform::Instant now) override {
    return store_.DeliverDue(app, now);
  }
  Lnp::Storage::NotificationSetting Setting(std::string_view app) override { return store_.Setting(app); }
  void Setting(std::string_view app, Lnp::Storage::NotificationSetting value) override { store_.Setting(app, value); }
  Lnp::Storage::ToastLimits Limits() override { return store_.Limits(); }
  void Limits(Lnp::Storage::ToastLimits value) override { store_.Limits(value); }
  void BeginOperation() override { store_.BeginOperation(); }
  void EndOperation(bool report) override { store_.EndOperation(report); }

  // The toasts added since the last call that are still in the store at now, waiting or shown
  // (key, tag, group and delivery time only), in the order added. Toasts due at now are
  // delivered first; while the clock stands at now, a toast due later cannot have left the
  // schedule but through RemoveScheduled, so only the history, which the quota keeps short, is
  // read back.
  std::vector<ToastRecord> Take(std::string_view app, Platform::Instant now) {
    store_.DeliverDue(app, now);
    std::vector<ToastRecord> added;
    for (ToastRecord& toast : store_.History(app, now)) {
      if (toast.key > lastKey_) added.push_back(std::move(toast));
    }
    const std::size_t shown = added.size();
    for (ToastRecord& toast : scheduled_) {
      const bool listed = std::any_of(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(shown),
                                      [&](const ToastRecord& other) { return other.key == toast.key; });
      if (toast.deliveryTicks > now.time_since_epoch().count() && !listed) added.push_back(std::move(toast));
    }
    scheduled_.clear();
    std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    for (const ToastRecord& toast : added) lastKey_ = std::max(lastKey_, toast.key);
    return added;
  }

 private:
  // Lets go of the content when it is not kept, after checking it as the store would.
  void Drop(ToastRecord& record) {
    if (contents_ == RehearsedContents::Kept) return;
    Lnp::Storage::CheckContentSize(record, store_.Limits());
    std::string().swap(record.content);
  }

  RehearsedContents contents_;
  Lnp::Storage::InMemoryToastStore store_;
  std::vector<ToastRecord> scheduled_;  // added since the last Take and not removed since
  std::uint64_t lastKey_ = 0;           // the greatest key a Take has seen
};

Rehearsal::Rehearsal(Platform::Instant now, RehearsedContents contents)
    : store_(std::make_shared<AddWatchingStore>(contents)), now_(now), app_(Lnp::Storage::CurrentApplicationId()) {
  Platform::DeviceClock(std::make_shared<Platform::ManualClock>(now));
  Lnp::Storage::DeliveryClock(nullptr);
  Lnp::Storage::CurrentToastStore(store_);
}

RecordOutcome Rehearsal::Schedule(const CoreRecord& record) {
  RecordOutcome outcome{record.options->Id(), record.path, {}};
  try {
    ::LocalNotificationProxy::LocalNotificationProxy proxy;
    proxy.Schedule(std::vector<CoreRecords::Options>{record.options});
  } catch (Platform::OutOfRangeError& error) {
    // The walk of a calendar rule meets a date no calendar has (31 February): say so in the
    // input's terms.
    constexpr std::string_view noDate = " does not exist: ";
    const std::string_view message = error.what();
    if (const auto at = message.find(noDate); at != std::string_view::npos && IsCalendar(*record.options)) {
      throw Platform::OutOfRangeError(record.path.Field("trigger").Field("every").Message(
          "the calendar components name a date and time that does not exist: " + std::string(message.substr(0, at)) +
          " (" + std::string(message.substr(at + noDate.size())) + ")"));
    }
    error.Prepend(record.path.Field("trigger").Message(""));
    throw;
  } catch (Platform::Error& error) {
    error.Prepend(record.path.Field("trigger").Message(""));
    throw;
  }
  // The record's toasts, whether still waiting or (fallen due at once) already shown.
  for (const Lnp::Storage::ToastRecord& toast : store_->Take(app_, now_)) {
    ++addedByTag_[toast.tag];
    if (!IsBookkeeping(toast)) outcome.deliveryTimes.emplace_back(Platform::Ticks(toast.deliveryTicks));
  }
  return outcome;
}

std::vector<RecordOutcome> Rehearse(const std::vector<CoreRecord>& records, Platform::Instant now) {
  Rehearsal rehearsal(now);
  std::vector<RecordOutcome> outcomes;
  outcomes.reserve(records.size());
  for (const CoreRecord& record : records) outcomes.push_back(rehearsal.Schedule(record));
  return outcomes;
}

}  // namespace Lnp
