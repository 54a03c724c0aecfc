#pragma once

// What the sqlite_*.cpp files of the toast store share, and nothing outside them uses: the
// session (the open file, its connection, lock and open operation), the codec of a toast's row,
// the entry points of the file's making and layout, and the schedule's delivery, which the
// delivery ledger runs before it answers.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/unique_handle.h"
#include "toaststore/sqlite_connection.h"
#include "toaststore/sqlite_toast_store.h"
#include "toaststore/toast_store.h"

namespace Lnp::Storage {

// The file (sqlite_file.cpp).

// How a store file was reached: how SQLite is to open it, and which file it was.
struct ReachedFile {
  SqliteConnection::Access access = SqliteConnection::Access::ReadWrite;
  // The file's device and inode, which tell whether the path still names it.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // A descriptor holding a shared lock on a file read without the right to make its log files.
  Platform::UniqueDescriptor guard;
};

// Makes the file and its missing folders, for the owner only, and opens it to write
// (CreateIfMissing), or checks that the file is there and opens it to read only (ExistingOnly):
// the log files SQLite makes beside it are made only by the file's owner, others read them as
// found or the file alone. Throws PlatformError: StoreNotFoundCode for a missing file
// (ExistingOnly), StoreAccessDeniedCode (also for a log that cannot be read without its index),
// StoreBusyCode, StoreDiskFullCode or StoreOpenFailedCode as the system's error says.
ReachedFile ReachFile(const std::filesystem::path& file, SqliteToastStore::OpenMode mode,
                      std::chrono::milliseconds busyTimeout);

// The layout (sqlite_schema.cpp).

// Makes the tables in a new file, or checks that an existing one is a toast store this code can
// read, and brings a writable one up to the current layout (the content limit, the ledger's and
// the activations' tables). A writable store has EnterWriters run in its first write transaction,
// which sets writerKey (the session keeps it to LeaveWriters when it closes); one not in the
// write-ahead log (a copy, a restore) is checked whole first. Returns whether the limits have the
// max_content column (a store opened read-only may lack it). Throws PlatformError before anything
// was written to a file that is not a toast store: StoreFormatCode, StoreVersionCode,
// StoreCorruptCode, StoreNotFoundCode (a new file opened read-only), or what SQLite fails with.
bool PrepareLayout(SqliteConnection& connection, const std::filesystem::path& file, bool readOnly,
                   std::optional<std::int64_t>& writerKey);

// The check of the file and the writers' marks (sqlite_writers.cpp).

// What SQLite finds wrong in the file, reading every page (PRAGMA quick_check), and every index
// entry too when everyIndex (PRAGMA integrity_check); empty when nothing. Throws PlatformError
// (StoreCorruptCode with DamagedMessage) when the damage stops the check itself.
std::vector<std::string> CheckFile(SqliteConnection& connection, bool everyIndex);
// CheckFile without every index; throws PlatformError StoreCorruptCode naming the first finding.
void CheckIntact(SqliteConnection& connection);
// Run in the session's first write transaction, before it writes: when a writer's mark is left by
// a process that no longer runs, or the store keeps no marks yet (made by an earlier version), the
// whole file is checked (CheckIntact, which throws) and those marks are removed; then this
// process's mark is added. Returns the mark's key.
std::int64_t EnterWriters(SqliteConnection& connection);
// Removes this process's mark of key in a transaction of its own, with no sync of its own; a
// failure leaves it, which costs the next writer one check of the whole file (a connection that
// met damage fails here, and its marks stay in the file when the process exits).
void LeaveWriters(SqliteConnection& connection, std::int64_t key) noexcept;

// The series (sqlite_series.cpp).

// Adds the series table and its trigger to a writable store that lacks them.
void PrepareSeries(SqliteConnection& connection);
// The key of the toast that already stands for record's occurrence when its id is a series
// (series_book.h); nothing otherwise. The caller holds a write transaction.
std::optional<std::uint64_t> StandingSeriesToast(SqliteConnection& connection, std::string_view app,
                                                 const ToastRecord& record);
// Ends the series of the tag, when it is one.
void EndSeries(SqliteConnection& connection, std::string_view app, std::string_view tag);

// The session (sqlite_session.cpp).

// Counted schedule sizes by application, kept only while an operation is open.
using ScheduleCounts = std::map<std::string, std::int64_t, std::less<>>;

// The open file shared by a store and the ledger and activation queue made over it: one
// connection guarded by a mutex (held by the thread of an open operation), a second connection
// for reads another thread's call would hold up, and the open operation.
class SqliteSession {
 public:
  // Opens the store in file as SqliteToastStore(file, mode) says; throws what it says.
  SqliteSession(std::filesystem::path file, SqliteToastStore::OpenMode mode);
  ~SqliteSession();
  SqliteSession(const SqliteSession&) = delete;
  SqliteSession& operator=(const SqliteSession&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }
  // Opened to read only (OpenMode::ExistingOnly): nothing is ever written.
  bool ReadOnly() const noexcept { return readOnly_; }
  // The file keeps ToastLimits::maxContentBytes.
  bool ContentColumn() const noexcept { return contentColumn_; }
  // The connection; use it only while holding Lock() or SnapshotAside's lock.
  SqliteConnection& Connection() noexcept { return *connection_; }
  // The schedule sizes counted within the open operation; empty while none is open.
  ScheduleCounts& Counts() noexcept { return scheduleCounts_; }

