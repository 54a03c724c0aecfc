// The toast store's layout: the tables of a new file, the checks that an existing file is a toast
// store this code reads, and what an older store gains when opened to write.

#include <sys/stat.h>

#include <string>

#include "platform/error.h"
#include "toaststore/sqlite_private.h"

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
// The count of the updates of each shown toast since the agent last showed it, beside the toasts
// (the row goes with the toast). toasts.updated stays 1 while there is any, which is what a version
// without this table looks for; the counts such a version's successor kept in toasts.updated move
// here when the table is made.
constexpr const char* UpdateCountsSql = R"sql(
CREATE TABLE IF NOT EXISTS toast_updates (
  toast_key INTEGER PRIMARY KEY,
  count INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS toasts_drop_updates AFTER DELETE ON toasts BEGIN
  DELETE FROM toast_updates WHERE toast_key = old.toast_key;
END;
INSERT OR REPLACE INTO toast_updates (toast_key, count) SELECT toast_key, updated FROM toasts WHERE updated > 1;
UPDATE toasts SET updated = 1 WHERE updated > 1;
)sql";
constexpr const char* UpdateCountsPresentSql =
    "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND name = 'toasts_drop_updates')";
// The ledger's last object: when it is there, so is the rest.
constexpr const char* LedgerPresentSql =
    "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND name = 'activations_drop_inputs')";
// Added later beside the ledger, the same way. desktop_open keeps the desktop's notification id of
// each announced toast the history quota let go, still open on the desktop for all the store
// knows, so that clearing or removing it closes it too; missed_toasts gets an index for its
// bounds (retention.h), and a dropped missed toast leaves no mark of being sent.
constexpr const char* OpenNotificationsSql = R"sql(
CREATE TABLE IF NOT EXISTS desktop_open (
  toast_key INTEGER PRIMARY KEY,
  app TEXT NOT NULL,
  tag TEXT NOT NULL,
  grp TEXT NOT NULL,
  desktop_id INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS desktop_open_by_id ON desktop_open (app, desktop_id);
CREATE INDEX IF NOT EXISTS missed_by_place ON missed_toasts (app, place);
CREATE TRIGGER IF NOT EXISTS missed_drop_sending AFTER DELETE ON missed_toasts BEGIN
  DELETE FROM desktop_sending WHERE toast_key = old.toast_key AND NOT EXISTS
    (SELECT 1 FROM toasts WHERE toast_key = old.toast_key);
END;
)sql";
// The last object of OpenNotificationsSql.
constexpr const char* OpenNotificationsPresentSql =
    "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND name = 'missed_drop_sending')";
constexpr const char* HasContentLimitSql =
    "SELECT COUNT(*) FROM pragma_table_info('limits') WHERE name = 'max_content'";
constexpr const char* AddContentLimitSql = "ALTER TABLE limits ADD COLUMN max_content INTEGER";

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
    // A database in memory (the empty store a reader is served) has no file to hold other bytes.
    const char* const name = sqlite3_db_filename(connection.Handle(), "main");
    struct stat info;
    state.empty = name == nullptr || *name == '\0' || (::stat(file.c_str(), &info) == 0 && info.st_size == 0);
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
// writes nothing and refuses a new file. A writable file is not read whole when opened: calls meet
// damage on the pages they read, and the first write transaction runs EnterWriters, which checks
// the whole file only after a writer died with the store open (a check of every page costs what
// the whole file holds, however little a call touches). The max_content column is added here to
// a writable file made before it existed.
PreparedFile PrepareFile(SqliteConnection& connection, const fs::path& file, bool readOnly,
                         std::optional<std::int64_t>& writerKey) {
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
    throw Platform::PlatformError(
        StoreNotFoundCode, "no toast store at " + name + " (an empty file, which reading does not make a store)");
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
  connection.KnownStore();
  PreparedFile prepared{HasColumn(connection, "limits", "max_content"), state.ledger};
  if (readOnly) {
    return prepared;
  }
  // Closing checkpoints the log into the file, once the file may be written. Until the connection
  // has written, its close leaves the log and its index for the next process to open instead of
  // making them anew.
  const auto mayWrite = [&connection] {
    sqlite3_db_config(connection.Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  };
  // A store made here is in the log already; one whose file lost the mode (a copy, a restore) was
  // last written by another program, so it is checked whole before it is switched, which writes.
  bool logged = false;
  {
    Query mode(connection, "PRAGMA journal_mode");
    logged = mode.Next() && mode.View(0) == "wal";
  }
  if (!logged) {
    CheckIntact(connection);
    mayWrite();
  }
  connection.CheckBeforeFirstWrite([&connection, mayWrite, &writerKey] {
    writerKey = EnterWriters(connection);
    mayWrite();
  });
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

// Adds the delivery ledger and activation tables to a store that lacks them (present: what the
// file held when opened). A store this process may only read is left as it is: the calls that
// would need the tables fail on it anyway.
void PrepareLedger(SqliteConnection& connection, bool present) {
  if (present && ReadNumber(connection, OpenNotificationsPresentSql) != 0) {
    return;
  }
  try {
    Transaction writing(connection, Transaction::Kind::Write);
    connection.Execute(LedgerSql, "cannot create the delivery tables");
    connection.Execute(OpenNotificationsSql, "cannot create the delivery tables");
    writing.Commit();
  } catch (const Platform::PlatformError& error) {
    if (error.Code() != StoreAccessDeniedCode) {
      throw;
    }
  }
}

// Adds the update counts to a store that lacks them, moving the counts kept in toasts.updated; a
// store this process may not write is left as it is, as by PrepareLedger.
void PrepareUpdateCounts(SqliteConnection& connection) {
  if (ReadNumber(connection, UpdateCountsPresentSql) != 0) {
    return;
  }
  try {
    Transaction writing(connection, Transaction::Kind::Write);
    connection.Execute(UpdateCountsSql, "cannot create the update counts");
    writing.Commit();
  } catch (const Platform::PlatformError& error) {
    if (error.Code() != StoreAccessDeniedCode) {
      throw;
    }
  }
}
}  // namespace

bool PrepareLayout(SqliteConnection& connection, const fs::path& file, bool readOnly,
                   std::optional<std::int64_t>& writerKey) {
  const PreparedFile prepared = PrepareFile(connection, file, readOnly, writerKey);
  if (!readOnly) {
    PrepareLedger(connection, prepared.ledger);
    PrepareSeries(connection);
    PrepareUpdateCounts(connection);
  }
  return prepared.contentColumn;
}

}  // namespace Lnp::Storage
