#pragma once

// The toast store kept in the process's memory, gone with the process: the one tests fill and
// previews use. One mutex guards everything, so each call is atomic with respect to every other.
// Adding a toast costs O(log n): the schedule is kept by key and by delivery time, so delivery
// looks only at the toasts due and the quota needs no count of the whole schedule.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toaststore/toast_store.h"

namespace Lnp::Storage {

class InMemoryToastStore final : public ToastStore {
 public:
  // An empty store with the platform's quotas.
  InMemoryToastStore() = default;
  // An empty store with the given quotas.
  explicit InMemoryToastStore(ToastLimits limits) : limits_(limits) {}

  std::vector<ToastRecord> Scheduled(std::string_view app, Platform::Instant now) override;
  // Copies each toast only when its turn comes, outside the lock, so visit may call the store.
  void VisitScheduled(std::string_view app, Platform::Instant now,
                      const std::function<bool(ToastRecord&&)>& visit) override;
  std::vector<ToastRecord> History(std::string_view app, Platform::Instant now) override;
  std::uint64_t AddScheduled(std::string_view app, ToastRecord record, Platform::Instant now) override;
  std::uint64_t AddShown(std::string_view app, ToastRecord record, Platform::Instant now) override;
  bool RemoveScheduled(std::string_view app, std::uint64_t key, Platform::Instant now) override;
  std::size_t RemoveShown(std::string_view app, std::string_view tag, std::string_view group,
                          Platform::Instant now) override;
  void ClearHistory(std::string_view app, Platform::Instant now) override;
  std::size_t UpdateShown(std::string_view app, std::string_view tag, std::string_view group,
                          const NotificationDataRecord& data, Platform::Instant now) override;
  std::vector<ToastRecord> DeliverDue(std::string_view app, Platform::Instant now) override;

  NotificationSetting Setting(std::string_view app) override;
  void Setting(std::string_view app, NotificationSetting value) override;

  ToastLimits Limits() override;
  void Limits(ToastLimits value) override;

 private:
  struct Application {
    std::map<std::uint64_t, ToastRecord> schedule;           // by key, so in the order added
    std::set<std::pair<std::int64_t, std::uint64_t>> byDue;  // (delivery ticks, key) of each waiting toast
    std::deque<ToastRecord> history;                         // oldest first
    NotificationSetting setting = NotificationSetting::Enabled;
  };

  // The application's state, created empty on first use.
  Application& At(std::string_view app);
  // Moves the due toasts of app into its history and returns them; the caller holds mutex_.
  std::vector<ToastRecord> DeliverLocked(Application& app, Platform::Instant now);
  // Drops the oldest shown toasts beyond the quota; the caller holds mutex_.
  void TrimHistoryLocked(Application& app);

  std::mutex mutex_;
  std::map<std::string, Application, std::less<>> applications_;
  ToastLimits limits_;
  std::uint64_t lastKey_ = 0;
  // Counts the toasts taken out of any schedule, so that a walk knows when its place may be gone.
  std::uint64_t scheduleRemovals_ = 0;
};

}  // namespace Lnp::Storage
