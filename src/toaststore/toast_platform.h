#pragma once

// The toast platform's process-wide configuration: the store that keeps the toasts, the calling
// application's id and the clock that decides when toasts are due. Replaceable by a host or a
// test, like the device clock; every getter and setter is safe to call from several threads.
// Notifiers and histories bind the store and application id current when they are obtained and
// read the delivery clock on every operation.
//
// The platform, not the component, takes its defaults from the environment when first used
// (the component itself reads no settings):
//   LNP_TOAST_STORE  unset, empty or "default": the user's store, a SqliteToastStore in
//                    SqliteToastStore::DefaultPath(), so what an app schedules outlives it;
//                    "memory": an InMemoryToastStore, gone with the process (tests, previews);
//                    anything else: a SqliteToastStore in that file.
//   LNP_TOAST_STORE_MODE  "existing": the store file must exist already (nothing is created, a
//                    missing one fails "no toast store at PATH"), and is opened to read only,
//                    writing nothing (SqliteToastStore::OpenMode::ExistingOnly); for commands
//                    that only read.
// A SqliteToastStore in force follows the file its path names: one put in its place is opened
// instead, and while the path names nothing every operation fails "the toast store PATH was
// deleted" (StoreNotFoundCode) instead of going into a file nobody reaches any more.
//   LNP_APP_ID       when set and not empty, the application id in place of DefaultApplicationId
//                    (one that CheckApplicationId refuses fails every use of the id).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "toaststore/toast_store.h"

namespace Lnp::Storage {

// The application id in force until a host sets its own, unless LNP_APP_ID names another.
inline constexpr std::string_view DefaultApplicationId = "LocalNotificationProxy.App";

// The store file LNP_TOAST_STORE names as above, or nothing for "memory"; read on every call.
// Throws the PlatformError of SqliteToastStore::DefaultPath() when the user's store is meant and
// its folder cannot be told.
std::optional<std::filesystem::path> StorePathFromEnvironment();

// The store in force: the one set, or else the one LNP_TOAST_STORE names, made on the first call
// (by default the user's SqliteToastStore). Throws the PlatformError of a
// store file that cannot be opened, and tries again on the next call.
std::shared_ptr<ToastStore> CurrentToastStore();
// Replaces the store; throws ArgumentError for nullptr, keeping the store in force.
void CurrentToastStore(std::shared_ptr<ToastStore> store);
// Puts store in force and returns the one set before, nullptr when none was made yet; nullptr
// lets the next use make the environment's store again. For a caller that puts the store back.
std::shared_ptr<ToastStore> ExchangeToastStore(std::shared_ptr<ToastStore> store) noexcept;

// The longest application id, in bytes.
inline constexpr std::size_t MaxApplicationIdBytes = 255;

// Throws ArgumentError, saying why, unless id is an application id as desktop file ids are made:
// ASCII letters, digits, '_' and '-' in segments separated by '.', no segment empty or starting
// with a digit, at most MaxApplicationIdBytes bytes. A single segment ("tea-app") is an id too.
void CheckApplicationId(std::string_view id);

// The id of the calling application; at first LNP_APP_ID, or DefaultApplicationId without it.
// Throws ArgumentError (CheckApplicationId) when LNP_APP_ID is no application id.
std::string CurrentApplicationId();
// Replaces it; throws ArgumentError for what CheckApplicationId refuses, keeping the id in force.
void CurrentApplicationId(std::string_view id);

// One component operation (a Schedule, a Cancel) on the current store: the toast platform calls
// this thread makes while it lives form one unit of the store (ToastStore::BeginOperation), kept
// as a whole when it ends, except after a failure of the store's file or disk, which undoes it
// all. Operations nest; the outermost decides.
class ToastOperation {
 public:
  // Begins the unit on the store in force; throws the PlatformError of a store that cannot.
  ToastOperation();
  // Keeps what the operation did (a walk that failed part-way keeps what it added); a failure
  // to keep it is swallowed, since the error that left the operation early is on its way.
  ~ToastOperation();
  ToastOperation(const ToastOperation&) = delete;
  ToastOperation& operator=(const ToastOperation&) = delete;

  // Ends the unit; throws the store's PlatformError, having kept nothing, when it cannot be kept.
  void Commit();

 private:
  std::shared_ptr<ToastStore> store_;
  bool ended_ = false;
};

// The clock toasts are delivered by: the one set, or else the device clock in force at the call.
std::shared_ptr<const Platform::Clock> DeliveryClock();
// Sets the clock; nullptr makes delivery follow the device clock again.
void DeliveryClock(std::shared_ptr<const Platform::Clock> clock);
// Sets the clock as DeliveryClock does and returns the one set before, nullptr when delivery
// followed the device clock. For a caller that puts the clock back.
std::shared_ptr<const Platform::Clock> ExchangeDeliveryClock(std::shared_ptr<const Platform::Clock> clock) noexcept;

}  // namespace Lnp::Storage
