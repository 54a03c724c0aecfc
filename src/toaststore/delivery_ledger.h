#pragma once

// The delivery agent's ledger in the SQLite toast store: which shown toasts the agent has yet to
// show, which changed since it showed them, and which desktop notification shows each.
//
// Every shown toast carries two marks that only the SQLite store keeps. "announced" is clear when
// a toast enters the history (delivered or shown straight away) and is set once the agent
// acknowledged it (Acknowledge); "updated" counts the times UpdateShown replaced the data of an
// announced toast since the agent last showed it (AcknowledgeUpdate). Any process may deliver
// toasts by reading the store, so the agent learns what to show from these marks, never from
// DeliverDue's answer. A toast removed or cleared from the history before it was acknowledged is
// never announced; one that the history quota pushes out before that is kept out of sight (no
// listing, no lookup sees it) until the agent acknowledged it, so no delivered toast goes
// unannounced. The desktop's notification id of each announced toast is kept, so that a
// restarted agent replaces its notification in place, and a toast removed or cleared while shown
// leaves that id to be closed (TakeClosing). The id of one the history quota let go is kept too,
// until the desktop closed the notification: clearing the history or removing the toast by tag
// closes it as well.
//
// Made over a SqliteToastStore, the ledger shares its connection, its mutex and its open
// operation; made on a file, it opens a session of its own as SqliteToastStore(file) does.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "toaststore/store_failure_codes.h"
#include "toaststore/toast_store.h"

namespace Lnp::Storage {

class SqliteSession;
class SqliteToastStore;

// A shown toast the delivery agent has yet to show (or, after a crash, show again).
struct PendingToast {
  ToastRecord toast;
  // True when the history quota already pushed the toast out: it is shown once and then forgotten.
  bool outOfHistory = false;
  // True when an agent began to send it to the desktop (Sending) and did not live to acknowledge
  // it: a notification for it may be on the desktop, of an id no one learned.
  bool maybeOnDesktop = false;
};

// A shown toast whose data changed since the delivery agent last showed it.
struct UpdatedToast {
  ToastRecord toast;
  // Which change it is, for AcknowledgeUpdate: a later change is shown after this one.
  std::int64_t update = 0;
  // The desktop's notification kept for the toast; 0 when none is kept.
  std::uint32_t desktopId = 0;
};

class DeliveryLedger {
 public:
  // The ledger of the file store works on, over store's session.
  explicit DeliveryLedger(const SqliteToastStore& store);
  // The ledger of file, on a session of its own; throws PlatformError as SqliteToastStore(file).
  explicit DeliveryLedger(const std::filesystem::path& file);
  ~DeliveryLedger();
  DeliveryLedger(const DeliveryLedger&) = delete;
  DeliveryLedger& operator=(const DeliveryLedger&) = delete;

  // Every call throws PlatformError (StoreBusyCode, StoreDiskFullCode, StoreCorruptCode, ...) when
  // SQLite fails, having changed nothing.

  // Delivers the toasts due at now, then returns the application's shown toasts not yet
  // acknowledged, oldest first, with their current data, including those the history quota
  // pushed out since; marks nothing, so a delivery agent that dies before Acknowledge is handed
  // them again.
  std::vector<PendingToast> PendingShown(std::string_view app, Platform::Instant now);
  // Marks the toast announced (its data taken too) and keeps desktopId (0: none) as the desktop's
  // notification for it; a toast already out of the history is forgotten, but for that id. Commits without waiting
  // for the disk (see Sending): after a power cut the toast is shown once more. A key the application
  // has no pending toast under is no error (another agent acknowledged it).
  void Acknowledge(std::string_view app, std::uint64_t key, std::uint32_t desktopId);
  // The application's announced toasts whose data UpdateShown replaced since they were last shown,
  // oldest first, with their current data; marks nothing, so an agent that dies before
  // AcknowledgeUpdate is handed them again.
  std::vector<UpdatedToast> PendingUpdated(std::string_view app);
  // Marks update as shown (unless the data changed again since) and keeps desktopId (0: none) as
  // the toast's notification. Commits without waiting for the disk (see Sending).
  void AcknowledgeUpdate(std::string_view app, std::uint64_t key, std::int64_t update, std::uint32_t desktopId);
  // Notes that the toast is being sent to the desktop, until Acknowledge; a pending toast noted so
  // comes back with maybeOnDesktop. Like Acknowledge, commits without waiting for the disk: the
  // mark outlives the process, not a power cut (which the desktop does not outlive either).
  void Sending(std::string_view app, std::uint64_t key);
  // The desktop's notification id kept for the application's shown toast; 0 when none is kept.
  std::uint32_t DesktopId(std::string_view app, std::uint64_t key);
  // The application's shown toast whose desktop notification is desktopId, with its current data;
  // nothing when no shown toast has it.
  std::optional<ToastRecord> ShownWithDesktopId(std::string_view app, std::uint32_t desktopId);
  // Forgets the desktop id (the desktop closed that notification, or every one when desktopId is
  // nothing: the notification service went away), so that no later close or replace reaches a
  // notification that is no longer ours. Writes nothing for an id the application has not kept.
  void ForgetDesktopId(std::string_view app, std::optional<std::uint32_t> desktopId);
  // Returns and forgets the desktop ids of the application's toasts that were removed or cleared
  // from the history while shown, oldest first; each id is returned by exactly one call.
  std::vector<std::uint32_t> TakeClosing(std::string_view app);

 private:
  std::shared_ptr<SqliteSession> session_;
};

}  // namespace Lnp::Storage
