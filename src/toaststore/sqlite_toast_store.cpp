#include "toaststore/sqlite_toast_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/error.h"
#include "platform/unique_handle.h"
#include "toaststore/sqlite_connection.h"

namespace Lnp::Storage {

namespace fs = std::filesystem;

namespace {

// The layout of a toast store. A toast is one row of toasts, waiting while place is NULL and
// shown otherwise, place giving its position in its application's history; keys come from
// AUTOINCREMENT, so no key is ever given twice, not even after the newest toast was removed.
// Bound data is one row of toast_values per value, so an update sets values one by one.
constexpr const char* SchemaSql = R"sql(
CREATE TABLE toasts (
  toast_key INTEGER PRIMARY KEY AUTOINCREMENT,
  app TEXT NOT NULL,
  place INTEGER,
  content TEXT NOT NULL,
  due INTEGER NOT NULL,
  tag TEXT NOT NULL,
  grp TEXT NOT NULL,
  own_id TEXT NOT NULL,
  data_sequence INTEGER,
  announced INTEGER NOT NULL DEFAULT 0,
  updated INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX toasts_by_place ON toasts (app, place);
CREATE INDEX toasts_waiting ON toasts (app, due) WHERE place IS NULL;
CREATE TABLE toast_values (
  toast_key INTEGER NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (toast_key, name)
) WITHOUT ROWID;
CREATE TRIGGER toasts_drop_values AFTER DELETE ON toasts BEGIN
  DELETE FROM toast_values WHERE toast_key = old.toast_key;
END;
CREATE TABLE settings (
  app TEXT PRIMARY KEY,
  setting INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE limits (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  max_scheduled INTEGER NOT NULL,
  max_history INTEGER NOT NULL,
  max_content INTEGER
);
PRAGMA application_id = 1280200788;
PRAGMA user_version = 1;
)sql";
static_assert(SqliteToastStore::FileApplicationId == 1280200788 && SqliteToastStore::SchemaVersion == 1,
              "SchemaSql writes the file's application id and version as literals");

// The columns ReadRecords takes, a toast joined with its values (one row per value).
#define LNP_TOAST_COLUMNS                                                                           \
  "SELECT t.toast_key, t.content, t.due, t.tag, t.grp, t.own_id, t.data_sequence, v.name, v.value " \
  "FROM toasts AS t LEFT JOIN toast_values AS v ON v.toast_key = t.toast_key "

constexpr const char* ScheduleSql = LNP_TOAST_COLUMNS "WHERE t.app = ? AND t.place IS NULL ORDER BY t.toast_key";
// The first ?4 waiting toasts of app after key ?2 up to key ?3, in key order: the record columns
// without the values, which ValuesInRangeSql reads for a whole batch at once (one search of the
// values instead of one per toast, nearly always finding none).
constexpr const char* ScheduleBatchSql =
    "SELECT toast_key, content, due, tag, grp, own_id, data_sequence FROM toasts "
    "WHERE app = ?1 AND place IS NULL AND toast_key > ?2 AND toast_key <= ?3 ORDER BY toast_key LIMIT ?4";
// The values of the toasts with keys after ?1 up to ?2, any application's, by toast.
constexpr const char* ValuesInRangeSql =
    "SELECT toast_key, name, value FROM toast_values WHERE toast_key > ?1 AND toast_key <= ?2 "
    "ORDER BY toast_key, name";
constexpr const char* LastWaitingKeySql = "SELECT MAX(toast_key) FROM toasts WHERE app = ? AND place IS NULL";
constexpr const char* HistorySql = LNP_TOAST_COLUMNS "WHERE t.app = ? AND t.place IS NOT NULL ORDER BY t.place";
constexpr const char* DueSql =
    LNP_TOAST_COLUMNS "WHERE t.app = ? AND t.place IS NULL AND t.due <= ? ORDER BY t.due, t.toast_key";
constexpr const char* UnannouncedSql =
    LNP_TOAST_COLUMNS "WHERE t.app = ? AND t.place IS NOT NULL AND t.announced = 0 ORDER BY t.place";
constexpr const char* UpdatedSql =
    LNP_TOAST_COLUMNS "WHERE t.app = ? AND t.place IS NOT NULL AND t.updated > 0 ORDER BY t.place";

#undef LNP_TOAST_COLUMNS

constexpr const char* InsertToastSql =
    "INSERT INTO toasts (app, place, content, due, tag, grp, own_id, data_sequence) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* SetValueSql =
    "INSERT INTO toast_values (toast_key, name, value) VALUES (?, ?, ?) "
    "ON CONFLICT (toast_key, name) DO UPDATE SET value = excluded.value";
constexpr const char* NextPlaceSql = "SELECT COALESCE(MAX(place), 0) + 1 FROM toasts WHERE app = ?";
constexpr const char* PlaceSql = "UPDATE toasts SET place = ? WHERE toast_key = ?";
// The place of the (?2 + 1)-th newest shown toast: trimming to ?2 toasts removes every one at or
// before it; no row when there are not that many.
constexpr const char* TrimPlaceSql =
    "SELECT place FROM toasts WHERE app = ?1 AND place IS NOT NULL ORDER BY place DESC LIMIT 1 OFFSET ?2";
constexpr const char* TrimHistorySql = "DELETE FROM toasts WHERE app = ? AND place <= ?";

// The delivery agent's ledger and the activations, added beside the toasts of a store made by any
// earlier version (tables only, so that version reads the file as before). missed_toasts keeps
// the toasts the history quota pushed out before the agent took them, with their values in
// missed_values; desktop_shown the desktop's notification id of each announced toast still in
// the history; desktop_sending the toasts being sent to the desktop and not yet acknowledged (one
// there after a crash may be on the desktop already); desktop_closing the ids of those removed or
// cleared while shown, to be closed.
constexpr const char* LedgerSql = R"sql(
CREATE TABLE IF NOT EXISTS missed_toasts (
  toast_key INTEGER PRIMARY KEY,
  app TEXT NOT NULL,
  place INTEGER NOT NULL,
  content TEXT NOT NULL,
  due INTEGER NOT NULL,
  tag TEXT NOT NULL,
  grp TEXT NOT NULL,
  own_id TEXT NOT NULL,
  data_sequence INTEGER
);
CREATE TABLE IF NOT EXISTS missed_values (
  toast_key INTEGER NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (toast_key, name)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS missed_drop_values AFTER DELETE ON missed_toasts BEGIN
  DELETE FROM missed_values WHERE toast_key = old.toast_key;
END;
CREATE TABLE IF NOT EXISTS desktop_shown (
  toast_key INTEGER PRIMARY KEY,
  app TEXT NOT NULL,
  desktop_id INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS desktop_sending (
  toast_key INTEGER PRIMARY KEY,
  app TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS desktop_closing (
  closing_key INTEGER PRIMARY KEY AUTOINCREMENT,
  app TEXT NOT NULL,
  desktop_id INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS toasts_close_shown AFTER DELETE ON toasts BEGIN
  INSERT INTO desktop_closing (app, desktop_id) SELECT app, desktop_id FROM desktop_shown WHERE toast_key = old.toast_key;
  DELETE FROM desktop_shown WHERE toast_key = old.toast_key;
  DELETE FROM desktop_sending WHERE toast_key = old.toast_key AND NOT EXISTS
    (SELECT 1 FROM missed_toasts WHERE toast_key = old.toast_key);
END;
CREATE TABLE IF NOT EXISTS activations (
  activation_key INTEGER PRIMARY KEY AUTOINCREMENT,
  app TEXT NOT NULL,
  tag TEXT NOT NULL,
  arguments TEXT NOT NULL,
  action TEXT NOT NULL,
  ticks INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS activations_by_app ON activations (app, activation_key);
CREATE TABLE IF NOT EXISTS activation_inputs (
  activation_key INTEGER NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (activation_key, name)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS activations_drop_inputs AFTER DELETE ON activations BEGIN
  DELETE FROM activation_inputs WHERE activation_key = old.activation_key;
END;
)sql";
// The ledger's last object: when it is there, so is the rest.
constexpr const char* LedgerPresentSql =
    "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND name = 'activations_drop_inputs')";
// Pushed out of the history before announced: kept for the agent. Announced: the desktop keeps
// showing it until it expires there, so it is not closed.
constexpr const char* KeepMissedSql =
    "INSERT INTO missed_toasts (toast_key, app, place, content, due, tag, grp, own_id, data_sequence) "
    "SELECT toast_key, app, place, content, due, tag, grp, own_id, data_sequence FROM toasts "
    "WHERE app = ? AND place <= ? AND announced = 0";
constexpr const char* KeepMissedValuesSql =
    "INSERT INTO missed_values (toast_key, name, value) "
    "SELECT v.toast_key, v.name, v.value FROM toast_values AS v JOIN toasts AS t ON t.toast_key = v.toast_key "
    "WHERE t.app = ? AND t.place <= ? AND t.announced = 0";
constexpr const char* ForgetTrimmedShownSql =
    "DELETE FROM desktop_shown WHERE toast_key IN (SELECT toast_key FROM toasts WHERE app = ? AND place <= ?)";
// Named index: left to itself the planner walks every waiting toast of the application by place.
constexpr const char* AnyDueSql =
    "SELECT EXISTS (SELECT 1 FROM toasts INDEXED BY toasts_waiting WHERE app = ? AND place IS NULL AND due <= ?)";
constexpr const char* AnyUnannouncedSql =
    "SELECT EXISTS (SELECT 1 FROM toasts WHERE app = ? AND place IS NOT NULL AND announced = 0)";
constexpr const char* AnyUpdatedSql =
    "SELECT EXISTS (SELECT 1 FROM toasts WHERE app = ? AND place IS NOT NULL AND updated > 0)";
// Counted in the partial index alone: left to itself the planner reads every waiting toast's row.
constexpr const char* CountWaitingSql =
    "SELECT COUNT(*) FROM toasts INDEXED BY toasts_waiting WHERE app = ? AND place IS NULL AND due > ?";
constexpr const char* CountScheduleSql =
    "SELECT COUNT(*) FROM toasts INDEXED BY toasts_waiting WHERE app = ? AND place IS NULL";
constexpr const char* CountDueSql =
    "SELECT COUNT(*) FROM toasts INDEXED BY toasts_waiting WHERE app = ? AND place IS NULL AND due <= ?";
constexpr const char* RemoveScheduledSql = "DELETE FROM toasts WHERE app = ? AND place IS NULL AND toast_key = ?";
constexpr const char* RemoveShownSql = "DELETE FROM toasts WHERE app = ? AND place IS NOT NULL AND tag = ? AND grp = ?";
constexpr const char* ClearHistorySql = "DELETE FROM toasts WHERE app = ? AND place IS NOT NULL";
constexpr const char* MatchShownSql =
    "SELECT toast_key, data_sequence FROM toasts WHERE app = ? AND place IS NOT NULL AND tag = ? AND grp = ? "
    "ORDER BY place";
// An update marks only announced toasts: one not yet announced is taken with its newest data anyway.
// "updated" counts the updates since the agent last showed the toast, so that an acknowledgement
// of an older one leaves a newer one to show.
constexpr const char* ReplaceDataSql =
    "UPDATE toasts SET data_sequence = ?, updated = CASE WHEN announced = 1 THEN updated + 1 ELSE 0 END "
    "WHERE toast_key = ?";
constexpr const char* MarkAnnouncedSql =
    "UPDATE toasts SET announced = 1, updated = 0 WHERE app = ? AND place IS NOT NULL AND announced = 0";
constexpr const char* ClearUpdatedSql =
    "UPDATE toasts SET updated = 0 WHERE app = ? AND place IS NOT NULL AND updated > 0";
constexpr const char* ReadSettingSql = "SELECT setting FROM settings WHERE app = ?";
constexpr const char* WriteSettingSql =
    "INSERT INTO settings (app, setting) VALUES (?, ?) ON CONFLICT (app) DO UPDATE SET setting = excluded.setting";
// max_content came later: a file made before has no such column until opened for writing, and a
// NULL there means the default. Code that knows only the first two columns leaves it alone.
constexpr const char* ReadLimitsSql = "SELECT max_scheduled, max_history, max_content FROM limits WHERE id = 1";
constexpr const char* ReadFirstLimitsSql = "SELECT max_scheduled, max_history, NULL FROM limits WHERE id = 1";
constexpr const char* ReadMaxHistorySql = "SELECT max_history FROM limits WHERE id = 1";
constexpr const char* HasContentLimitSql =
    "SELECT COUNT(*) FROM pragma_table_info('limits') WHERE name = 'max_content'";
constexpr const char* AddContentLimitSql = "ALTER TABLE limits ADD COLUMN max_content INTEGER";
constexpr const char* WriteContentLimitSql = "UPDATE limits SET max_content = ? WHERE id = 1";
constexpr const char* WriteLimitsSql =
    "INSERT INTO limits (id, max_scheduled, max_history) VALUES (1, ?, ?) "
    "ON CONFLICT (id) DO UPDATE SET max_scheduled = excluded.max_scheduled, max_history = excluded.max_history";

std::int64_t TicksOf(Platform::Instant instant) { return instant.time_since_epoch().count(); }

// Quotas are unsigned and may be as large as SIZE_MAX ("no limit"); stored as the same 64 bits.
static_assert(sizeof(std::size_t) <= sizeof(std::uint64_t));
std::int64_t StoredCount(std::size_t count) { return static_cast<std::int64_t>(static_cast<std::uint64_t>(count)); }
std::size_t CountOf(std::int64_t stored) { return static_cast<std::size_t>(static_cast<std::uint64_t>(stored)); }

// The toast of the current row of a query over the record columns, without its values.
ToastRecord& AddRecord(std::vector<ToastRecord>& records, const Query& query, std::uint64_t key) {
  ToastRecord& record = records.emplace_back();
  record.key = key;
  record.content = std::string(query.StoredView(1));
  record.deliveryTicks = query.Int(2);
  record.tag = query.StoredView(3);
  record.group = query.StoredView(4);
  record.id = query.StoredView(5);
  if (!query.IsNull(6)) {
    record.data = NotificationDataRecord{static_cast<std::uint32_t>(query.Int(6)), {}};
  }
  return record;
}

// Adds a value (name, value in the given columns of the current row) to record's data, made when
// the record had none.
void AddValue(ToastRecord& record, const Query& query, int nameColumn) {
  NotificationDataRecord& data = record.data ? *record.data : record.data.emplace();
  data.values.insert_or_assign(std::string(query.StoredView(nameColumn)), query.StoredView(nameColumn + 1));
}

// The toasts of a query over the record columns, whose rows of one toast come together.
std::vector<ToastRecord> ReadRecords(Query& query) {
  std::vector<ToastRecord> records;
  while (query.Next()) {
    const auto key = static_cast<std::uint64_t>(query.Int(0));
    if (records.empty() || records.back().key != key) AddRecord(records, query, key);
    if (!query.IsNull(7)) AddValue(records.back(), query, 7);
  }
  return records;
}

std::vector<ToastRecord> Select(SqliteConnection& connection, const char* sql, std::string_view app) {
  Query query(connection, sql);
  query.Bind(app);
  return ReadRecords(query);
}

// The quotas; contentColumn tells whether the file has the max_content column.
ToastLimits ReadLimits(SqliteConnection& connection, bool contentColumn) {
  Query query(connection, contentColumn ? ReadLimitsSql : ReadFirstLimitsSql);
  ToastLimits limits;
  if (query.Next()) {
    limits.maxScheduled = CountOf(query.Int(0));
    limits.maxHistory = CountOf(query.Int(1));
    if (!query.IsNull(2)) {
      limits.maxContentBytes = CountOf(query.Int(2));
    }
  }
  return limits;
}

std::size_t ReadMaxHistory(SqliteConnection& connection) {
  Query query(connection, ReadMaxHistorySql);
  return query.Next() ? CountOf(query.Int(0)) : ToastLimits{}.maxHistory;
}

// Throws PlatformError StoreAccessDeniedCode when the file has no max_content column (opened
// read-only), having written nothing.
void WriteLimits(SqliteConnection& connection, const ToastLimits& limits, bool contentColumn) {
  if (!contentColumn) {
    throw Platform::PlatformError(StoreAccessDeniedCode, "toast store " + connection.Name() + " is read-only");
  }
  Transaction writing(connection, Transaction::Kind::Write);
  Query(connection, WriteLimitsSql).Bind(StoredCount(limits.maxScheduled)).Bind(StoredCount(limits.maxHistory)).Run();
  Query(connection, WriteContentLimitSql).Bind(StoredCount(limits.maxContentBytes)).Run();
  writing.Commit();
}

std::int64_t NextPlace(SqliteConnection& connection, std::string_view app) {
  Query query(connection, NextPlaceSql);
  query.Bind(app);
  query.Next();
  return query.Int(0);
}

// Keeps the newest maxHistory shown toasts; the unannounced ones among those that leave are kept
// out of sight for the delivery agent.
void TrimHistory(SqliteConnection& connection, std::string_view app, std::size_t maxHistory) {
  const std::int64_t keep = maxHistory > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                ? std::numeric_limits<std::int64_t>::max()
                                : static_cast<std::int64_t>(maxHistory);
  std::int64_t last = 0;
  {
    Query query(connection, TrimPlaceSql);
    query.Bind(app).Bind(keep);
    if (!query.Next()) {
      return;
    }
    last = query.Int(0);
  }
  for (const char* sql : {KeepMissedSql, KeepMissedValuesSql, ForgetTrimmedShownSql, TrimHistorySql}) {
    Query(connection, sql).Bind(app).Bind(last).Run();
  }
}

// Sets the values one by one over those stored for the toast.
void SetValues(SqliteConnection& connection, std::int64_t key, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    Query(connection, SetValueSql).Bind(key).Bind(name).Bind(value).Run();
  }
}

// Adds the record as a new toast, waiting when place is nothing; returns its key.
std::uint64_t Insert(SqliteConnection& connection, std::string_view app, const ToastRecord& record,
                     std::optional<std::int64_t> place) {
  std::optional<std::int64_t> sequence;
  if (record.data) {
    sequence = record.data->sequenceNumber;
  }
  Query(connection, InsertToastSql)
      .Bind(app)
      .Bind(place)
      .BindStatic(record.content)  // outlives the run; spares SQLite a copy of the largest value
      .Bind(record.deliveryTicks)
      .Bind(record.tag)
      .Bind(record.group)
      .Bind(record.id)
      .Bind(sequence)
      .Run();
  const std::int64_t key = connection.LastInsertKey();
  if (record.data) {
    SetValues(connection, key, record.data->values);
  }
  return static_cast<std::uint64_t>(key);
}

// Counted schedule sizes by application (SqliteToastStore::scheduleCounts_).
using ScheduleCounts = std::map<std::string, std::int64_t, std::less<>>;

// Adds change to the application's schedule size when it is being counted.
void Count(ScheduleCounts& counts, std::string_view app, std::int64_t change) {
  const auto found = counts.find(app);
  if (found != counts.end()) {
    found->second += change;
  }
}

// A write transaction (a savepoint within an operation) that, when not committed, also forgets
// the counted schedule sizes, which may count changes it undid.
class WriteCall {
 public:
  WriteCall(SqliteConnection& connection, ScheduleCounts& counts)
      : transaction_(connection, Transaction::Kind::Write), counts_(counts) {}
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

// Moves the toasts due at now to the end of the history, delivery-time order then key order
// (the order added); the caller holds a write transaction.
std::vector<ToastRecord> DeliverLocked(SqliteConnection& connection, ScheduleCounts& counts, std::string_view app,
                                       Platform::Instant now) {
  std::vector<ToastRecord> due;
  {
    Query query(connection, DueSql);
    query.Bind(app).Bind(TicksOf(now));
    due = ReadRecords(query);
  }
  if (due.empty()) {
    return due;
  }
  Count(counts, app, -static_cast<std::int64_t>(due.size()));
  std::int64_t place = NextPlace(connection, app);
  for (const ToastRecord& record : due) {
    Query(connection, PlaceSql).Bind(place++).Bind(static_cast<std::int64_t>(record.key)).Run();
  }
  TrimHistory(connection, app, ReadMaxHistory(connection));
  return due;
}

// Whether the application has a waiting toast due at now.
bool AnyDue(SqliteConnection& connection, std::string_view app, Platform::Instant now) {
  Query query(connection, AnyDueSql);
  query.Bind(app).Bind(TicksOf(now));
  return query.Next() && query.Int(0) != 0;
}

// Whether the application has a shown toast that sql (one of the Any...Sql marks) finds.
bool AnyMarked(SqliteConnection& connection, const char* sql, std::string_view app) {
  Query query(connection, sql);
  query.Bind(app);
  return query.Next() && query.Int(0) != 0;
}

// Delivers the toasts due at now, then returns what read returns, in one write transaction;
// the caller found due toasts in a snapshot (they are looked for again here: another process may
// have delivered them since).
template <typename Read>
std::invoke_result_t<Read> DeliverThenRead(SqliteConnection& connection, ScheduleCounts& counts, std::string_view app,
                                           Platform::Instant now, Read read) {
  WriteCall writing(connection, counts);
  DeliverLocked(connection, counts, app, now);
  auto result = read();
  writing.Commit();
  return result;
}

// The most of the file mapped while it is checked (SQLite maps no more than the file holds).
constexpr const char* MapForCheckSql = "PRAGMA mmap_size = 1073741824";
constexpr const char* UnmapSql = "PRAGMA mmap_size = 0";

// What the file holds, read before anything is written to it.
struct FileState {
  std::int64_t applicationId = 0;
  std::int64_t version = 0;
  std::int64_t pages = 0;
  std::int64_t objects = 0;  // tables, indexes and triggers
  bool empty = false;        // no byte in the file itself (read only when it has no page)
  bool ledger = false;       // the delivery ledger's tables are there
};

FileState Inspect(SqliteConnection& connection, const fs::path& file) {
  FileState state;
  state.applicationId = ReadNumber(connection, "PRAGMA application_id");
  state.version = ReadNumber(connection, "PRAGMA user_version");
  state.pages = ReadNumber(connection, "PRAGMA page_count");
  state.objects = ReadNumber(connection, "SELECT COUNT(*) FROM sqlite_schema");
  state.ledger = ReadNumber(connection, LedgerPresentSql) != 0;
  // SQLite reads a file shorter than one page as an empty database, yet it may hold a stranger's bytes.
  if (state.pages == 0) {
    struct stat info;
    state.empty = ::stat(file.c_str(), &info) == 0 && info.st_size == 0;
  }
  return state;
}

// An SQLite database with nothing in it: no tables, no marks. Starting a write transaction or
// switching to the write-ahead log gives an empty file its first page, so this is what a new file
// looks like once another process (or one that died) began to make it a store.
bool HoldsNothing(const FileState& state) {
  return state.applicationId == 0 && state.version == 0 && state.objects == 0;
}

// A file that is empty, or an empty SQLite database; SQLite reads a file shorter than one page as
// empty too, yet such a file may hold a stranger's bytes, so only a file of no bytes counts.
bool IsNew(const FileState& state) { return state.pages == 0 ? state.empty : HoldsNothing(state); }

// Checks every page of the file (PRAGMA quick_check); throws PlatformError StoreCorruptCode with
// SQLite's findings when the file is damaged.
void CheckIntact(SqliteConnection& connection) {
  // The check reads every page of the file: mapped, a page is read without a copy through the
  // kernel, three times faster on a store of 4,096 toasts. The mapping ends with the check, since
  // a file cut short by another program while mapped stops the process (SIGBUS) instead of
  // failing a call.
  connection.Execute(MapForCheckSql, "cannot map the file");
  std::string verdict;
  try {
    Query check(connection, "PRAGMA quick_check");
    verdict = check.Next() ? check.Text(0) : std::string("no answer");
  } catch (...) {
    sqlite3_exec(connection.Handle(), UnmapSql, nullptr, nullptr, nullptr);
    throw;
  }
  connection.Execute(UnmapSql, "cannot unmap the file");
  if (verdict != "ok") {
    throw Platform::PlatformError(StoreCorruptCode, "the toast store " + connection.Name() + " is damaged: " + verdict);
  }
}

// Whether table has column, read from the schema SQLite already holds.
bool HasColumn(SqliteConnection& connection, const char* table, const char* column) {
  const int result = sqlite3_table_column_metadata(connection.Handle(), "main", table, column, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  if (result != SQLITE_OK && result != SQLITE_ERROR) {
    connection.Fail(result, "cannot read the layout");
  }
  return result == SQLITE_OK;
}

// What PrepareFile found.
struct PreparedFile {
  bool contentColumn = false;  // the limits have the max_content column
  bool ledger = false;         // the delivery ledger's tables are there
};

// Makes the tables in a new file, or checks that an existing one is a toast store this code can
// read; throws PlatformError before anything was written to a file that is not. Read-only, it
// writes nothing and refuses a new file. A writable file that is not new is checked for damage
// (CheckIntact) now when checkNow, otherwise before the first write (commands that only read
// meet damage as failing reads of the pages they read; the full check of a store of 4,096 toasts
// takes longer than listing them). The max_content column is added here to a writable file
// made before it existed.
PreparedFile PrepareFile(SqliteConnection& connection, const fs::path& file, bool readOnly, bool checkNow) {
  const std::string name = file.string();
  FileState state;
  try {
    Transaction reading(connection, Transaction::Kind::Read);
    state = Inspect(connection, file);
    reading.Commit();
  } catch (const Platform::PlatformError& error) {
    if (error.Code() == StoreFormatCode) {
      throw Platform::PlatformError(StoreFormatCode,
                                    "the file " + name + " is not a toast store: not an SQLite database");
    }
    throw;
  }
  if (IsNew(state) && readOnly) {
    throw Platform::PlatformError(StoreNotFoundCode,
                                  "no toast store at " + name + " (an empty file that may not be written)");
  }
  if (IsNew(state)) {
    UseWriteAheadLog(connection);
    Transaction writing(connection, Transaction::Kind::Write);
    // Another process may have made the tables since the file was read.
    state = Inspect(connection, file);
    if (HoldsNothing(state)) {
      connection.Execute(SchemaSql, "cannot create the tables");
      WriteLimits(connection, ToastLimits{}, true);
      state.applicationId = SqliteToastStore::FileApplicationId;
      state.version = SqliteToastStore::SchemaVersion;
    }
    writing.Commit();
  }
  if (state.applicationId != SqliteToastStore::FileApplicationId) {
    throw Platform::PlatformError(StoreFormatCode, "the file " + name + " is not a toast store (application id " +
                                                       std::to_string(state.applicationId) + ", expected " +
                                                       std::to_string(SqliteToastStore::FileApplicationId) + ")");
  }
  if (state.version > SqliteToastStore::SchemaVersion) {
    throw Platform::PlatformError(StoreVersionCode, "the toast store " + name + " has schema version " +
                                                        std::to_string(state.version) + ", newer than version " +
                                                        std::to_string(SqliteToastStore::SchemaVersion) +
                                                        " that this program reads");
  }
  if (state.version < 1) {
    throw Platform::PlatformError(
        StoreFormatCode, "the toast store " + name + " has unknown schema version " + std::to_string(state.version));
  }
  PreparedFile prepared{HasColumn(connection, "limits", "max_content"), state.ledger};
  if (readOnly) {
    return prepared;
  }
  // Closing checkpoints the log into the file, once the file may be written. Until a connection
  // that checks later has written, its close leaves the log and its index for the next process
  // to open instead of making them anew.
  const auto mayWrite = [&connection] {
    sqlite3_db_config(connection.Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  };
  // A store made here is in the log already; one whose file lost the mode (a copy, a restore) is
  // switched, which writes.
  bool logged = false;
  {
    Query mode(connection, "PRAGMA journal_mode");
    logged = mode.Next() && mode.View(0) == "wal";
  }
  if (checkNow || !logged) {
    CheckIntact(connection);
    mayWrite();
  } else {
    connection.CheckBeforeFirstWrite([&connection, mayWrite] {
      CheckIntact(connection);
      mayWrite();
    });
  }
  if (!logged) {
    UseWriteAheadLog(connection);
  }
  bool& contentColumn = prepared.contentColumn;
  if (!contentColumn) {
    Transaction writing(connection, Transaction::Kind::Write);
    // Another process may have added it since.
    if (ReadNumber(connection, HasContentLimitSql) == 0) {
      connection.Execute(AddContentLimitSql, "cannot add the content limit");
    }
    writing.Commit();
    contentColumn = true;
  }
  // FULL makes every committed call durable before it returns: a toast the app was told is
  // scheduled, or one the delivery agent marked announced, must not come back undone after a
  // power cut. NORMAL would only keep the file consistent, losing the last calls.
  Query(connection, "PRAGMA synchronous = FULL").Run();
  return prepared;
}

[[noreturn]] void FailSystem(int error, const std::string& doing) {
  std::int32_t code = StoreOpenFailedCode;
  if (error == EACCES || error == EPERM || error == EROFS) {
    code = StoreAccessDeniedCode;
  } else if (error == ENOSPC || error == EDQUOT) {
    code = StoreDiskFullCode;
  }
  throw Platform::PlatformError(code, doing + ": " + std::generic_category().message(error));
}

// Creates the missing folders, outermost first, for the owner only since they hold the user's
// notifications; folders that exist keep their mode.
void MakeFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info;
    if (::stat(at.c_str(), &info) == 0) {
      break;
    }
    if (errno != ENOENT) {
      FailSystem(errno, "cannot reach the folder " + at.string());
    }
    missing.push_back(at);
    if (at == at.parent_path()) {
      break;
    }
  }
  for (auto folderToMake = missing.rbegin(); folderToMake != missing.rend(); ++folderToMake) {
    if (::mkdir(folderToMake->c_str(), 0700) != 0 && errno != EEXIST) {
      FailSystem(errno, "cannot create the folder " + folderToMake->string());
    }
  }
}

// Creates the file empty and for the owner only when it is missing; SQLite gives its journal and
// log files the mode of the file.
void MakeFile(const fs::path& file) {
  const Platform::UniqueDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!descriptor && errno != EEXIST) {
    FailSystem(errno, "cannot create the toast store " + file.string());
  }
}

// Adds the delivery ledger and activation tables to a store that lacks them (present: what the
// file held when opened). A store this process may only read is left as it is: the calls that
// would need the tables fail on it anyway.
void PrepareLedger(SqliteConnection& connection, bool present) {
  if (present) {
    return;
  }
  try {
    Transaction writing(connection, Transaction::Kind::Write);
    connection.Execute(LedgerSql, "cannot create the delivery tables");
    writing.Commit();
  } catch (const Platform::PlatformError& error) {
    if (error.Code() != StoreAccessDeniedCode) {
      throw;
    }
  }
}

// The columns ReadRecords takes, of a toast the history quota pushed out before it was announced.
constexpr const char* MissedSql =
    "SELECT t.toast_key, t.content, t.due, t.tag, t.grp, t.own_id, t.data_sequence, v.name, v.value "
    "FROM missed_toasts AS t LEFT JOIN missed_values AS v ON v.toast_key = t.toast_key "
    "WHERE t.app = ? ORDER BY t.place";
constexpr const char* ShownWithDesktopIdSql =
    "SELECT t.toast_key, t.content, t.due, t.tag, t.grp, t.own_id, t.data_sequence, v.name, v.value "
    "FROM toasts AS t LEFT JOIN toast_values AS v ON v.toast_key = t.toast_key "
    "WHERE t.toast_key = (SELECT toast_key FROM desktop_shown WHERE app = ? AND desktop_id = ?) "
    "AND t.place IS NOT NULL";
constexpr const char* UpdateCountsSql =
    "SELECT t.toast_key, t.updated, d.desktop_id FROM toasts AS t LEFT JOIN desktop_shown AS d "
    "ON d.toast_key = t.toast_key WHERE t.app = ? AND t.place IS NOT NULL AND t.updated > 0";
constexpr const char* AcknowledgeUpdateSql =
    "UPDATE toasts SET updated = 0 WHERE app = ? AND toast_key = ? AND place IS NOT NULL AND updated = ?";
constexpr const char* AnyMissedSql = "SELECT EXISTS (SELECT 1 FROM missed_toasts WHERE app = ?)";
constexpr const char* AcknowledgeSql =
    "UPDATE toasts SET updated = CASE WHEN announced = 0 THEN 0 ELSE updated END, announced = 1 "
    "WHERE app = ? AND toast_key = ? AND place IS NOT NULL";
constexpr const char* KeepDesktopIdSql =
    "INSERT INTO desktop_shown (toast_key, app, desktop_id) "
    "SELECT toast_key, app, ?3 FROM toasts WHERE app = ?1 AND toast_key = ?2 AND place IS NOT NULL "
    "ON CONFLICT (toast_key) DO UPDATE SET desktop_id = excluded.desktop_id";
constexpr const char* ForgetMissedSql = "DELETE FROM missed_toasts WHERE app = ? AND toast_key = ?";
constexpr const char* SendingSql = "INSERT OR IGNORE INTO desktop_sending (toast_key, app) VALUES (?2, ?1)";
constexpr const char* SentSql = "DELETE FROM desktop_sending WHERE app = ? AND toast_key = ?";
constexpr const char* AllSendingSql = "SELECT toast_key FROM desktop_sending WHERE app = ?";
constexpr const char* ForgetAllMissedSql = "DELETE FROM missed_toasts WHERE app = ?";
constexpr const char* ForgetMissedByTagSql = "DELETE FROM missed_toasts WHERE app = ? AND tag = ? AND grp = ?";
constexpr const char* ForgetAllSendingSql = "DELETE FROM desktop_sending WHERE app = ?";
constexpr const char* DesktopIdSql = "SELECT desktop_id FROM desktop_shown WHERE app = ? AND toast_key = ?";
constexpr const char* ForgetDesktopIdSql = "DELETE FROM desktop_shown WHERE app = ? AND desktop_id = ?";
constexpr const char* ForgetClosingIdSql = "DELETE FROM desktop_closing WHERE app = ? AND desktop_id = ?";
constexpr const char* ForgetDesktopIdsSql = "DELETE FROM desktop_shown WHERE app = ?";
constexpr const char* ForgetClosingIdsSql = "DELETE FROM desktop_closing WHERE app = ?";
constexpr const char* ClosingSql = "SELECT desktop_id FROM desktop_closing WHERE app = ? ORDER BY closing_key";
constexpr const char* AnyClosingSql = "SELECT EXISTS (SELECT 1 FROM desktop_closing WHERE app = ?)";
constexpr const char* ApplicationsSql =
    "SELECT app FROM toasts UNION SELECT app FROM missed_toasts UNION SELECT app FROM desktop_closing "
    "UNION SELECT app FROM activations ORDER BY 1";

// The toasts the agent has yet to show: first those pushed out of the history, then the
// unannounced ones still in it, each in history order.
std::vector<PendingToast> SelectPending(SqliteConnection& connection, std::string_view app) {
  std::vector<PendingToast> pending;
  for (ToastRecord& record : Select(connection, MissedSql, app)) {
    pending.push_back({std::move(record), true, false});
  }
  for (ToastRecord& record : Select(connection, UnannouncedSql, app)) {
    pending.push_back({std::move(record), false, false});
  }
  std::set<std::uint64_t> sending;
  {
    Query query(connection, AllSendingSql);
    query.Bind(app);
    while (query.Next()) sending.insert(static_cast<std::uint64_t>(query.Int(0)));
  }
  for (PendingToast& toast : pending) toast.maybeOnDesktop = sending.contains(toast.toast.key);
  return pending;
}

// Runs write in a write transaction whose commit skips the wait for the disk: a commit survives
// the process being killed (it is in the system's cache) but may be lost in a power cut, which the
// desktop notifications these marks are about do not survive either. NORMAL, not OFF: in WAL mode
// it still syncs at checkpoints, so a power cut can lose the mark but never damage the file.
template <typename Write>
void CommitWithoutSync(SqliteConnection& connection, Write write) {
  sqlite3_exec(connection.Handle(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  try {
    Transaction transaction(connection, Transaction::Kind::Write);
    write();
    transaction.Commit();
  } catch (...) {
    sqlite3_exec(connection.Handle(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    throw;
  }
  sqlite3_exec(connection.Handle(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
}

}  // namespace

SqliteToastStore::SqliteToastStore(std::filesystem::path file, OpenMode mode) : path_(std::move(file)) {
  if (path_.empty()) {
    throw Platform::ArgumentError("the toast store needs a file name");
  }
  if (mode == OpenMode::CreateIfMissing) {
    if (path_.has_parent_path()) {
      MakeFolders(path_.parent_path());
    }
    MakeFile(path_);
  } else {
    struct stat info;
    if (::stat(path_.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        throw Platform::PlatformError(StoreNotFoundCode, "no toast store at " + path_.string());
      }
      FailSystem(errno, "cannot reach the toast store " + path_.string());
    }
    // SQLite writes the log and its index beside the file, so the folder must be writable too.
    const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
    readOnly_ = ::access(path_.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0;
  }
  connection_ = std::make_unique<SqliteConnection>(
      path_, std::chrono::milliseconds(BusyTimeoutMilliseconds),
      readOnly_ ? SqliteConnection::Access::ReadOnly : SqliteConnection::Access::ReadWrite);
  const PreparedFile prepared = PrepareFile(*connection_, path_, readOnly_, mode == OpenMode::CreateIfMissing);
  contentColumn_ = prepared.contentColumn;
  if (!readOnly_) {
    PrepareLedger(*connection_, prepared.ledger);
  }
}

SqliteToastStore::~SqliteToastStore() = default;

std::unique_lock<std::mutex> SqliteToastStore::Lock() {
  // Only this thread ever stores its own id, so a relaxed read that finds it is exact.
  if (operationThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    return {};
  }
  return std::unique_lock(mutex_);
}

template <typename Look>
std::invoke_result_t<Look, SqliteConnection&> SqliteToastStore::SnapshotAside(std::unique_lock<std::mutex>& lock,
                                                                              Look look) {
  if (operationThread_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
    lock = std::unique_lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
      {
        std::lock_guard reading(readerMutex_);
        if (!reader_) {
          reader_ = std::make_unique<SqliteConnection>(
              path_, std::chrono::milliseconds(BusyTimeoutMilliseconds),
              readOnly_ ? SqliteConnection::Access::ReadOnly : SqliteConnection::Access::ReadWrite);
        }
        auto answer = OnSnapshot(*reader_, [&] { return look(*reader_); });
        if (answer) {
          return answer;
        }
      }
      lock.lock();
    }
  }
  // Within this thread's operation the snapshot is the operation's own transaction.
  return OnSnapshot(*connection_, [&] { return look(*connection_); });
}

std::int64_t SqliteToastStore::WaitingCount(std::string_view app, Platform::Instant now) {
  if (operationThread_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
    Query count(*connection_, CountWaitingSql);
    count.Bind(app).Bind(TicksOf(now));
    return count.Next() ? count.Int(0) : 0;
  }
  // The operation holds the write lock, so only this object changes the schedule meanwhile.
  auto counted = scheduleCounts_.find(app);
  if (counted == scheduleCounts_.end()) {
    Query count(*connection_, CountScheduleSql);
    count.Bind(app);
    counted = scheduleCounts_.emplace(std::string(app), count.Next() ? count.Int(0) : 0).first;
  }
  Query due(*connection_, CountDueSql);
  due.Bind(app).Bind(TicksOf(now));
  return counted->second - (due.Next() ? due.Int(0) : 0);
}

void SqliteToastStore::BeginOperation() {
  if (operationThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    ++operationDepth_;
    return;
  }
  std::unique_lock lock(mutex_);
  operation_ = std::make_unique<Transaction>(*connection_, Transaction::Kind::Write);
  failuresBeforeOperation_ = connection_->Failures();
  operationDepth_ = 1;
  operationThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  lock.release();
}

void SqliteToastStore::EndOperation(bool report) {
  if (operationThread_.load(std::memory_order_relaxed) != std::this_thread::get_id() || --operationDepth_ > 0) {
    return;
  }
  // Whatever happens below, the object is free again once the transaction has ended.
  std::unique_lock lock(mutex_, std::adopt_lock);
  struct Release {
    SqliteToastStore& store;
    ~Release() {
      store.scheduleCounts_.clear();
      store.operationThread_.store(std::thread::id(), std::memory_order_relaxed);
    }
  } release{*this};
  const std::unique_ptr<Transaction> transaction = std::move(operation_);
  // A failure of the file or the disk undoes the whole operation (when the transaction goes).
  if (connection_->Failures() != failuresBeforeOperation_) {
    return;
  }
  if (report) {
    transaction->Commit();
    return;
  }
  try {
    transaction->Commit();
  } catch (const Platform::Error&) {
    // Another error is on its way; this one left nothing behind.
  } catch (const std::bad_alloc&) {
  }
}

std::filesystem::path SqliteToastStore::DefaultPath() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative XDG_DATA_HOME is invalid and to be ignored, as the base directory rules say.
  if (dataHome && *dataHome && fs::path(dataHome).is_absolute()) {
    base = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !fs::path(home).is_absolute()) {
      throw Platform::PlatformError(StorePathUnsetCode,
                                    "neither XDG_DATA_HOME nor HOME is set to an absolute folder, so the toast "
                                    "store has no default place");
    }
    base = fs::path(home) / ".local" / "share";
  }
  return base / "localnotification" / "toasts.db";
}

namespace {

// The schedule as delivery at now would leave it, without writing: the due toasts left out.
std::vector<ToastRecord> ScheduleAsDelivered(SqliteConnection& connection, std::string_view app,
                                             Platform::Instant now) {
  std::vector<ToastRecord> records = Select(connection, ScheduleSql, app);
  std::erase_if(records, [&](const ToastRecord& record) { return record.deliveryTicks <= TicksOf(now); });
  return records;
}

// The history as delivery at now would leave it, without writing: the due toasts after the shown
// ones, the oldest beyond the quota left out.
std::vector<ToastRecord> HistoryAsDelivered(SqliteConnection& connection, std::string_view app, Platform::Instant now) {
  std::vector<ToastRecord> records = Select(connection, HistorySql, app);
  Query due(connection, DueSql);
  due.Bind(app).Bind(TicksOf(now));
  for (ToastRecord& record : ReadRecords(due)) {
    records.push_back(std::move(record));
  }
  const std::size_t keep = ReadMaxHistory(connection);
  if (records.size() > keep) {
    records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(keep));
  }
  return records;
}

}  // namespace

// Only a delivery writes, so when nothing is due the answer comes from a snapshot without the
// write lock, and a process adding toasts one call after another, which takes that lock back
// within microseconds of each commit, cannot hold the caller up; nor can another thread's open
// operation (SnapshotAside). A store opened read-only answers as if it had delivered.
std::vector<ToastRecord> SqliteToastStore::ListAfterDelivery(std::string_view app, Platform::Instant now,
                                                             const char* sql, ListAsDelivered asDelivered) {
  std::unique_lock<std::mutex> lock;
  using Answer = std::optional<std::vector<ToastRecord>>;
  Answer answer = SnapshotAside(lock, [&](SqliteConnection& connection) -> Answer {
    if (readOnly_) {
      return asDelivered(connection, app, now);
    }
    if (AnyDue(connection, app, now)) {
      return std::nullopt;
    }
    return Select(connection, sql, app);
  });
  if (answer) {
    return std::move(*answer);
  }
  return DeliverThenRead(*connection_, scheduleCounts_, app, now, [&] { return Select(*connection_, sql, app); });
}

std::vector<ToastRecord> SqliteToastStore::Scheduled(std::string_view app, Platform::Instant now) {
  return ListAfterDelivery(app, now, ScheduleSql, &ScheduleAsDelivered);
}

void SqliteToastStore::VisitScheduled(std::string_view app, Platform::Instant now,
                                      const std::function<bool(ToastRecord&&)>& visit) {
  if (readOnly_) {
    ToastStore::VisitScheduled(app, now, visit);
    return;
  }
  // Toasts per batch: enough to make a snapshot's cost small, few enough to keep a batch's texts small.
  constexpr std::int64_t Batch = 64;
  const auto lastWaitingKey = [&](SqliteConnection& connection) {
    Query query(connection, LastWaitingKeySql);
    query.Bind(app);
    return query.Next() ? query.Int(0) : 0;
  };
  std::int64_t last = 0;
  {
    std::unique_lock<std::mutex> lock;
    using Answer = std::optional<std::int64_t>;
    const Answer answer = SnapshotAside(lock, [&](SqliteConnection& connection) -> Answer {
      if (AnyDue(connection, app, now)) return std::nullopt;
      return lastWaitingKey(connection);
    });
    last = answer
               ? *answer
               : DeliverThenRead(*connection_, scheduleCounts_, app, now, [&] { return lastWaitingKey(*connection_); });
  }
  // Keys only grow, so toasts added meanwhile lie after the last key and are not visited; toasts
  // taken out meanwhile are simply not found.
  std::int64_t after = 0;
  while (after < last) {
    std::vector<ToastRecord> records;
    {
      std::unique_lock<std::mutex> lock;
      using Answer = std::optional<std::vector<ToastRecord>>;
      records = *SnapshotAside(lock, [&](SqliteConnection& connection) -> Answer {
        std::vector<ToastRecord> batch;
        batch.reserve(static_cast<std::size_t>(Batch));
        {
          Query query(connection, ScheduleBatchSql);
          query.Bind(app).Bind(after).Bind(last).Bind(Batch);
          while (query.Next()) AddRecord(batch, query, static_cast<std::uint64_t>(query.Int(0)));
        }
        if (batch.empty()) return batch;
        // The values in the batch's key range, of its toasts and of any other toast there, matched by key.
        Query values(connection, ValuesInRangeSql);
        values.Bind(after).Bind(static_cast<std::int64_t>(batch.back().key));
        auto record = batch.begin();
        while (values.Next()) {
          const auto key = static_cast<std::uint64_t>(values.Int(0));
          while (record != batch.end() && record->key < key) ++record;
          if (record == batch.end()) break;
          if (record->key == key) AddValue(*record, values, 1);
        }
        return batch;
      });
    }
    if (records.empty()) return;
    after = static_cast<std::int64_t>(records.back().key);
    for (ToastRecord& record : records) {
      if (!visit(std::move(record))) return;
    }
  }
}

std::vector<ToastRecord> SqliteToastStore::History(std::string_view app, Platform::Instant now) {
  return ListAfterDelivery(app, now, HistorySql, &HistoryAsDelivered);
}

std::uint64_t SqliteToastStore::AddScheduled(std::string_view app, ToastRecord record, Platform::Instant now) {
  const auto lock = Lock();
  WriteCall transaction(*connection_, scheduleCounts_);
  const ToastLimits limits = ReadLimits(*connection_, contentColumn_);
  CheckContentSize(record, limits);
  // Counted before delivering so that a refusal leaves even the due toasts where they were.
  if (CountOf(WaitingCount(app, now)) >= limits.maxScheduled) {
    throw Platform::PlatformError(NotEnoughQuotaCode, "the application's toast schedule is full (" +
                                                          std::to_string(limits.maxScheduled) + " toasts)");
  }
  DeliverLocked(*connection_, scheduleCounts_, app, now);
  const std::uint64_t key = Insert(*connection_, app, record, std::nullopt);
  Count(scheduleCounts_, app, 1);
  transaction.Commit();
  return key;
}

std::uint64_t SqliteToastStore::AddShown(std::string_view app, ToastRecord record, Platform::Instant now) {
  const auto lock = Lock();
  WriteCall transaction(*connection_, scheduleCounts_);
  const ToastLimits limits = ReadLimits(*connection_, contentColumn_);
  CheckContentSize(record, limits);
  DeliverLocked(*connection_, scheduleCounts_, app, now);
  record.deliveryTicks = TicksOf(now);
  const std::uint64_t key = Insert(*connection_, app, record, NextPlace(*connection_, app));
  TrimHistory(*connection_, app, limits.maxHistory);
  transaction.Commit();
  return key;
}

bool SqliteToastStore::RemoveScheduled(std::string_view app, std::uint64_t key, Platform::Instant now) {
  const auto lock = Lock();
  WriteCall transaction(*connection_, scheduleCounts_);
  DeliverLocked(*connection_, scheduleCounts_, app, now);
  bool removed = false;
  // Keys are SQLite row ids, so a key past their range was never given.
  if (key <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    Query(*connection_, RemoveScheduledSql).Bind(app).Bind(static_cast<std::int64_t>(key)).Run();
    removed = connection_->Changes() > 0;
    Count(scheduleCounts_, app, -connection_->Changes());
  }
  transaction.Commit();
  return removed;
}

std::size_t SqliteToastStore::RemoveShown(std::string_view app, std::string_view tag, std::string_view group,
                                          Platform::Instant now) {
  const auto lock = Lock();
  WriteCall transaction(*connection_, scheduleCounts_);
  DeliverLocked(*connection_, scheduleCounts_, app, now);
  Query(*connection_, RemoveShownSql).Bind(app).Bind(tag).Bind(group).Run();
  const auto removed = static_cast<std::size_t>(connection_->Changes());
  // One the history already let go is removed from the agent's view as well, not shown late.
  Query(*connection_, ForgetMissedByTagSql).Bind(app).Bind(tag).Bind(group).Run();
  transaction.Commit();
  return removed;
}

void SqliteToastStore::ClearHistory(std::string_view app, Platform::Instant now) {
  const auto lock = Lock();
  WriteCall transaction(*connection_, scheduleCounts_);
  DeliverLocked(*connection_, scheduleCounts_, app, now);
  Query(*connection_, ClearHistorySql).Bind(app).Run();
  Query(*connection_, ForgetAllMissedSql).Bind(app).Run();
  transaction.Commit();
}

std::size_t SqliteToastStore::UpdateShown(std::string_view app, std::string_view tag, std::string_view group,
                                          const NotificationDataRecord& data, Platform::Instant now) {
  const auto lock = Lock();
  WriteCall transaction(*connection_, scheduleCounts_);
  DeliverLocked(*connection_, scheduleCounts_, app, now);
  std::vector<std::pair<std::int64_t, std::int64_t>> matched;  // key, stored sequence number
  {
    Query query(*connection_, MatchShownSql);
    query.Bind(app).Bind(tag).Bind(group);
    while (query.Next()) {
      // A toast without data takes any data, as one whose sequence number is 0.
      matched.emplace_back(query.Int(0), query.IsNull(1) ? 0 : query.Int(1));
    }
  }
  for (const auto& [key, stored] : matched) {
    // Data sent out of order must not overwrite newer data; 0 opts out of the ordering.
    if (data.sequenceNumber != 0 && data.sequenceNumber <= stored) {
      continue;
    }
    Query(*connection_, ReplaceDataSql).Bind(std::int64_t{data.sequenceNumber}).Bind(key).Run();
    SetValues(*connection_, key, data.values);
  }
  transaction.Commit();
  return matched.size();
}

std::vector<ToastRecord> SqliteToastStore::DeliverDue(std::string_view app, Platform::Instant now) {
  std::unique_lock<std::mutex> lock;
  // Nothing due needs no write lock; one found is looked for again under it.
  const auto nothingDue = SnapshotAside(lock, [&](SqliteConnection& connection) -> std::optional<bool> {
    return AnyDue(connection, app, now) ? std::nullopt : std::optional(true);
  });
  if (nothingDue) {
    return {};
  }
  WriteCall transaction(*connection_, scheduleCounts_);
  std::vector<ToastRecord> moved = DeliverLocked(*connection_, scheduleCounts_, app, now);
  transaction.Commit();
  return moved;
}

NotificationSetting SqliteToastStore::Setting(std::string_view app) {
  std::unique_lock<std::mutex> lock;
  return *SnapshotAside(lock, [&](SqliteConnection& connection) -> std::optional<NotificationSetting> {
    Query query(connection, ReadSettingSql);
    query.Bind(app);
    if (!query.Next()) {
      return NotificationSetting::Enabled;
    }
    return static_cast<NotificationSetting>(static_cast<std::int32_t>(query.Int(0)));
  });
}

void SqliteToastStore::Setting(std::string_view app, NotificationSetting value) {
  const auto lock = Lock();
  Query(*connection_, WriteSettingSql).Bind(app).Bind(std::int64_t{static_cast<std::int32_t>(value)}).Run();
}

ToastLimits SqliteToastStore::Limits() {
  std::unique_lock<std::mutex> lock;
  return *SnapshotAside(lock, [&](SqliteConnection& connection) -> std::optional<ToastLimits> {
    return ReadLimits(connection, contentColumn_);
  });
}

void SqliteToastStore::Limits(ToastLimits value) {
  const auto lock = Lock();
  WriteLimits(*connection_, value, contentColumn_);
}

// Delivery agent bookkeeping (the announced and updated marks; see the header).

std::vector<ToastRecord> SqliteToastStore::TakeUnannounced(std::string_view app, Platform::Instant now) {
  const auto lock = Lock();
  // The delivery agent asks this again and again; when there is nothing to deliver or take, the
  // answer comes from a snapshot without the write lock.
  const bool nothingToTake = OnSnapshot(*connection_, [&] {
    return !AnyDue(*connection_, app, now) && !AnyMarked(*connection_, AnyUnannouncedSql, app) &&
           !AnyMarked(*connection_, AnyMissedSql, app);
  });
  if (nothingToTake) {
    return {};
  }
  WriteCall transaction(*connection_, scheduleCounts_);
  DeliverLocked(*connection_, scheduleCounts_, app, now);
  std::vector<ToastRecord> records;
  for (PendingToast& pending : SelectPending(*connection_, app)) {
    records.push_back(std::move(pending.toast));
  }
  if (!records.empty()) {
    Query(*connection_, MarkAnnouncedSql).Bind(app).Run();
    Query(*connection_, ForgetAllMissedSql).Bind(app).Run();
    Query(*connection_, ForgetAllSendingSql).Bind(app).Run();
  }
  transaction.Commit();
  return records;
}

std::vector<ToastRecord> SqliteToastStore::TakeUpdated(std::string_view app) {
  const auto lock = Lock();
  if (!OnSnapshot(*connection_, [&] { return AnyMarked(*connection_, AnyUpdatedSql, app); })) {
    return {};
  }
  WriteCall transaction(*connection_, scheduleCounts_);
  std::vector<ToastRecord> records = Select(*connection_, UpdatedSql, app);
  if (!records.empty()) {
    Query(*connection_, ClearUpdatedSql).Bind(app).Run();
  }
  transaction.Commit();
  return records;
}

std::vector<PendingToast> SqliteToastStore::PendingShown(std::string_view app, Platform::Instant now) {
  std::unique_lock<std::mutex> lock;
  using Answer = std::optional<std::vector<PendingToast>>;
  Answer answer = SnapshotAside(lock, [&](SqliteConnection& connection) -> Answer {
    if (!readOnly_ && AnyDue(connection, app, now)) {
      return std::nullopt;
    }
    // Most polls find nothing: two index probes instead of the record reads.
    if (!AnyMarked(connection, AnyUnannouncedSql, app) && !AnyMarked(connection, AnyMissedSql, app)) {
      return std::vector<PendingToast>();
    }
    return SelectPending(connection, app);
  });
  if (answer) {
    return std::move(*answer);
  }
  return DeliverThenRead(*connection_, scheduleCounts_, app, now, [&] { return SelectPending(*connection_, app); });
}

void SqliteToastStore::Acknowledge(std::string_view app, std::uint64_t key, std::uint32_t desktopId) {
  if (key > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return;
  }
  const auto storedKey = static_cast<std::int64_t>(key);
  const auto lock = Lock();
  CommitWithoutSync(*connection_, [&] {
    Query(*connection_, AcknowledgeSql).Bind(app).Bind(storedKey).Run();
    if (desktopId != 0) {
      Query(*connection_, KeepDesktopIdSql).Bind(app).Bind(storedKey).Bind(std::int64_t{desktopId}).Run();
    }
    Query(*connection_, ForgetMissedSql).Bind(app).Bind(storedKey).Run();
    Query(*connection_, SentSql).Bind(app).Bind(storedKey).Run();
  });
}

std::vector<UpdatedToast> SqliteToastStore::PendingUpdated(std::string_view app) {
  const auto lock = Lock();
  return OnSnapshot(*connection_, [&] {
    std::vector<UpdatedToast> updated;
    if (!AnyMarked(*connection_, AnyUpdatedSql, app)) {
      return updated;
    }
    std::map<std::uint64_t, std::pair<std::int64_t, std::uint32_t>> marks;  // key: update count, desktop id
    {
      Query query(*connection_, UpdateCountsSql);
      query.Bind(app);
      while (query.Next()) {
        marks[static_cast<std::uint64_t>(query.Int(0))] = {query.Int(1), static_cast<std::uint32_t>(query.Int(2))};
      }
    }
    for (ToastRecord& record : Select(*connection_, UpdatedSql, app)) {
      const auto& [update, desktopId] = marks[record.key];
      updated.push_back({std::move(record), update, desktopId});
    }
    return updated;
  });
}

void SqliteToastStore::AcknowledgeUpdate(std::string_view app, std::uint64_t key, std::int64_t update,
                                         std::uint32_t desktopId) {
  if (key > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return;
  }
  const auto storedKey = static_cast<std::int64_t>(key);
  const auto lock = Lock();
  CommitWithoutSync(*connection_, [&] {
    Query(*connection_, AcknowledgeUpdateSql).Bind(app).Bind(storedKey).Bind(update).Run();
    if (desktopId != 0) {
      Query(*connection_, KeepDesktopIdSql).Bind(app).Bind(storedKey).Bind(std::int64_t{desktopId}).Run();
    }
  });
}

void SqliteToastStore::Sending(std::string_view app, std::uint64_t key) {
  if (key > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return;
  }
  const auto lock = Lock();
  CommitWithoutSync(*connection_,
                    [&] { Query(*connection_, SendingSql).Bind(app).Bind(static_cast<std::int64_t>(key)).Run(); });
}

std::uint32_t SqliteToastStore::DesktopId(std::string_view app, std::uint64_t key) {
  if (key > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return 0;
  }
  const auto lock = Lock();
  return OnSnapshot(*connection_, [&] {
    Query query(*connection_, DesktopIdSql);
    query.Bind(app).Bind(static_cast<std::int64_t>(key));
    return query.Next() ? static_cast<std::uint32_t>(query.Int(0)) : 0u;
  });
}

std::optional<ToastRecord> SqliteToastStore::ShownWithDesktopId(std::string_view app, std::uint32_t desktopId) {
  const auto lock = Lock();
  std::vector<ToastRecord> found = OnSnapshot(*connection_, [&] {
    Query query(*connection_, ShownWithDesktopIdSql);
    query.Bind(app).Bind(std::int64_t{desktopId});
    return ReadRecords(query);
  });
  if (found.empty()) {
    return std::nullopt;
  }
  return std::move(found.front());
}

void SqliteToastStore::ForgetDesktopId(std::string_view app, std::optional<std::uint32_t> desktopId) {
  const auto lock = Lock();
  Transaction transaction(*connection_, Transaction::Kind::Write);
  if (desktopId) {
    Query(*connection_, ForgetDesktopIdSql).Bind(app).Bind(std::int64_t{*desktopId}).Run();
    Query(*connection_, ForgetClosingIdSql).Bind(app).Bind(std::int64_t{*desktopId}).Run();
  } else {
    Query(*connection_, ForgetDesktopIdsSql).Bind(app).Run();
    Query(*connection_, ForgetClosingIdsSql).Bind(app).Run();
  }
  transaction.Commit();
}

std::vector<std::uint32_t> SqliteToastStore::TakeClosing(std::string_view app) {
  const auto lock = Lock();
  if (!OnSnapshot(*connection_, [&] { return AnyMarked(*connection_, AnyClosingSql, app); })) {
    return {};
  }
  Transaction transaction(*connection_, Transaction::Kind::Write);
  std::vector<std::uint32_t> ids;
  {
    Query query(*connection_, ClosingSql);
    query.Bind(app);
    while (query.Next()) {
      ids.push_back(static_cast<std::uint32_t>(query.Int(0)));
    }
  }
  Query(*connection_, ForgetClosingIdsSql).Bind(app).Run();
  transaction.Commit();
  return ids;
}

std::vector<std::string> SqliteToastStore::Applications() {
  const auto lock = Lock();
  return OnSnapshot(*connection_, [&] {
    Query query(*connection_, ApplicationsSql);
    std::vector<std::string> apps;
    while (query.Next()) {
      apps.push_back(query.Text(0));
    }
    return apps;
  });
}

}  // namespace Lnp::Storage
