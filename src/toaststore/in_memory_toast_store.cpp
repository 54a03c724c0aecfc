/*
 * Implements ToastStore in memory behind one mutex_. Each public call finds or creates the
 * application's state through At and, except Setting and Limits, first runs DeliverLocked, so
 * toasts whose time has passed move into the history before anything is read or changed. Keys come
 * from one counter shared by all applications. A waiting toast lives in both schedule and byDue,
 * and the two are changed together.
 */
#include "toaststore/in_memory_toast_store.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/error.h"

namespace Lnp::Storage {

namespace {

// These ticks are compared directly with deliveryTicks, so both must count the same units from the
// same epoch.
std::int64_t TicksOf(Platform::Instant instant) { return instant.time_since_epoch().count(); }

}  // namespace

InMemoryToastStore::Application& InMemoryToastStore::At(std::string_view app) {
  auto found = applications_.find(app);
  if (found == applications_.end()) {
    found = applications_.emplace(std::string(app), Application{}).first;
  }
  return found->second;
}

std::vector<ToastRecord> InMemoryToastStore::DeliverLocked(Application& app, Platform::Instant now) {
  // byDue orders by time, then key: toasts due at the same time keep the order in which they were added.
  std::vector<ToastRecord> due;
  // byDue's first entry is always the earliest. With byDue {(100,7),(100,9),(250,3)} and now at
  // 200, keys 7 and 9 are delivered in that order and 3 waits.
  while (!app.byDue.empty() && app.byDue.begin()->first <= TicksOf(now)) {
    const auto found = app.schedule.find(app.byDue.begin()->second);
    due.push_back(std::move(found->second));
    app.schedule.erase(found);
    app.byDue.erase(app.byDue.begin());
    // Bumped so that a VisitScheduled walk with its lock released knows its iterator may be gone.
    ++scheduleRemovals_;
  }
  if (due.empty()) {
    return due;
  }
  app.history.insert(app.history.end(), due.begin(), due.end());
  // Trimming after appending means that when more toasts fall due than the quota holds, the oldest
  // just delivered are dropped too, though all are still returned.
  TrimHistoryLocked(app);
  return due;
}

void InMemoryToastStore::TrimHistoryLocked(Application& app) {
  while (app.history.size() > limits_.maxHistory) {
    app.history.pop_front();
  }
}

std::vector<ToastRecord> InMemoryToastStore::Scheduled(std::string_view app, Platform::Instant now) {
  std::lock_guard lock(mutex_);
  Application& state = At(app);
  DeliverLocked(state, now);
  std::vector<ToastRecord> records;
  records.reserve(state.schedule.size());
  for (const auto& [key, record] : state.schedule) {
    records.push_back(record);
  }
  return records;
}

void InMemoryToastStore::VisitScheduled(std::string_view app, Platform::Instant now,
                                        const std::function<bool(ToastRecord&&)>& visit) {
  // The schedule is walked in key order, the lock let go during each visit. The place in the map
  // stays valid while no toast has left any schedule since (nodes of a map stay where they are
  // until erased); otherwise the walk goes on after the last key visited. Toasts added later have
  // larger keys than any waiting now and are not visited.
  std::unique_lock lock(mutex_);
  Application& state = At(app);
  DeliverLocked(state, now);
  // Toasts added during the visits get keys above this, so they are not visited.
  const std::uint64_t lastWaiting = lastKey_;
  std::uint64_t removals = scheduleRemovals_;
  auto at = state.schedule.begin();
  while (at != state.schedule.end() && at->first <= lastWaiting) {
    const std::uint64_t key = at->first;
    ToastRecord copy = at->second;
    lock.unlock();
    // The copy is taken under the lock. A false return ends the walk with the lock already
    // released.
    if (!visit(std::move(copy))) return;
    lock.lock();
    if (removals == scheduleRemovals_) {
      ++at;
    } else {
      // Applications are never taken out of the map, so state stays valid.
      removals = scheduleRemovals_;
      // upper_bound resumes after the last visited key even if that toast has since been removed.
      at = state.schedule.upper_bound(key);
    }
  }
}

std::vector<ToastRecord> InMemoryToastStore::History(std::string_view app, Platform::Instant now) {
  std::lock_guard lock(mutex_);
  Application& state = At(app);
  DeliverLocked(state, now);
  return {state.history.begin(), state.history.end()};
}

std::uint64_t InMemoryToastStore::AddScheduled(std::string_view app, ToastRecord record, Platform::Instant now) {
  std::lock_guard lock(mutex_);
  CheckContentSize(record, limits_);
  Application& state = At(app);
  // Counted before delivering so that a refusal leaves even the due toasts where they were.
  std::size_t due = 0;
  for (auto at = state.byDue.begin(); at != state.byDue.end() && at->first <= TicksOf(now); ++at) {
    ++due;
  }
  // due never exceeds size, so this cannot wrap. With maxScheduled 3 and three waiting, one of
  // them due, 2 < 3 and the toast is accepted.
  if (state.schedule.size() - due >= limits_.maxScheduled) {
    throw Platform::PlatformError(NotEnoughQuotaCode, "the application's toast schedule is full (" +
                                                          std::to_string(limits_.maxScheduled) + " toasts)");
  }
  DeliverLocked(state, now);
  // The counter is incremented first, so the first key is 1 and 0 is never given.
  record.key = ++lastKey_;
  state.byDue.emplace(record.deliveryTicks, record.key);
  // The new key is the largest, so the end hint is exact.
  state.schedule.emplace_hint(state.schedule.end(), record.key, std::move(record));
  return lastKey_;
}

std::uint64_t InMemoryToastStore::AddShown(std::string_view app, ToastRecord record, Platform::Instant now) {
  std::lock_guard lock(mutex_);
  CheckContentSize(record, limits_);
  Application& state = At(app);
  DeliverLocked(state, now);
  record.key = ++lastKey_;
  // A shown toast's delivery time is the moment it was added.
  record.deliveryTicks = TicksOf(now);
  state.history.push_back(std::move(record));
  TrimHistoryLocked(state);
  return lastKey_;
}

bool InMemoryToastStore::RemoveScheduled(std::string_view app, std::uint64_t key, Platform::Instant now) {
  std::lock_guard lock(mutex_);
  Application& state = At(app);
  DeliverLocked(state, now);
  const auto found = state.schedule.find(key);
  if (found == state.schedule.end()) {
    return false;
  }
  // The byDue entry is found by its exact (ticks, key) pair, taken from the stored record.
  state.byDue.erase({found->second.deliveryTicks, key});
  state.schedule.erase(found);
  ++scheduleRemovals_;
  return true;
}

std::size_t InMemoryToastStore::RemoveShown(std::string_view app, std::string_view tag, std::string_view group,
                                            Platform::Instant now) {
  std::lock_guard lock(mutex_);
  Application& state = At(app);
  DeliverLocked(state, now);
  return static_cast<std::size_t>(std::erase_if(
      state.history, [&](const ToastRecord& record) { return record.tag == tag && record.group == group; }));
}

void InMemoryToastStore::ClearHistory(std::string_view app, Platform::Instant now) {
  std::lock_guard lock(mutex_);
  Application& state = At(app);
  DeliverLocked(state, now);
  state.history.clear();
}

std::size_t InMemoryToastStore::UpdateShown(std::string_view app, std::string_view tag, std::string_view group,
                                            const NotificationDataRecord& data, Platform::Instant now) {
  std::lock_guard lock(mutex_);
  Application& state = At(app);
  DeliverLocked(state, now);
  std::size_t matched = 0;
  for (ToastRecord& record : state.history) {
    if (record.tag != tag || record.group != group) {
      continue;
    }
    ++matched;
    // A toast without data gets an empty record with sequence 0.
    NotificationDataRecord& stored = record.data ? *record.data : record.data.emplace();
    // Data sent out of order must not overwrite newer data; 0 opts out of the ordering.
    if (data.sequenceNumber != 0 && data.sequenceNumber <= stored.sequenceNumber) {
      continue;
    }
    stored.sequenceNumber = data.sequenceNumber;
    // Values are merged: keys absent from data keep their old values.
    for (const auto& [key, value] : data.values) {
      stored.values.insert_or_assign(key, value);
    }
  }
  return matched;
}

std::vector<ToastRecord> InMemoryToastStore::DeliverDue(std::string_view app, Platform::Instant now) {
  std::lock_guard lock(mutex_);
  return DeliverLocked(At(app), now);
}

NotificationSetting InMemoryToastStore::Setting(std::string_view app) {
  std::lock_guard lock(mutex_);
  const auto found = applications_.find(app);
  // Reading does not create state; an unknown application reads as Enabled.
  return found == applications_.end() ? NotificationSetting::Enabled : found->second.setting;
}

void InMemoryToastStore::Setting(std::string_view app, NotificationSetting value) {
  std::lock_guard lock(mutex_);
  At(app).setting = value;
}

ToastLimits InMemoryToastStore::Limits() {
  std::lock_guard lock(mutex_);
  return limits_;
}

void InMemoryToastStore::Limits(ToastLimits value) {
  std::lock_guard lock(mutex_);
  // Existing histories are trimmed to a lowered maxHistory only at their next insertion.
  limits_ = value;
}

}  // namespace Lnp::Storage
