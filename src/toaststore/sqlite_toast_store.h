#pragma once

// The toast store kept in an SQLite file, so that toasts outlive the process and every process of
// the user that opens the same file (the component in an app, the delivery agent) shares one
// schedule, history, setting and set of quotas. Every call that changes anything does so in one
// SQLite transaction that takes the write lock first (BEGIN IMMEDIATE), so writers serialise and
// a process that dies half-way leaves the file as it was before the call. Setting(app), Limits()
// only read; Scheduled, History and DeliverDue (and the delivery ledger's PendingShown) first look
// in a read snapshot, which never waits for a writer, and answer from it when there is nothing to
// deliver; only otherwise do they take the write lock, and look again under it. So a process
// adding thousands of toasts, one call each, holds up no reader with nothing to deliver. A call
// that waits for a lock tries again every 100 µs and fails after BusyTimeoutMilliseconds.
// BeginOperation/EndOperation put the calls of one component operation into one transaction,
// taken with the write lock at once and committed with one sync of the file at its end; each
// call inside is a savepoint of its own. Within an operation the count of the waiting toasts of
// an application is kept as a running count, so adding needs no scan of the schedule.
// One connection per store (shared with the ledger and queue made over it), guarded by a mutex
// (held by the thread of an open operation); do not use a store in a child process after fork(),
// open a new one there.
// A store stays on the file its path names: each call and operation first compares the path's
// device and inode with the open file's (one stat). Another file put at the path (a copy moved
// over it, a store deleted and made anew) is opened in its place, as the constructor opens one;
// while the path names nothing, every call fails StoreNotFoundCode ("the toast store PATH was
// deleted"), so nothing goes into a file nobody can reach any more.
//
// The delivery agent's ledger (DeliveryLedger, delivery_ledger.h) and the activations
// (ActivationQueue, activation_queue.h) are kept in the same file; made over a store, they share
// its connection, its mutex and its open operation. Their tables are added, when missing, to a
// store made by an earlier version; they are tables only, so that version still reads and writes
// the file as before.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toaststore/store_failure_codes.h"
#include "toaststore/toast_store.h"

namespace Lnp::Storage {

class SqliteConnection;
// The open file, its connection, lock and open operation, shared by a store and the ledger and
// activation queue made over it (sqlite_private.h).
class SqliteSession;

class SqliteToastStore final : public ToastStore {
 public:
  // PRAGMA application_id of every toast store file ("LNPT"): files without it are not touched.
  static constexpr std::int32_t FileApplicationId = 0x4C4E5054;
  // PRAGMA user_version of the layout this code reads and writes; a file with a greater one is refused.
  static constexpr std::int32_t SchemaVersion = 1;
  // How long a call waits for another process's transaction before failing with StoreBusyCode.
  static constexpr int BusyTimeoutMilliseconds = 5000;

  enum class OpenMode {
    // Creates the missing folders (mode 0700) and the file (mode 0600) and, in a new empty file,
    // the tables with the platform's quotas.
    CreateIfMissing,
    // Reads only, for commands that only read: creates nothing (a missing file is PlatformError
    // StoreNotFoundCode, "no toast store at PATH"; an empty one, a store being made, reads as an
    // empty store) and writes nothing. Every read
    // answers as if the toasts due were delivered; every write fails StoreAccessDeniedCode. The
    // write-ahead log files beside the file are made only when this process owns the file (or
    // is root) and may write the folder; otherwise they are read as found, or the file alone
    // while they are absent (an empty log), holding a shared lock that keeps the owner's last
    // connection from folding the log in meanwhile. A read fails StoreCorruptCode on the
    // damaged pages it meets.
    ExistingOnly,
  };