  // Whether this thread holds the session for an open operation.
  bool InOperation() const noexcept {
    // Only this thread ever stores its own id, so a relaxed read that finds it is exact.
    return operationThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  // A lock of the session's mutex, or none when this thread holds it for an open operation; the
  // file is followed first (Follow), and what that throws is thrown with the mutex free again.
  std::unique_lock<std::mutex> Lock();
  // Runs look (SqliteConnection& -> std::optional<answer>; nothing when the answer needs a write)
  // in a read snapshot and returns what it returns. When another thread holds the mutex (a call,
  // an open operation), look runs on a second connection first, so a call that needs no write
  // never waits for that thread; otherwise, or when look asks for a write, on Connection() with
  // lock holding the mutex (left held for the caller's write).
  template <typename Look>
  std::invoke_result_t<Look, SqliteConnection&> SnapshotAside(std::unique_lock<std::mutex>& lock, Look look);

  // Takes the write lock of the file and holds it, and the session, for this thread until the
  // outermost EndOperation, having followed the file (Follow); throws PlatformError StoreBusyCode
  // when another process holds it for the busy timeout, or what Follow throws.
  void BeginOperation();
  // Ends an operation of this thread; the outermost commits unless SQLite failed within it. A
  // failing commit throws PlatformError when report, and is dropped otherwise (another error is
  // on its way).
  void EndOperation(bool report);

 private:
  // The second connection, opened on first use; the caller holds readerMutex_.
  SqliteConnection& Reader();
  // An empty store in memory that refuses writes, read in place of an empty file; throws
  // PlatformError when SQLite fails.
  std::unique_ptr<SqliteConnection> OpenEmpty() const;
  // Closes the file open, if any, and opens the one at the path; throws what SqliteToastStore's
  // constructor throws, leaving none open (the next call tries again).
  void Open();
  // Whether the path still names the file open: its device and inode, one stat of the path.
  bool Unmoved() const noexcept;
  // Keeps the session on the file its path names, at the start of each call and operation (the
  // caller holds mutex_, no operation open): a file put in place of the one open (a copy moved
  // over it, a store made anew) is opened instead; a path that names nothing throws
  // PlatformError StoreNotFoundCode ("the toast store PATH was deleted"), so nothing is written
  // into a file nobody can reach any more, until the path names a file again.
  void Follow();

  std::filesystem::path path_;
  std::filesystem::path absolutePath_;  // what the path named when opened, whatever the working folder becomes
  SqliteToastStore::OpenMode mode_;
  // The open file's device and inode (0 while none is open); read without the mutex by Unmoved.
  std::atomic<std::uint64_t> device_{0};
  std::atomic<std::uint64_t> inode_{0};
  Platform::UniqueDescriptor guard_;
  bool readOnly_ = false;
  bool contentColumn_ = false;
  std::optional<std::int64_t> writerKey_;  // this process's writer mark, once it wrote
  std::mutex mutex_;
  std::unique_ptr<SqliteConnection> connection_;
  std::mutex readerMutex_;
  std::unique_ptr<SqliteConnection> reader_;
  SqliteConnection::Access access_ = SqliteConnection::Access::ReadWrite;  // of both connections
  // The thread holding mutex_ for an open operation; no thread while none is open.
  std::atomic<std::thread::id> operationThread_{};
  int operationDepth_ = 0;  // nesting of open operations; guarded by mutex_
  std::unique_ptr<Transaction> operation_;
  std::uint64_t failuresBeforeOperation_ = 0;
  ScheduleCounts scheduleCounts_;
};

template <typename Look>
std::invoke_result_t<Look, SqliteConnection&> SqliteSession::SnapshotAside(std::unique_lock<std::mutex>& lock,
                                                                           Look look) {
  if (!InOperation()) {
    lock = std::unique_lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
      // A file moved meanwhile is followed under the mutex.
      if (Unmoved()) {
        std::lock_guard reading(readerMutex_);
        SqliteConnection& reader = Reader();
        auto answer = OnSnapshot(reader, [&] { return look(reader); });
        if (answer) {
          return answer;
        }
      }
      lock.lock();
    }
    try {
      Follow();
    } catch (...) {
      lock = {};
      throw;
    }
  }
  // Within this thread's operation the snapshot is the operation's own transaction.
  return OnSnapshot(*connection_, [&] { return look(*connection_); });
}

// A write transaction (a savepoint within an operation) that, when not committed, also forgets
// the counted schedule sizes, which may count changes it undid.
class WriteCall {
 public:
  explicit WriteCall(SqliteSession& session)
      : transaction_(session.Connection(), Transaction::Kind::Write), counts_(session.Counts()) {}
  ~WriteCall() {
    if (!committed_) {
      counts_.clear();
    }
  }
  WriteCall(const WriteCall&) = delete;
  WriteCall& operator=(const WriteCall&) = delete;

