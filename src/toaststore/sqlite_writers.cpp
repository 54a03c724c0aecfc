// The check of the whole file, and the marks of the processes writing a toast store: a process
// adds its mark in its first write and removes it when it closes the store or exits, so a mark whose
// process is gone tells the next writer that a process died with the store open, and only then is
// the whole file checked before that writer writes. A store whose writers all closed it is not
// read whole again: a call meets damage on the pages it reads (SqliteConnection::Fail).

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

// One row per process that wrote the store and has not closed it: the boot it ran in, its id and
// its start time, which together name one process even after its id is given to another.
constexpr const char* WritersSql = R"sql(
CREATE TABLE IF NOT EXISTS store_writers (
  writer_key INTEGER PRIMARY KEY,
  boot TEXT NOT NULL,
  pid INTEGER NOT NULL,
  started INTEGER NOT NULL
);
)sql";
constexpr const char* WritersPresentSql =
    "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'store_writers')";
constexpr const char* ListWritersSql = "SELECT writer_key, boot, pid, started FROM store_writers";
constexpr const char* AddWriterSql = "INSERT INTO store_writers (boot, pid, started) VALUES (?, ?, ?)";
constexpr const char* ForgetWriterSql = "DELETE FROM store_writers WHERE writer_key = ?";
constexpr const char* ForgetOwnWriterSql =
    "DELETE FROM store_writers WHERE writer_key = ? AND boot = ? AND pid = ? AND started = ?";
constexpr const char* ForgetProcessSql = "DELETE FROM store_writers WHERE boot = ? AND pid = ? AND started = ?";
// The closing mark needs no sync of its own: lost in a power cut, it only costs the next writer a
// check of the whole file.
constexpr const char* CloseLightlySql = "PRAGMA synchronous = NORMAL";

// The most of the file mapped while it is checked (SQLite maps no more than the file holds).
constexpr const char* MapForCheckSql = "PRAGMA mmap_size = 1073741824";
constexpr const char* UnmapSql = "PRAGMA mmap_size = 0";

// This boot's id; empty when the system does not tell it. Never destroyed: a store closed at
// exit, after this file's statics went, still asks.
const std::string& BootId() {
  static const std::string* const boot = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string text;
    std::getline(in, text);
    return new std::string(std::move(text));
  }();
  return *boot;
}

// The start time of the process (in clock ticks after boot, field 22 of /proc/PID/stat); nothing
// when there is no such process or the system does not tell.
std::optional<std::int64_t> StartTime(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command's name, in parentheses, may hold spaces and parentheses itself.
  const auto nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string field;
  for (int at = 3; at <= 22 && fields >> field; ++at) {
    if (at == 22) {
      try {
        return std::stoll(field);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

struct Writer {
  std::string boot;
  std::int64_t pid = 0;
  std::int64_t started = -1;  // unknown: never matches a process
};

Writer ThisProcess() {
  const std::int64_t pid = ::getpid();
  return {BootId(), pid, StartTime(pid).value_or(-1)};
}

// Whether the writer's process still runs: the same boot, a process of that id started at that
// time. A mark this process cannot tell about (another boot, no /proc) counts as gone.
bool Runs(const Writer& writer) {
  if (writer.boot.empty() || writer.boot != BootId()) {
    return false;
  }
  const auto started = StartTime(writer.pid);
  return started && *started == writer.started;
}

// The marks this process added and has not removed, by the store's absolute file name and the
// mark's key. A host may keep its store to the end of the process without closing it (a component
// an application never releases): when the process exits, the marks of those stores are removed
// through a connection of their own, so an exit closes the store cleanly too; only a process that
// dies (killed, crashed, _exit) leaves its marks.
class OpenMarks {
 public:
  // Removes this process's marks from every file it marked and did not close, except those kept.
  void RemoveAtExit() noexcept {
    try {
      std::set<std::string> files;
      {
        std::lock_guard lock(mutex_);
        for (const auto& [file, key] : marks_) {
          if (!kept_.contains(file)) files.insert(file);
        }
      }
      for (const std::string& file : files) {
        RemoveAll(file);
      }
    } catch (...) {
      // The marks stay: the next writer checks the whole file once.
    }
  }

  void Add(const std::string& file, std::int64_t key) {
    std::lock_guard lock(mutex_);
    marks_.emplace(file, key);
  }
  void Remove(const std::string& file, std::int64_t key) {
    std::lock_guard lock(mutex_);
    marks_.erase({file, key});
  }
  // Leaves this process's marks in the file at exit: it met damage there, and the next writer is
  // to check the whole file before it writes.
  void Keep(const std::string& file) {
    std::lock_guard lock(mutex_);
    kept_.insert(file);
  }

 private:
  // Removes every mark of this process from the file; whatever fails leaves them.
  static void RemoveAll(const std::string& file) noexcept {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 1000);
      sqlite3_exec(db, CloseLightlySql, nullptr, nullptr, nullptr);
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, ForgetProcessSql, -1, &statement, nullptr) == SQLITE_OK) {
        const Writer self = ThisProcess();
        sqlite3_bind_text(statement, 1, self.boot.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 2, self.pid);
        sqlite3_bind_int64(statement, 3, self.started);
        sqlite3_step(statement);
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
  }

  std::mutex mutex_;
  std::set<std::pair<std::string, std::int64_t>> marks_;
  std::set<std::string> kept_;
};

// Made at the first mark. Never destroyed, since a store closed at exit after the marks were
// removed (the store in force, made earlier) still reports its close here.
OpenMarks& Marks() {
  static OpenMarks* const marks = new OpenMarks;
  struct AtExit {
    ~AtExit() { marks->RemoveAtExit(); }
  };
  static AtExit atExit;
  return *marks;
}

std::string AbsoluteName(const SqliteConnection& connection) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(connection.Name(), error);
  return error ? connection.Name() : absolute.string();
}

}  // namespace