  // Opens the store in file, always a file name (never read as an SQLite URI: ":memory:" and
  // "file:x?mode=memory" name files like any other). Throws PlatformError, leaving an existing
  // file unchanged: StoreFormatCode for a file that is not a toast store, StoreVersionCode for a
  // newer layout, StoreCorruptCode for a damaged first page, StoreOpenFailedCode or
  // StoreAccessDeniedCode when the file or its folder cannot be made or opened. The file is not
  // read whole, in either mode: a call fails StoreCorruptCode on a damaged page it meets, having
  // changed nothing, and the first write after a writer died with the store open checks the whole
  // file first (PRAGMA quick_check), failing StoreCorruptCode when it is damaged.
  explicit SqliteToastStore(std::filesystem::path file, OpenMode mode = OpenMode::CreateIfMissing);
  ~SqliteToastStore() override;
  SqliteToastStore(const SqliteToastStore&) = delete;
  SqliteToastStore& operator=(const SqliteToastStore&) = delete;

  // $XDG_DATA_HOME/localnotification/toasts.db, or $HOME/.local/share/localnotification/toasts.db
  // when XDG_DATA_HOME is unset, empty or relative; throws PlatformError StorePathUnsetCode when
  // HOME is unset, empty or relative too.
  static std::filesystem::path DefaultPath();

  // The file this store was opened on.
  const std::filesystem::path& Path() const noexcept;

  // The session this store works on, for a DeliveryLedger or ActivationQueue that shares it.
  const std::shared_ptr<SqliteSession>& Session() const noexcept { return session_; }

  // The calls of ToastStore, each making its changes in one transaction; any SQLite failure is
  // thrown as PlatformError (StoreBusyCode, StoreDiskFullCode, StoreCorruptCode, ...) after the
  // call's changes are undone.
  std::vector<ToastRecord> Scheduled(std::string_view app, Platform::Instant now) override;
  // Lists the waiting keys (delivering first, as Scheduled), then reads the toasts in batches by
  // key, each batch in a snapshot of its own, so that a walk holds a batch of contents at a time;
  // visit runs outside every lock and transaction. A store opened read-only walks Scheduled's list.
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

  // Takes the write lock of the file and holds it, and the session (with every ledger and queue
  // over it), for this thread until the outermost EndOperation; throws PlatformError StoreBusyCode
  // when another process holds it for the busy timeout.
  void BeginOperation() override;
  void EndOperation(bool report) override;

  // Every application with a toast, a pending toast, a desktop notification to close or an
  // activation in the store, sorted. Throws PlatformError as the other calls.
  std::vector<std::string> Applications();

  // What SQLite finds wrong in the whole file (PRAGMA integrity_check: every page and every
  // index entry, up to 100 findings), damage that stops the check being one; empty when nothing.
  // Reads the whole file. Throws PlatformError for other failures, as the other calls.
  std::vector<std::string> CheckIntegrity();

  // --- Earliest delivery time (sqlite_next_due.cpp) ---
  // The earliest delivery time among the waiting toasts of the application, or of every
  // application when app is nothing; nothing when none waits. One query over the schedule's index
  // that probes it once per application with waiting toasts, however many toasts wait, so a
  // delivery agent learns when to wake without a poll per application. Delivers nothing: a toast
  // already due but not yet delivered answers with its (past) time. Throws PlatformError as the
  // other calls.
  std::optional<Platform::Instant> NextDue(std::optional<std::string_view> app);

 private:
  using ListAsDelivered = std::vector<ToastRecord> (*)(SqliteConnection&, std::string_view, Platform::Instant);
  // The toasts sql selects for app once the toasts due at now are delivered; asDelivered gives
  // them without writing, for a store opened read-only.
  std::vector<ToastRecord> ListAfterDelivery(std::string_view app, Platform::Instant now, const char* sql,
                                             ListAsDelivered asDelivered);
  // The application's waiting toasts not due at now. Within an operation the size of each
  // application's schedule is read once and then kept counted (SqliteSession::Counts).
  std::int64_t WaitingCount(std::string_view app, Platform::Instant now);

  std::shared_ptr<SqliteSession> session_;
};

}  // namespace Lnp::Storage