  void Commit() {
    transaction_.Commit();
    committed_ = true;
  }

 private:
  Transaction transaction_;
  ScheduleCounts& counts_;
  bool committed_ = false;
};

// The rows (sqlite_rows.cpp).

inline std::int64_t TicksOf(Platform::Instant instant) { return instant.time_since_epoch().count(); }

// A key as SQLite keeps it (a row id); nothing for a key past their range, which was never given.
inline std::optional<std::int64_t> StoredKey(std::uint64_t key) {
  if (key > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(key);
}

// One column of a toast's record in the toasts table (and in missed_toasts, which has the same
// ones): its name, how a row's value goes into the record, and how the record's value is bound.
struct RecordColumn {
  std::string_view name;
  void (*read)(const Query& query, int column, ToastRecord& record);
  // Binds the record's value as the statement's next value; nothing for the key, which SQLite gives.
  void (*bind)(Query& query, const ToastRecord& record);
};

// The columns of a toast's record, in the order every statement that reads or writes records
// lists them (RecordColumnsSql) and the codec reads and binds them.
inline constexpr std::array<RecordColumn, 7> RecordColumns{{
    {"toast_key",
     [](const Query& query, int column, ToastRecord& record) {
       record.key = static_cast<std::uint64_t>(query.Int(column));
     },
     nullptr},
    {"content",
     [](const Query& query, int column, ToastRecord& record) {
       record.content = std::string(query.StoredView(column));
     },
     // The record outlives the run: spares SQLite a copy of the largest value.
     [](Query& query, const ToastRecord& record) { query.BindStatic(record.content); }},
    {"due", [](const Query& query, int column, ToastRecord& record) { record.deliveryTicks = query.Int(column); },
     [](Query& query, const ToastRecord& record) { query.Bind(record.deliveryTicks); }},
    {"tag", [](const Query& query, int column, ToastRecord& record) { record.tag = query.StoredView(column); },
     [](Query& query, const ToastRecord& record) { query.Bind(record.tag); }},
    {"grp", [](const Query& query, int column, ToastRecord& record) { record.group = query.StoredView(column); },
     [](Query& query, const ToastRecord& record) { query.Bind(record.group); }},
    {"own_id", [](const Query& query, int column, ToastRecord& record) { record.id = query.StoredView(column); },
     [](Query& query, const ToastRecord& record) { query.Bind(record.id); }},
    // NULL while no data was ever bound; the values are rows of their own.
    {"data_sequence",
     [](const Query& query, int column, ToastRecord& record) {
       if (!query.IsNull(column)) {
         record.data = NotificationDataRecord{static_cast<std::uint32_t>(query.Int(column)), {}};
       }
     },
     [](Query& query, const ToastRecord& record) {
       query.Bind(record.data ? std::optional<std::int64_t>(record.data->sequenceNumber) : std::nullopt);
     }},
}};

// The position of the named record column in RecordColumns; does not compile for another name.
consteval int RecordColumnAt(std::string_view name) {
  for (std::size_t column = 0; column < RecordColumns.size(); ++column) {
    if (RecordColumns[column].name == name) return static_cast<int>(column);
  }
  throw "not a record column";
}

// The record columns as a statement lists them, each after prefix ("t." for a table named t);
// without the key when withKey is false.
constexpr std::string RecordColumnsSql(std::string_view prefix = {}, bool withKey = true) {
  std::string text;
  for (const RecordColumn& column : RecordColumns) {
    if (!withKey && column.name == "toast_key") continue;
    if (!text.empty()) text += ", ";
    text += prefix;
    text += column.name;
  }
  return text;
}

// The rows of the toasts of table records (t), each joined with its values in table values (v),
// one row per value (or one with NULL name and value when it has none), then rest (WHERE ...
// ORDER BY ...), which must keep the rows of one toast together: ReadRecords reads them.
constexpr std::string SelectRecordsSql(std::string_view records, std::string_view values, std::string_view rest) {
  return "SELECT " + RecordColumnsSql("t.") + ", v.name, v.value FROM " + std::string(records) + " AS t LEFT JOIN " +
         std::string(values) + " AS v ON v.toast_key = t.toast_key " + std::string(rest);
}

// An SQL text made at compile time, with static storage when held in a constexpr variable, as the
// statement cache needs (it keys statements by address).
template <std::size_t Size>
struct StatementText {
  std::array<char, Size + 1> text{};
  constexpr operator const char*() const noexcept { return text.data(); }
};

// The text build() returns, made at compile time; build is a lambda without captures.
template <typename Build>
constexpr auto MakeStatement(Build build) {
  constexpr std::size_t size = Build{}().size();
  StatementText<size> statement;
  const std::string built = build();
  std::copy(built.begin(), built.end(), statement.text.begin());
  return statement;
}

// Appends the toast of the current row of a statement over the record columns, without its values.
ToastRecord& AddRecord(std::vector<ToastRecord>& records, const Query& query);
// Adds a value (name, value in the given columns of the current row) to record's data, made when
// the record had none.
void AddValue(ToastRecord& record, const Query& query, int nameColumn);
// The toasts of a statement of SelectRecordsSql, whose rows of one toast come together.
std::vector<ToastRecord> ReadRecords(Query& query);
// ReadRecords of sql with app bound.
std::vector<ToastRecord> Select(SqliteConnection& connection, const char* sql, std::string_view app);
// Adds the record as a new toast of app, waiting when place is nothing; returns its key.
std::uint64_t Insert(SqliteConnection& connection, std::string_view app, const ToastRecord& record,
                     std::optional<std::int64_t> place);
// Sets the values one by one over those stored for the toast.
void SetValues(SqliteConnection& connection, std::int64_t key, const std::map<std::string, std::string>& values);
// Whether sql (SELECT EXISTS (...) with app bound) finds a row.
bool AnyOf(SqliteConnection& connection, const char* sql, std::string_view app);

// Quotas are unsigned and may be as large as SIZE_MAX ("no limit"); stored as the same 64 bits.
static_assert(sizeof(std::size_t) <= sizeof(std::uint64_t));
inline std::int64_t StoredCount(std::size_t count) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(count));
}
inline std::size_t CountOf(std::int64_t stored) { return static_cast<std::size_t>(static_cast<std::uint64_t>(stored)); }

