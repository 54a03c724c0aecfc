#pragma once

// The toast store kept in an SQLite file, so that toasts outlive the process and every process of
// the user that opens the same file (the component in an app, the delivery agent) shares one
// schedule, history, setting and set of quotas. Every call that changes anything does so in one
// SQLite transaction that takes the write lock first (BEGIN IMMEDIATE), so writers serialise and
// a process that dies half-way leaves the file as it was before the call. Setting(app), Limits()
// only read; Scheduled, History, DeliverDue, TakeUnannounced and TakeUpdated first look in a read
// snapshot, which never waits for a writer, and answer from it when there is nothing to deliver
// or take; only otherwise do they take the write lock, and look again under it. So a process
// adding thousands of toasts, one call each, holds up no reader with nothing to deliver. A call
// that waits for a lock tries again every 100 µs and fails after BusyTimeoutMilliseconds.
// BeginOperation/EndOperation put the calls of one component operation into one transaction,
// taken with the write lock at once and committed with one sync of the file at its end; each
// call inside is a savepoint of its own. Within an operation the count of the waiting toasts of
// an application is kept as a running count, so adding needs no scan of the schedule.
// One connection per object, guarded by a mutex (held by the thread of an open operation); do
// not use an object in a child process after fork(), open a new one there.
//
// Delivery agent bookkeeping: every shown toast carries two marks that only this store keeps.
// "announced" is clear when a toast enters the history (delivered or shown straight away) and is
// set once the agent acknowledged it (Acknowledge, or TakeUnannounced at once); "updated" is set
// when UpdateShown replaces the data of an announced toast and cleared by TakeUpdated. Any process
// may deliver toasts by reading the store, so the agent learns what to show from these marks,
// never from DeliverDue's answer. A toast removed or cleared from the history before it was taken
// is never announced; one that the history quota pushes out before it was taken is kept out of
// sight (no listing, no lookup sees it) until the agent took it, so no delivered toast goes
// unannounced. The desktop's notification id of each announced toast is kept, so that a restarted
// agent replaces its notification in place, and a toast removed or cleared while shown leaves that
// id to be closed (TakeClosing).
//
// Activations (sqlite_activations.cpp): a click on a shown toast or one of its buttons, with the
// values of its inputs, as the delivery agent saw it, kept per application until taken.
//
// The tables of both are added, when missing, to a store made by an earlier version; they are
// tables only, so that version still reads and writes the file as before.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/failure_codes.h"
#include "toaststore/toast_store.h"

namespace Lnp::Storage {

class SqliteConnection;
class Transaction;

// Failure codes (the platform's HRESULTs) of PlatformError raised by the store.
// The file is not a toast store: not SQLite, or another program's SQLite database (ERROR_BAD_FORMAT).
inline constexpr std::int32_t StoreFormatCode = Platform::Failure::ERROR_BAD_FORMAT;
// The file is a toast store of a newer, unknown layout (ERROR_REVISION_MISMATCH).
inline constexpr std::int32_t StoreVersionCode = Platform::Failure::ERROR_REVISION_MISMATCH;
// The file is damaged (ERROR_FILE_CORRUPT).
inline constexpr std::int32_t StoreCorruptCode = Platform::Failure::ERROR_FILE_CORRUPT;
// Another process held the store longer than the busy timeout (ERROR_BUSY).
inline constexpr std::int32_t StoreBusyCode = Platform::Failure::ERROR_BUSY;
// The file or its folder may not be read or written (E_ACCESSDENIED).
inline constexpr std::int32_t StoreAccessDeniedCode = Platform::Failure::E_ACCESSDENIED;
// The disk is full (ERROR_DISK_FULL).
inline constexpr std::int32_t StoreDiskFullCode = Platform::Failure::ERROR_DISK_FULL;
// The file or its folder cannot be created or opened (ERROR_OPEN_FAILED).
inline constexpr std::int32_t StoreOpenFailedCode = Platform::Failure::ERROR_OPEN_FAILED;
// An existing store was asked for and the file is missing (ERROR_FILE_NOT_FOUND).
inline constexpr std::int32_t StoreNotFoundCode = Platform::Failure::ERROR_FILE_NOT_FOUND;
// Neither XDG_DATA_HOME nor HOME names a folder for the default file (ERROR_ENVVAR_NOT_FOUND).
inline constexpr std::int32_t StorePathUnsetCode = Platform::Failure::ERROR_ENVVAR_NOT_FOUND;
// Any other failure of SQLite (E_FAIL).
inline constexpr std::int32_t StoreFailureCode = Platform::Failure::E_FAIL;

// One activation of a shown toast: its body clicked, or a button pressed (with the inputs' values).
struct ActivationRecord {
  std::uint64_t key = 0;                      // assigned by the store, never reused within one store
  std::string app;                            // the application whose toast it was
  std::string tag;                            // the toast's tag
  std::string arguments;                      // the toast's options text (its launch text)
  std::string action;                         // the pressed button's action id; empty for the toast body
  std::map<std::string, std::string> inputs;  // input id -> text entered
  std::int64_t ticks = 0;                     // when, in 100-ns ticks since 1970-01-01T00:00:00Z

