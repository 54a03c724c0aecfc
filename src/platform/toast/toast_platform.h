#pragma once

// The toast platform's process-wide configuration: the store that keeps the toasts, the calling
// application's id and the clock that decides when toasts are due. Replaceable by a host or a
// test, like the device clock; every getter and setter is safe to call from several threads.
// Notifiers and histories bind the store and application id current when they are obtained and
// read the delivery clock on every operation.

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/toast/toast_store.h"

namespace Windows::UI::Notifications {

// The application id in force until a host sets its own.
inline constexpr std::string_view DefaultApplicationId = "LocalNotificationProxy.App";

// The store in force; at first one InMemoryToastStore with the platform's quotas.
std::shared_ptr<ToastStore> CurrentToastStore();
// Replaces the store; throws ArgumentError for nullptr, keeping the store in force.
void CurrentToastStore(std::shared_ptr<ToastStore> store);

// The id of the calling application; DefaultApplicationId at first.
std::string CurrentApplicationId();
// Replaces it; throws ArgumentError for an empty id, keeping the id in force.
void CurrentApplicationId(std::string_view id);

// The clock toasts are delivered by: the one set, or else the device clock in force at the call.
std::shared_ptr<const Platform::Clock> DeliveryClock();
// Sets the clock; nullptr makes delivery follow the device clock again.
void DeliveryClock(std::shared_ptr<const Platform::Clock> clock);

}  // namespace Windows::UI::Notifications
