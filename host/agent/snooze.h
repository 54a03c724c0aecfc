#pragma once

// Snoozing from the desktop: a button kept as a snooze button of its record (SnoozeButtons,
// toaststore/record_times.h) puts the shown toast back into its application's schedule once, the
// button's delay after the click. The click is recorded and reported as any other.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/clock/clock.h"
#include "toaststore/record_times.h"
#include "toaststore/sqlite_toast_store.h"

namespace Lnp::Agent {

using Lnp::Storage::ToastRecord;

// Where the snooze buttons are looked up and the snoozed toast is scheduled.
class Snoozer {
 public:
  virtual ~Snoozer() = default;
  // The delay of the record's button; nothing when it does not snooze. Throws PlatformError.
  virtual std::optional<std::chrono::seconds> Delay(std::string_view app, std::string_view tag,
                                                    std::string_view action) = 0;
  // Adds toast to the application's schedule as it is (its due time set) and returns its key;
  // throws PlatformError as the store does (a full schedule: NotEnoughQuotaCode).
  virtual std::uint64_t Schedule(std::string_view app, const ToastRecord& toast, Platform::Instant now) = 0;
};

// The toast a snooze schedules: the shown toast's content, tag, id and data, due at due, in no group.
ToastRecord SnoozedToast(const ToastRecord& shown, Platform::Instant due);

// The snooze buttons and schedule of the store.
class StoreSnoozer final : public Snoozer {
 public:
  explicit StoreSnoozer(std::shared_ptr<Lnp::Storage::SqliteToastStore> store);

  std::optional<std::chrono::seconds> Delay(std::string_view app, std::string_view tag,
                                            std::string_view action) override;
  std::uint64_t Schedule(std::string_view app, const ToastRecord& toast, Platform::Instant now) override;

 private:
  std::shared_ptr<Lnp::Storage::SqliteToastStore> store_;
  Lnp::Storage::SnoozeButtons buttons_;
};

}  // namespace Lnp::Agent
