#pragma once

// The component's entry class as a host's language projection presents it: the fifteen operations
// with the names, parameters and results of the component's own C++ class, each one call through
// the binary boundary. Every operation throws ComponentError with the component's failure code
// and message when the component fails it (effects already made on the toast platform stay made),
// and AbsentValueError on a null handle.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "projection/component.h"
#include "projection/records.h"
#include "surface/component/interfaces.h"

namespace Projection::LocalNotificationProxy {

namespace AbiProxy = ::ABI::LocalNotificationProxy;

class LocalNotificationProxy : public Object<AbiProxy::ILocalNotificationProxyClass> {
 public:
  using Options = LocalNotification::Options;
  using OptionsArray = std::vector<Options>;
  using IdArray = std::vector<std::int32_t>;

  // A new entry object of the current (or the given) component; throws ComponentError.
  LocalNotificationProxy();
  explicit LocalNotificationProxy(const Component& component);
  LocalNotificationProxy(std::nullptr_t) noexcept : Object(nullptr) {}
  explicit LocalNotificationProxy(Ref<AbiProxy::ILocalNotificationProxyClass> abi) noexcept : Object(std::move(abi)) {}

  // Empties the schedule and the history.
  void CancelAll() const;
  // Cancels the ids' scheduled toasts (clearing shown ones of ids with none) and returns their
  // records; an absent array fails.
  OptionsArray Cancel(const std::optional<IdArray>& ids) const;
  // Empties the history.
  void ClearAll() const;
  // Clears one shown toast per id and returns their records; an absent array fails.
  OptionsArray Clear(const std::optional<IdArray>& ids) const;
  // True exactly when the application's toasts are enabled.
  bool HasPermission() const;
  // The ids of the scheduled, then the shown notifications.
  IdArray Ids() const;
  // The records of the given ids, or of every listed notification when ids is absent or empty.
  OptionsArray Notifications(const std::optional<IdArray>& ids) const;
  // The record of the first toast carrying the id, or a null Options when none does.
  Options notification(std::int32_t id) const;
  IdArray ScheduledIds() const;
  OptionsArray ScheduledNotifications() const;
  // Schedules one toast per occurrence of each record; a failing record ends the call, leaving the
  // toasts of the records before it scheduled.
  void Schedule(const std::optional<OptionsArray>& notifications) const;
  IdArray TriggeredIds() const;
  OptionsArray TriggeredNotifications() const;
  // "scheduled", "triggered" or "unknown".
  std::string Type(std::int32_t id) const;
  // Pushes the progress of each record with an enabled progress bar into its shown toast.
  void Update(const std::optional<OptionsArray>& notifications) const;
};

}  // namespace Projection::LocalNotificationProxy