  friend bool operator==(const ActivationRecord&, const ActivationRecord&) = default;
};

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
    // Creates nothing: a missing file is PlatformError StoreNotFoundCode ("no toast store at
    // PATH"). A file or folder this process may not write is opened read-only: every read
    // answers as if the toasts due were delivered, and every write fails StoreAccessDeniedCode.
    // The whole file is checked for damage before the first write, not when opened: a read
    // fails StoreCorruptCode on the damaged pages it meets.
    ExistingOnly,
  };

  // Opens the store in file, always a file name (never read as an SQLite URI: ":memory:" and
  // "file:x?mode=memory" name files like any other). Throws PlatformError, leaving an existing
  // file unchanged: StoreFormatCode for a file that is not a toast store, StoreVersionCode for a
  // newer layout, StoreCorruptCode for a damaged store (ExistingOnly: see there), StoreOpenFailedCode or
  // StoreAccessDeniedCode when the file or its folder cannot be made or opened.
  explicit SqliteToastStore(std::filesystem::path file, OpenMode mode = OpenMode::CreateIfMissing);
  ~SqliteToastStore() override;
  SqliteToastStore(const SqliteToastStore&) = delete;
  SqliteToastStore& operator=(const SqliteToastStore&) = delete;

  // $XDG_DATA_HOME/localnotification/toasts.db, or $HOME/.local/share/localnotification/toasts.db
  // when XDG_DATA_HOME is unset, empty or relative; throws PlatformError StorePathUnsetCode when
  // HOME is unset, empty or relative too.
  static std::filesystem::path DefaultPath();

  // The file this store was opened on.
  const std::filesystem::path& Path() const noexcept { return path_; }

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

  // Takes the write lock of the file and holds it, and the object, for this thread until the
  // outermost EndOperation; throws PlatformError StoreBusyCode when another process holds it for
  // the busy timeout.
  void BeginOperation() override;
  void EndOperation(bool report) override;

  // Delivers the toasts due at now, then returns the application's shown toasts not yet announced,
  // oldest first, with their current data, and marks them announced (their data counts as taken
  // too), all in one transaction: each shown toast is returned by exactly one call, in whichever
  // process. Throws PlatformError as the other calls, marking nothing.
  std::vector<ToastRecord> TakeUnannounced(std::string_view app, Platform::Instant now);
  // Returns the application's announced toasts whose data UpdateShown replaced since they were last
  // taken, oldest first, and clears that mark, in one transaction. Throws PlatformError as the
  // other calls, clearing nothing.
  std::vector<ToastRecord> TakeUpdated(std::string_view app);

  // Delivers the toasts due at now, then returns the application's shown toasts not yet
  // acknowledged, oldest first, with their current data, including those the history quota
  // pushed out since; marks nothing, so a delivery agent that dies before Acknowledge is handed
  // them again. Throws PlatformError as the other calls.
  std::vector<PendingToast> PendingShown(std::string_view app, Platform::Instant now);
  // Marks the toast announced (its data taken too) and keeps desktopId (0: none) as the desktop's
  // notification for it; a toast already out of the history is forgotten. Commits without waiting
  // for the disk (see Sending): after a power cut the toast is shown once more. A key the application
  // has no pending toast under is no error (another agent acknowledged it). Throws PlatformError,
  // marking nothing.
  void Acknowledge(std::string_view app, std::uint64_t key, std::uint32_t desktopId);
  // The application's announced toasts whose data UpdateShown replaced since they were last shown,
  // oldest first, with their current data; marks nothing, so an agent that dies before
  // AcknowledgeUpdate is handed them again. Throws PlatformError as the other calls.
  std::vector<UpdatedToast> PendingUpdated(std::string_view app);
  // Marks update as shown (unless the data changed again since) and keeps desktopId (0: none) as
  // the toast's notification. Commits without waiting for the disk (see Sending). Throws
  // PlatformError, marking nothing.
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
  // notification that is no longer ours.
  void ForgetDesktopId(std::string_view app, std::optional<std::uint32_t> desktopId);
  // Returns and forgets the desktop ids of the application's toasts that were removed or cleared
  // from the history while shown, oldest first; each id is returned by exactly one call.
  std::vector<std::uint32_t> TakeClosing(std::string_view app);
  // Every application with a toast, a pending toast or an activation in the store, sorted.
  std::vector<std::string> Applications();

  // Keeps the activation for the application (record.app and record.key are ignored) and returns
  // the key it was given. Throws PlatformError, keeping nothing.
  std::uint64_t AddActivation(std::string_view app, ActivationRecord record);
  // The application's activations, oldest first.
  std::vector<ActivationRecord> Activations(std::string_view app);
  // Returns the application's activations, oldest first, and removes them in one transaction:
  // each activation is returned by exactly one call, in whichever process.
  std::vector<ActivationRecord> TakeActivations(std::string_view app);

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
  // A lock of mutex_, or none when this thread holds it for an open operation.
  std::unique_lock<std::mutex> Lock();
  // Runs look (SqliteConnection& -> std::optional<answer>; nothing when the answer needs a write)
  // in a read snapshot and returns what it returns. When another thread holds mutex_ (a call, an
  // open operation), look runs on a second connection (reader_) first, so a call that needs no
  // write never waits for that thread; otherwise, or when look asks for a write, on connection_
  // with lock holding mutex_ (left held for the caller's write).
  template <typename Look>
  std::invoke_result_t<Look, SqliteConnection&> SnapshotAside(std::unique_lock<std::mutex>& lock, Look look);
  // The application's waiting toasts not due at now. Within an operation the size of each
  // application's schedule is read once and then kept counted (scheduleCounts_).
  std::int64_t WaitingCount(std::string_view app, Platform::Instant now);

  std::filesystem::path path_;
  bool readOnly_ = false;       // opened read-only (OpenMode::ExistingOnly on a file it may not write)
  bool contentColumn_ = false;  // the file keeps ToastLimits::maxContentBytes
  std::mutex mutex_;
  std::unique_ptr<SqliteConnection> connection_;
  std::mutex readerMutex_;
  std::unique_ptr<SqliteConnection> reader_;  // opened on the first read another thread's call would hold up
  // The thread holding mutex_ for an open operation; no thread while none is open.
  std::atomic<std::thread::id> operationThread_{};
  int operationDepth_ = 0;  // nesting of open operations; guarded by mutex_
  std::unique_ptr<Transaction> operation_;
  std::uint64_t failuresBeforeOperation_ = 0;
  // Schedule sizes by application, kept only while an operation is open.
  std::map<std::string, std::int64_t, std::less<>> scheduleCounts_;
};

}  // namespace Lnp::Storage
