#include "toaststore/sqlite_connection.h"

#include <algorithm>
#include <thread>

#include "platform/error.h"
#include "platform/text/file_uri.h"
#include "toaststore/store_failure_codes.h"

namespace Lnp::Storage {

namespace {

constexpr const char* BeginReadSql = "BEGIN";
constexpr const char* BeginWriteSql = "BEGIN IMMEDIATE";
constexpr const char* CommitSql = "COMMIT";
constexpr const char* SavepointSql = "SAVEPOINT nested";
constexpr const char* ReleaseSql = "RELEASE nested";
constexpr const char* WriteAheadLogSql = "PRAGMA journal_mode = WAL";

bool IsBusy(int result) { return (result & 0xFF) == SQLITE_BUSY || (result & 0xFF) == SQLITE_LOCKED; }

}  // namespace

std::int32_t StoreCodeOf(int result) noexcept {
  switch (result & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreBusyCode;
    case SQLITE_NOTADB: return StoreFormatCode;
    case SQLITE_CORRUPT: return StoreCorruptCode;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: return StoreAccessDeniedCode;
    case SQLITE_FULL: return StoreDiskFullCode;
    case SQLITE_CANTOPEN: return StoreOpenFailedCode;
    default: return StoreFailureCode;
  }
}

SqliteConnection::SqliteConnection(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout,
                                   Access access)
    : name_(file.string()), busyTimeout_(busyTimeout) {
  // This SQLite reads names that begin with "file:" as URIs whatever the flags say, and takes
  // ":memory:" for a database in memory; a relative name starting with "./" is neither.
  std::string fileName = file.is_absolute() ? name_ : "./" + name_;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (access == Access::ReadOnly) {
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
  } else if (access == Access::Empty) {
    fileName = ":memory:";
  } else if (access == Access::FileOnly) {
    // Without the write-ahead log and its shared index SQLite reads the file only when told it
    // is immutable, a URI parameter.
    fileName = "file:" + Platform::Text::FileUriPath(std::filesystem::absolute(file).string()) + "?immutable=1";
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  }
  const int result = sqlite3_open_v2(fileName.c_str(), db_.Put(), flags, nullptr);
  if (result != SQLITE_OK) {
    const std::string message = db_ ? sqlite3_errmsg(db_.Get()) : sqlite3_errstr(result);
    throw Platform::PlatformError(result == SQLITE_NOMEM ? StoreFailureCode : StoreOpenFailedCode,
                                  "cannot open the toast store " + name_ + ": " + message);
  }
  sqlite3_extended_result_codes(db_.Get(), 1);
  sqlite3_busy_handler(db_.Get(), &SqliteConnection::RetryWhileBusy, this);
  // Until the file is known to be a toast store, closing must not write into it (a checkpoint
  // of another program's write-ahead log would).
  sqlite3_db_config(db_.Get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // Each page read is checked cell by cell as it is loaded, so that a damaged page fails the call
  // that meets it instead of being read as toasts (a cost too small to measure on a listing).
  Execute("PRAGMA cell_size_check = ON", "cannot turn on the page checks");
}

sqlite3_stmt* SqliteConnection::Prepared(const char* sql) {
  const auto found = statements_.find(sql);
  if (found != statements_.end()) {
    return found->second.Get();
  }
  UniqueStatement statement;
  const int result = sqlite3_prepare_v3(db_.Get(), sql, -1, SQLITE_PREPARE_PERSISTENT, statement.Put(), nullptr);
  if (result != SQLITE_OK) {
    Fail(result, "cannot prepare a statement");
  }
  return statements_.emplace(sql, std::move(statement)).first->second.Get();
}

void SqliteConnection::Execute(const char* sql, std::string_view doing) {
  const int result = sqlite3_exec(db_.Get(), sql, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) {
    Fail(result, doing);
  }
}

std::string DamagedMessage(std::string_view name, std::string_view finding) {
  return "the toast store " + std::string(name) + " is damaged: " + std::string(finding) +
         ". Move the file aside (a new store is made at the next write) or restore it from "
         "a backup; `lnp status --check` lists the damage and the sqlite3 shell's .recover may save its toasts";
}

void SqliteConnection::Fail(int result, std::string_view doing) const {
  ++failures_;
  // The connection's message names the cause more closely (a constraint, a trigger) when it has one.
  const std::string general = sqlite3_errstr(result);
  const std::string particular = sqlite3_errmsg(db_.Get());
  const std::string finding = general + (particular == general ? "" : " (" + particular + ")");
  // Every damaged page a call meets ends here, in every call of the store, ledger and queue.
  if ((result & 0xFF) == SQLITE_CORRUPT || (knownStore_ && (result & 0xFF) == SQLITE_NOTADB)) {
    if (damage_.empty()) {
      damage_ = std::string(doing) + ": " + finding;
    }
    // SQLite checks a page's cells when it loads the page, not when it finds it cached: the
    // damaged page goes, to fail the next call that reads it as well.
    sqlite3_db_release_memory(db_.Get());
    throw Platform::PlatformError(StoreCorruptCode, DamagedMessage(name_, std::string(doing) + ": " + finding));
  }
  throw Platform::PlatformError(StoreCodeOf(result),
                                "toast store " + name_ + ": " + std::string(doing) + ": " + finding);
}

void SqliteConnection::RefuseIfDamaged() const {
  if (!damage_.empty()) {
    throw Platform::PlatformError(StoreCorruptCode, DamagedMessage(name_, damage_ + " (met earlier)"));
  }
}

// SQLite's own timeout handler pauses up to 100 ms between tries, while a process adding toasts
// one call after another takes the write lock back right after each commit: a waiter slept
// through nearly every gap and could fail at the busy timeout. Short pauses land in one of those
// gaps soon (bench_sqlite_store measures how soon), each failed try being cheap; the writer pays
// nothing.
int SqliteConnection::RetryWhileBusy(void* self, int tries) noexcept {
  auto& connection = *static_cast<SqliteConnection*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) {
    connection.busySince_ = now;
  }
  const auto waited = now - connection.busySince_;
  const auto timeout = std::chrono::steady_clock::duration(connection.busyTimeout_);
  if (waited >= timeout) {
    return 0;
  }
  // A lock released at once is taken again sooner.
  const auto pause = std::chrono::microseconds(tries == 0 ? 20 : 100);
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, timeout - waited));
  return 1;
}

