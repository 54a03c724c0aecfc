/*
 * Implements the core's Ledger port over one SQLite toast store. Each override forwards to the
 * store itself, to its DeliveryLedger, or to its ActivationQueue, and the last two are built from
 * the same shared store. Scheduling state, delivery tracking and activations therefore all go
 * through a single store object. LatestShown and ScheduleEmpty add a little logic over store
 * queries. TakeActivation sits outside the port for the agent's loop.
 */
#pragma once

// The Ledger of a toast store file: each call one call of the store, its delivery ledger or its
// activation queue, all over the store's one connection.

#include <memory>

#include "agent/ports.h"
#include "toaststore/activation_queue.h"
#include "toaststore/delivery_ledger.h"
#include "toaststore/sqlite_toast_store.h"

namespace Lnp::Agent {

class StoreLedger final : public Ledger {
 public:
  // ledger_ and activations_ are built from *store_, which depends on store_ being declared before
  // them, since members are initialised in declaration order.
  explicit StoreLedger(std::shared_ptr<Lnp::Storage::SqliteToastStore> store)
      : store_(std::move(store)), ledger_(*store_), activations_(*store_) {}

  std::vector<std::string> Applications() override { return store_->Applications(); }
  NotificationSetting Setting(std::string_view app) override { return store_->Setting(app); }
  bool ScheduleEmpty(std::string_view app, Platform::Instant now) override {
    // An empty schedule is decided by fetching the scheduled toasts at now and checking the list,
    // which is then discarded.
    return store_->Scheduled(app, now).empty();
  }
  std::optional<Platform::Instant> NextDue(std::optional<std::string_view> app) override {
    return store_->NextDue(app);
  }
  std::vector<PendingToast> PendingShown(std::string_view app, Platform::Instant now) override {
    return ledger_.PendingShown(app, now);
  }
  void Sending(std::string_view app, std::uint64_t key) override { ledger_.Sending(app, key); }
  void Acknowledge(std::string_view app, std::uint64_t key, std::uint32_t desktopId) override {
    ledger_.Acknowledge(app, key, desktopId);
  }
  std::vector<UpdatedToast> PendingUpdated(std::string_view app) override { return ledger_.PendingUpdated(app); }
  void AcknowledgeUpdate(std::string_view app, std::uint64_t key, std::int64_t update,
                         std::uint32_t desktopId) override {
    ledger_.AcknowledgeUpdate(app, key, update, desktopId);
  }
  std::vector<std::uint32_t> TakeClosing(std::string_view app) override { return ledger_.TakeClosing(app); }
  void ForgetDesktopId(std::string_view app, std::optional<std::uint32_t> desktopId) override {
    ledger_.ForgetDesktopId(app, desktopId);
  }
  std::optional<ToastRecord> ShownWithDesktopId(std::string_view app, std::uint32_t desktopId) override {
    return ledger_.ShownWithDesktopId(app, desktopId);
  }
  // The dropped pointer is passed through unchanged for the queue to report into.
  std::uint64_t AddActivation(std::string_view app, ActivationRecord record, std::size_t* dropped) override {
    return activations_.AddActivation(app, std::move(record), dropped);
  }
  std::optional<ToastRecord> LatestShown(std::string_view app, Platform::Instant now) override {
    std::vector<ToastRecord> history = store_->History(app, now);
    // An empty history gives nothing; otherwise the last entry History returns is taken as the
    // latest.
    if (history.empty()) return std::nullopt;
    // The entry is moved out of the local vector rather than copied.
    return std::move(history.back());
  }
  // Removes the activation its handler took (not part of the core's seam: the loop calls it).
  bool TakeActivation(std::string_view app, std::uint64_t key) { return activations_.TakeActivation(app, key); }

 private:
  std::shared_ptr<Lnp::Storage::SqliteToastStore> store_;
  Lnp::Storage::DeliveryLedger ledger_;
  Lnp::Storage::ActivationQueue activations_;
};

}  // namespace Lnp::Agent