// The quotas; contentColumn tells whether the file has the max_content column.
ToastLimits ReadLimits(SqliteConnection& connection, bool contentColumn);
// The history quota alone.
std::size_t ReadMaxHistory(SqliteConnection& connection);
// Writes the quotas in a transaction of its own (a savepoint in an open one). Throws PlatformError
// StoreAccessDeniedCode when the file has no max_content column (opened read-only), having
// written nothing.
void WriteLimits(SqliteConnection& connection, const ToastLimits& limits, bool contentColumn);

// The schedule's delivery (sqlite_toast_store.cpp), which the ledger runs before it answers.

// Whether the application has a waiting toast due at now.
bool AnyDue(SqliteConnection& connection, std::string_view app, Platform::Instant now);
// Moves the toasts due at now to the end of the history, delivery-time order then key order
// (the order added), and returns them; the caller holds a write transaction.
std::vector<ToastRecord> DeliverLocked(SqliteSession& session, std::string_view app, Platform::Instant now);

// Delivers the toasts due at now, then returns what read returns, in one write transaction on the
// session's connection (held by the caller); the caller found due toasts in a snapshot (they are
// looked for again here: another process may have delivered them since).
template <typename Read>
std::invoke_result_t<Read> DeliverThenRead(SqliteSession& session, std::string_view app, Platform::Instant now,
                                           Read read) {
  WriteCall writing(session);
  DeliverLocked(session, app, now);
  auto result = read();
  writing.Commit();
  return result;
}

}  // namespace Lnp::Storage
