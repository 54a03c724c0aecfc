#pragma once

// A small wrapper of one SQLite connection for the toast store: the handle with its cached
// prepared statements, statement runs, transactions, waiting for other processes' locks and the
// mapping of SQLite's results to the store's PlatformError codes. Nothing here knows the store's
// tables. Not thread-safe: its owner guards it.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/unique_handle.h"

namespace Lnp::Storage {

using UniqueDatabase = Platform::UniqueHandle<sqlite3*, sqlite3_close>;
using UniqueStatement = Platform::UniqueHandle<sqlite3_stmt*, sqlite3_finalize>;

// The PlatformError code for an SQLite result code (busy, corrupt, full, read-only, ...).
std::int32_t StoreCodeOf(int result) noexcept;

// The message of StoreCorruptCode, whoever finds the damage (a call that meets a damaged page, the
// check of the whole file): names the store, what was found and what the user can do.
std::string DamagedMessage(std::string_view name, std::string_view finding);

class SqliteConnection {
 public:
  // ReadOnly never writes the file, but SQLite may make the write-ahead log and its index beside
  // it, or use those it finds; FileOnly reads the file alone (SQLite's immutable file), for a
  // file nobody writes meanwhile, whose log is absent or empty. Empty opens a database in memory
  // in place of the file, for a file that holds no store yet.
  enum class Access { ReadWrite, ReadOnly, FileOnly, Empty };

  // Opens the existing file; a call that finds the file locked by another connection retries for
  // busyTimeout. The name is always a file name, never an SQLite URI or ":memory:". Throws
  // PlatformError when SQLite cannot open it.
  SqliteConnection(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout,
                   Access access = Access::ReadWrite);
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  sqlite3* Handle() const noexcept { return db_.Get(); }
  // The file name as given to SQLite, for messages.
  const std::string& Name() const noexcept { return name_; }
  std::chrono::milliseconds BusyTimeout() const noexcept { return busyTimeout_; }

  // The statement for sql, a text with static storage (its address is the cache key); prepared on
  // first use, throws PlatformError when it does not prepare.
  sqlite3_stmt* Prepared(const char* sql);
  // Runs sql, which may hold several statements, without caching; throws PlatformError naming
  // doing on failure.
  void Execute(const char* sql, std::string_view doing);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t Changes() const noexcept { return sqlite3_changes64(db_.Get()); }
  // The row id the last INSERT gave.
  std::int64_t LastInsertKey() const noexcept { return sqlite3_last_insert_rowid(db_.Get()); }

  // Has check run at the start of the next write transaction begun on this connection (a
  // Transaction of Kind::Write, under the write lock, before anything is written) until one such
  // transaction commits: a check that throws, or whose transaction is rolled back, runs again at
  // the next.
  void CheckBeforeFirstWrite(std::function<void()> check) { writeCheck_ = std::move(check); }
  // Runs the check CheckBeforeFirstWrite left, if any, and returns whether there was one; throws
  // what it throws, keeping it.
  bool RunWriteCheck() {
    if (!writeCheck_) {
      return false;
    }
    writeCheck_();
    return true;
  }
  // Drops the check once the transaction that ran it committed.
  void WriteCheckCommitted() noexcept { writeCheck_ = nullptr; }
  // Whether a check is left to run.
  bool WriteCheckPending() const noexcept { return static_cast<bool>(writeCheck_); }
  // Throws PlatformError StoreCorruptCode when a call on this connection met damage: from then
  // on the connection writes nothing into the file, which SQLite could only make worse.
  void RefuseIfDamaged() const;

  // Marks the file as a toast store: from now on SQLite's finding that it is no database
  // (SQLITE_NOTADB) means the file was damaged, no longer that it is another program's file.
  void KnownStore() noexcept { knownStore_ = true; }

  // Throws the PlatformError for an SQLite result, naming the file and what was being done; a
  // damaged file (SQLITE_CORRUPT, or SQLITE_NOTADB once KnownStore) is StoreCorruptCode with
  // DamagedMessage, and the connection then refuses to write (RefuseIfDamaged).
  [[noreturn]] void Fail(int result, std::string_view doing) const;
  // How many times Fail was called: a change tells that SQLite failed in between.
  std::uint64_t Failures() const noexcept { return failures_; }

  // Whether the file keeps its text as UTF-8 (SQLite's default, and every file this store makes),
  // so that a text column's stored bytes are its text; asked of the file once, on first use.
  // Throws PlatformError when SQLite cannot answer.
  bool StoresUtf8();