bool Query::Next() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) {
    return true;
  }
  if (result != SQLITE_DONE) {
    connection_.Fail(result, sqlite3_sql(statement_));
  }
  return false;
}

bool SqliteConnection::StoresUtf8() {
  if (!storesUtf8_) {
    Query query(*this, "PRAGMA encoding");
    storesUtf8_ = query.Next() && query.View(0) == "UTF-8";
  }
  return *storesUtf8_;
}

std::int64_t ReadNumber(SqliteConnection& connection, const char* sql) {
  Query query(connection, sql);
  return query.Next() ? query.Int(0) : 0;
}

Transaction::Transaction(SqliteConnection& connection, Kind kind)
    : connection_(connection), kind_(kind), nested_(sqlite3_get_autocommit(connection.Handle()) == 0) {
  if (!nested_) {
    Query(connection, kind == Kind::Write ? BeginWriteSql : BeginReadSql).Run();
    if (kind == Kind::Write) {
      try {
        connection.RefuseIfDamaged();
        checked_ = connection.RunWriteCheck();
      } catch (...) {
        sqlite3_exec(connection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    }
  } else if (kind == Kind::Write) {
    Query(connection, SavepointSql).Run();
  }
}

Transaction::~Transaction() {
  // SQLite rolls back by itself after some failures; a second rollback would only fail.
  if (committed_ || sqlite3_get_autocommit(connection_.Handle()) != 0) {
    return;
  }
  if (!nested_) {
    sqlite3_exec(connection_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  } else if (kind_ == Kind::Write) {
    sqlite3_exec(connection_.Handle(), "ROLLBACK TO nested; RELEASE nested", nullptr, nullptr, nullptr);
  }
}

void Transaction::Commit() {
  if (!nested_) {
    Query(connection_, CommitSql).Run();
    if (checked_) {
      connection_.WriteCheckCommitted();
    }
  } else if (kind_ == Kind::Write) {
    Query(connection_, ReleaseSql).Run();
  }
  committed_ = true;
}

void UseWriteAheadLog(SqliteConnection& connection) {
  const auto deadline = std::chrono::steady_clock::now() + connection.BusyTimeout();
  sqlite3_stmt* statement = connection.Prepared(WriteAheadLogSql);
  for (;;) {
    int result = SQLITE_ROW;
    while (result == SQLITE_ROW) {
      result = sqlite3_step(statement);
    }
    sqlite3_reset(statement);
    if (result == SQLITE_DONE) {
      return;
    }
    if (!IsBusy(result) || std::chrono::steady_clock::now() >= deadline) {
      connection.Fail(result, "cannot switch to the write-ahead log");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace Lnp::Storage