std::vector<std::string> CheckFile(SqliteConnection& connection, bool everyIndex) {
  // The check reads every page of the file: mapped, a page is read without a copy through the
  // kernel, which makes the check much faster. The mapping ends with the check, since a file cut
  // short by another program while mapped stops the process (SIGBUS) instead of failing a call.
  connection.Execute(MapForCheckSql, "cannot map the file");
  std::vector<std::string> findings;
  try {
    Query check(connection, everyIndex ? "PRAGMA integrity_check" : "PRAGMA quick_check");
    while (check.Next()) {
      findings.push_back(check.Text(0));
    }
  } catch (...) {
    sqlite3_exec(connection.Handle(), UnmapSql, nullptr, nullptr, nullptr);
    throw;
  }
  connection.Execute(UnmapSql, "cannot unmap the file");
  if (findings.empty()) {
    findings.emplace_back("no answer");
  }
  if (findings.size() == 1 && findings.front() == "ok") {
    findings.clear();
  }
  return findings;
}

void CheckIntact(SqliteConnection& connection) {
  const std::vector<std::string> findings = CheckFile(connection, false);
  if (findings.empty()) {
    return;
  }
  std::string said = findings.front();
  if (findings.size() > 1) {
    said += " (and " + std::to_string(findings.size() - 1) + " more)";
  }
  throw Platform::PlatformError(StoreCorruptCode, DamagedMessage(connection.Name(), said));
}

std::int64_t EnterWriters(SqliteConnection& connection) {
  // A store last written by a version that kept no marks may have been left by a process that died.
  const bool marked = ReadNumber(connection, WritersPresentSql) != 0;
  std::vector<std::int64_t> gone;
  if (marked) {
    Query list(connection, ListWritersSql);
    while (list.Next()) {
      if (!Runs(Writer{list.Text(1), list.Int(2), list.Int(3)})) {
        gone.push_back(list.Int(0));
      }
    }
  }
  if (!marked || !gone.empty()) {
    CheckIntact(connection);
  }
  if (!marked) {
    connection.Execute(WritersSql, "cannot create the table of writers");
  }
  for (const std::int64_t key : gone) {
    Query(connection, ForgetWriterSql).Bind(key).Run();
  }
  const Writer self = ThisProcess();
  Query(connection, AddWriterSql).Bind(self.boot).Bind(self.pid).Bind(self.started).Run();
  const std::int64_t key = connection.LastInsertKey();
  Marks().Add(AbsoluteName(connection), key);
  return key;
}

void LeaveWriters(SqliteConnection& connection, std::int64_t key) noexcept {
  try {
    connection.Execute(CloseLightlySql, "cannot lighten the close");
    Transaction writing(connection, Transaction::Kind::Write);
    const Writer self = ThisProcess();
    Query(connection, ForgetOwnWriterSql).Bind(key).Bind(self.boot).Bind(self.pid).Bind(self.started).Run();
    writing.Commit();
    Marks().Remove(AbsoluteName(connection), key);
  } catch (const Platform::PlatformError& error) {
    // The mark stays: the next writer checks the whole file once, as after a crash; and after
    // damage, it stays beyond the exit too.
    if (error.Code() == StoreCorruptCode) {
      try {
        Marks().Keep(AbsoluteName(connection));
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

}  // namespace Lnp::Storage

namespace Lnp::Storage {

std::vector<std::string> SqliteToastStore::CheckIntegrity() {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  try {
    return OnSnapshot(connection, [&] { return CheckFile(connection, true); });
  } catch (const Platform::PlatformError& error) {
    if (error.Code() != StoreCorruptCode) {
      throw;
    }
    return {error.what()};
  }
}

}  // namespace Lnp::Storage