 private:
  // SQLite's busy handler: pauses briefly and answers 1 (try again) until the wait reaches the
  // busy timeout, then 0 (the call fails busy).
  static int RetryWhileBusy(void* self, int tries) noexcept;

  std::string name_;
  std::chrono::milliseconds busyTimeout_;
  UniqueDatabase db_;
  // Declared after db_, so finalized before the connection closes.
  std::unordered_map<const char*, UniqueStatement> statements_;
  std::chrono::steady_clock::time_point busySince_;  // when the current wait for a lock began
  mutable std::uint64_t failures_ = 0;
  std::optional<bool> storesUtf8_;  // known once StoresUtf8 asked the file
  std::function<void()> writeCheck_;
  bool knownStore_ = false;
  mutable std::string damage_;  // what the first call that met damage found; empty while none did
};

// One run of a cached statement: values are bound in order, rows read by column; the statement is
// reset and its bindings cleared when the run ends, however it ends.
class Query {
 public:
  Query(SqliteConnection& connection, const char* sql)
      : connection_(connection), statement_(connection.Prepared(sql)) {}
  ~Query() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(std::int64_t value) { return Check(sqlite3_bind_int64(statement_, ++bound_, value)); }
  // Copied at once; an empty view with no data is bound as empty text, never as NULL.
  Query& Bind(std::string_view value) {
    return Check(sqlite3_bind_text64(statement_, ++bound_, value.data() ? value.data() : "", value.size(),
                                     SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  // Not copied: value must stay unchanged until the run ends.
  Query& BindStatic(std::string_view value) {
    return Check(sqlite3_bind_text64(statement_, ++bound_, value.data() ? value.data() : "", value.size(),
                                     SQLITE_STATIC, SQLITE_UTF8));
  }
  Query& BindNull() { return Check(sqlite3_bind_null(statement_, ++bound_)); }
  template <typename Value>
  Query& Bind(const std::optional<Value>& value) {
    return value ? Bind(*value) : BindNull();
  }

  // Steps to the next row: true when there is one, false when the statement is done; throws
  // PlatformError when SQLite fails.
  bool Next();
  // Runs a statement to its end, ignoring any rows.
  void Run() {
    while (Next()) {
    }
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  bool IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  // The column's text, valid until the next step; empty for NULL.
  std::string_view View(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                : std::string_view();
  }
  std::string Text(int column) const { return std::string(View(column)); }
  // As View, without the copy SQLite makes of a stored text to end it with a NUL: the stored bytes
  // themselves when the file keeps UTF-8. Throws as SqliteConnection::StoresUtf8.
  std::string_view StoredView(int column) const {
    if (!connection_.StoresUtf8()) return View(column);
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                 : std::string_view();
  }

 private:
  Query& Check(int result) {
    if (result != SQLITE_OK) {
      connection_.Fail(result, "cannot bind a value");
    }
    return *this;
  }

  SqliteConnection& connection_;
  sqlite3_stmt* statement_;
  int bound_ = 0;
};

// The first column of the first row of sql as a number; 0 when there is no row.
std::int64_t ReadNumber(SqliteConnection& connection, const char* sql);

// One transaction; rolled back unless committed, so a call that throws changes nothing. Begun
// while the connection is already in a transaction, it is part of that one: a write is then a
// savepoint, undone alone when not committed, and a read runs in the enclosing transaction.
class Transaction {
 public:
  enum class Kind { Read, Write };
  // Writers take the write lock at once: a reader that later wants to write could fail without
  // waiting when another process wrote in between. Throws PlatformError StoreBusyCode when the
  // lock stays taken for the busy timeout, and what the connection's write check throws (having
  // ended the transaction).
  Transaction(SqliteConnection& connection, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Throws PlatformError when the commit fails (the changes are then rolled back).
  void Commit();

 private:
  SqliteConnection& connection_;
  Kind kind_;
  bool nested_;
  bool checked_ = false;  // ran the connection's write check
  bool committed_ = false;
};

// Runs read in a read transaction and returns what it returns. In the write-ahead log a reader
// never waits for a writer: it sees the file as the last commit before its first read left it.
template <typename Read>
std::invoke_result_t<Read> OnSnapshot(SqliteConnection& connection, Read read) {
  Transaction reading(connection, Transaction::Kind::Read);
  auto result = read();
  reading.Commit();
  return result;
}

// Switches the file to the write-ahead log, which lets readers go on while another process
// writes. The switch needs the file to itself for a moment and SQLite does not wait for that
// (a process that opened the new file at the same time may be reading it), so this retries until
// the busy timeout; throws PlatformError StoreBusyCode after it.
void UseWriteAheadLog(SqliteConnection& connection);

}  // namespace Lnp::Storage
