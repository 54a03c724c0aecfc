#pragma once

// The component's entry class: the fifteen operations the host calls to schedule, list, update,
// cancel and clear notifications and to ask whether toasts may be shown. It keeps no state of its
// own; every operation forwards to the notifier access and turns lists into arrays (always
// present, possibly empty) and the notification type into a lower-case word.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "options/options.h"
#include "store/manager.h"

namespace LocalNotificationProxy {

class LocalNotificationProxy final {
 public:
  using Options = LocalNotification::Options;
  using OptionsArray = std::vector<std::shared_ptr<Options>>;
  using IdArray = std::vector<std::int32_t>;

  LocalNotificationProxy() = default;

  // Empties the schedule and the history.
  void CancelAll();
  // Cancels the scheduled toasts of the ids (falling back to clearing shown ones) and returns
  // their records; throws AbsentValueError for an absent array.
  OptionsArray Cancel(const std::optional<IdArray>& ids);
  // Empties the history.
  void ClearAll();
  // Clears one shown toast per id and returns their records; throws AbsentValueError for an
  // absent array.
  OptionsArray Clear(const std::optional<IdArray>& ids);
  // True exactly when the application's toasts are enabled.
  bool HasPermission();
  // The ids of the scheduled, then the shown notifications.
  IdArray Ids();
  // The records of the given ids, or of every listed notification when ids is absent or empty.
  OptionsArray Notifications(const std::optional<IdArray>& ids);
  // The record of the first toast carrying the id, or nullptr when none does.
  std::shared_ptr<Options> notification(std::int32_t id);
  IdArray ScheduledIds();
  OptionsArray ScheduledNotifications();
  // Schedules one toast per occurrence of each record; throws AbsentValueError for an absent array.
  void Schedule(const std::optional<OptionsArray>& notifications);
  IdArray TriggeredIds();
  OptionsArray TriggeredNotifications();
  // "scheduled", "triggered" or "unknown".
  std::string Type(std::int32_t id);
  // Pushes progress into the shown toasts; throws AbsentValueError for an absent array.
  void Update(const std::optional<OptionsArray>& notifications);

 private:
  LocalNotification::Manager manager;
};

}  // namespace LocalNotificationProxy
