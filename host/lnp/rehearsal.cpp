#include "rehearsal.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "platform/error.h"
#include "platform/toast/toast_platform.h"
#include "surface/local_notification_proxy.h"

namespace Lnp {

namespace {

// Toasts in a group are the component's bookkeeping; listings leave them out.
bool IsBookkeeping(const Lnp::Storage::ToastRecord& toast) { return !toast.group.empty(); }

bool IsCalendar(const Records::Options& record) {
  const auto& trigger = record.Trigger();
  return trigger && std::holds_alternative<std::shared_ptr<Records::Toast::Every>>(trigger->Every());
}

}  // namespace

Rehearsal::Rehearsal(Platform::Instant now)
    : store_(std::make_shared<Lnp::Storage::InMemoryToastStore>()),
      now_(now),
      app_(Lnp::Storage::CurrentApplicationId()) {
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
  // Keys grow with every toast added, so the record's toasts are those beyond the last key seen,
  // whether still waiting or (fallen due at once) already shown.
  std::vector<Lnp::Storage::ToastRecord> added = store_->Scheduled(app_, now_);
  for (Lnp::Storage::ToastRecord& toast : store_->History(app_, now_)) added.push_back(std::move(toast));
  std::erase_if(added, [&](const auto& toast) { return toast.key <= lastKey_; });
  std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  for (const Lnp::Storage::ToastRecord& toast : added) {
    lastKey_ = std::max(lastKey_, toast.key);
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
