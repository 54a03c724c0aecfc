// The series (series_book.h): their table beside the toasts, the store's two rules for a series'
// id (its end with its toasts, no toast added twice) and the book's calls.

#include <string>

#include "toaststore/series_book.h"
#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

// A table and a trigger only, added to a store made by any earlier version, which reads and writes
// the file as before (and ends no series). The trigger ends a series when a waiting toast of its
// id leaves other than by delivery (which moves it, deleting nothing).
constexpr const char* SeriesSql = R"sql(
CREATE TABLE IF NOT EXISTS series (
  app TEXT NOT NULL,
  id TEXT NOT NULL,
  part INTEGER NOT NULL,
  record TEXT NOT NULL,
  options TEXT NOT NULL,
  rule TEXT NOT NULL,
  until_ticks INTEGER,
  window INTEGER NOT NULL,
  next_occurrence INTEGER NOT NULL,
  created_ticks INTEGER NOT NULL,
  PRIMARY KEY (app, id, part)
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS series_end_on_cancel AFTER DELETE ON toasts
  WHEN old.place IS NULL AND old.grp = '' BEGIN
  DELETE FROM series WHERE app = old.app AND id = old.tag;
END;
)sql";
// Looks for the trigger rather than the table: SeriesSql creates both in one transaction, so a
// store with the trigger has the table too.
constexpr const char* SeriesPresentSql =
    "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'trigger' AND name = 'series_end_on_cancel')";
constexpr const char* IsSeriesSql = "SELECT EXISTS (SELECT 1 FROM series WHERE app = ? AND id = ?)";
// The toast of the id that stands for an occurrence due at `due`: one due then, or one the walk
// moved up to the present, due at most a second before.
constexpr const char* StandingToastSql =
    "SELECT toast_key FROM toasts WHERE app = ? AND tag = ? AND grp = '' AND due > ? AND due <= ? "
    "ORDER BY place IS NOT NULL, toast_key LIMIT 1";
// Removes every part of the id at once.
constexpr const char* EndSeriesSql = "DELETE FROM series WHERE app = ? AND id = ?";
constexpr const char* PutRowSql =
    "INSERT INTO series (app, id, part, record, options, rule, until_ticks, window, next_occurrence, created_ticks) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Ids are stored as decimal text, so they are sorted as integers; plain text order would put "10"
// before "9".
constexpr const char* SelectRowsSql =
    "SELECT app, id, part, record, options, rule, until_ticks, window, next_occurrence, created_ticks "
    "FROM series WHERE app = ? ORDER BY CAST(id AS INTEGER), part";
constexpr const char* SelectRowsOfIdSql =
    "SELECT app, id, part, record, options, rule, until_ticks, window, next_occurrence, created_ticks "
    "FROM series WHERE app = ? AND id = ? ORDER BY part";
constexpr const char* ApplicationsSql = "SELECT DISTINCT app FROM series ORDER BY app";
// One row per series id, because GROUP BY merges its parts, with the number of its waiting toasts
// outside a group whose tag is that id; a series with none counts 0.
constexpr const char* WaitingSql =
    "SELECT s.id, (SELECT COUNT(*) FROM toasts AS t WHERE t.app = s.app AND t.tag = s.id AND t.grp = '' "
    "AND t.place IS NULL) FROM series AS s WHERE s.app = ? GROUP BY s.id";
// MAX stops next_occurrence from moving back: stored 7 with next 5 stays 7. SQLite still counts
// the matched row as changed, so Advance reports any existing row.
constexpr const char* AdvanceSql =
    "UPDATE series SET next_occurrence = MAX(next_occurrence, ?) WHERE app = ? AND id = ? AND part = ?";
// Each deleted row matches the trigger's condition, so the trigger deletes the series rows of this
// id as well.
constexpr const char* TakeWaitingSql = "DELETE FROM toasts WHERE app = ? AND tag = ? AND grp = '' AND place IS NULL";

// A second: the most the walk moves an occurrence up to the present.
constexpr std::int64_t SecondTicks = 10'000'000;

// Matches the text form in which toasts.tag holds a series id.
std::string IdText(std::int32_t id) { return std::to_string(id); }

// Column positions follow the SELECT lists of SelectRowsSql and SelectRowsOfIdSql. A NULL
// until_ticks leaves untilTicks unset.
std::vector<SeriesRow> ReadRows(Query& query) {
  std::vector<SeriesRow> rows;
  while (query.Next()) {
    SeriesRow row;
    row.app = query.Text(0);
    row.id = static_cast<std::int32_t>(std::stol(query.Text(1)));
    row.part = static_cast<std::int32_t>(query.Int(2));
    row.record = query.Text(3);
    row.options = query.Text(4);
    row.rule = query.Text(5);
    if (!query.IsNull(6)) row.untilTicks = query.Int(6);
    row.window = static_cast<std::int32_t>(query.Int(7));
    row.nextOccurrence = static_cast<std::int32_t>(query.Int(8));
    row.createdTicks = query.Int(9);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The primary key (app, id, part) makes a second insert of the same part fail, so callers remove
// the id's rows first.
void InsertRow(SqliteConnection& connection, const SeriesRow& row) {
  Query(connection, PutRowSql)
      .Bind(row.app)
      .Bind(IdText(row.id))
      .Bind(std::int64_t{row.part})
      .Bind(row.record)
      .Bind(row.options)
      .Bind(row.rule)
      .Bind(row.untilTicks)
      .Bind(std::int64_t{row.window})
      .Bind(std::int64_t{row.nextOccurrence})
      .Bind(row.createdTicks)
      .Run();
}

}  // namespace

// Checks on a snapshot first, so a store that already has the series needs no write lock. A store
// this process may not write goes on without the series, and any other error propagates.
void PrepareSeries(SqliteConnection& connection) {
  const bool present = OnSnapshot(connection, [&] {
    Query query(connection, SeriesPresentSql);
    query.Next();
    return query.Int(0) != 0;
  });
  if (present) return;
  try {
    Transaction writing(connection, Transaction::Kind::Write);
    connection.Execute(SeriesSql, "cannot create the series table");
    writing.Commit();
  } catch (const Platform::PlatformError& error) {
    if (error.Code() != StoreAccessDeniedCode) throw;
  }
}

// The occurrence window is (deliveryTicks − 1 s, deliveryTicks]: with deliveryTicks 50'000'000 it
// matches due from 40'000'001 through 50'000'000. Waiting toasts come before shown ones, then the
// lowest key. Returns nothing when the tag names no series.
std::optional<std::uint64_t> StandingSeriesToast(SqliteConnection& connection, std::string_view app,
                                                 const ToastRecord& record) {
  if (IsPhantom(record)) return std::nullopt;
  {
    Query query(connection, IsSeriesSql);
    query.Bind(app).Bind(record.tag);
    if (!query.Next() || query.Int(0) == 0) return std::nullopt;
  }
  Query query(connection, StandingToastSql);
  query.Bind(app).Bind(record.tag).Bind(record.deliveryTicks - SecondTicks).Bind(record.deliveryTicks);
  if (!query.Next()) return std::nullopt;
  return static_cast<std::uint64_t>(query.Int(0));
}

void EndSeries(SqliteConnection& connection, std::string_view app, std::string_view tag) {
  Query(connection, EndSeriesSql).Bind(app).Bind(tag).Run();
}

SeriesBook::SeriesBook(const SqliteToastStore& store) : session_(store.Session()) {}

SeriesBook::~SeriesBook() = default;

// All deletes run before any insert. With rows for id 3, parts 0 and 1, deleting per row would
// erase part 0 just before part 1 is inserted. Every part of each named id is replaced.
void SeriesBook::Put(const std::vector<SeriesRow>& rows) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  for (const SeriesRow& row : rows) Query(connection, EndSeriesSql).Bind(row.app).Bind(IdText(row.id)).Run();
  for (const SeriesRow& row : rows) InsertRow(connection, row);
  transaction.Commit();
}

std::vector<SeriesRow> SeriesBook::Series(std::string_view app) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  return OnSnapshot(connection, [&] {
    Query query(connection, SelectRowsSql);
    query.Bind(app);
    return ReadRows(query);
  });
}

std::vector<std::string> SeriesBook::Applications() {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  return OnSnapshot(connection, [&] {
    Query query(connection, ApplicationsSql);
    std::vector<std::string> apps;
    while (query.Next()) apps.push_back(query.Text(0));
    return apps;
  });
}

// A writable session delivers first, so toasts due by now are moved out and not counted. A
// read-only session counts the waiting rows as stored.
std::map<std::int32_t, std::size_t> SeriesBook::Waiting(std::string_view app, Platform::Instant now) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  const auto count = [&] {
    Query query(connection, WaitingSql);
    query.Bind(app);
    std::map<std::int32_t, std::size_t> waiting;
    while (query.Next()) {
      waiting[static_cast<std::int32_t>(std::stol(query.Text(0)))] = static_cast<std::size_t>(query.Int(1));
    }
    return waiting;
  };
  if (session_->ReadOnly()) return OnSnapshot(connection, count);
  return DeliverThenRead(*session_, app, now, count);
}

// Returns true when the part exists, even if next was not later than the stored value.
bool SeriesBook::Advance(std::string_view app, std::int32_t id, std::int32_t part, std::int32_t next) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  Query(connection, AdvanceSql).Bind(std::int64_t{next}).Bind(app).Bind(IdText(id)).Bind(std::int64_t{part}).Run();
  // Read right after the update, before the commit runs another statement.
  const bool found = connection.Changes() > 0;
  transaction.Commit();
  return found;
}

bool SeriesBook::End(std::string_view app, std::int32_t id) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  EndSeries(connection, app, IdText(id));
  const bool found = connection.Changes() > 0;
  transaction.Commit();
  return found;
}

// Delivery runs first, so toasts already due reach the history and are not taken.
std::size_t SeriesBook::TakeWaiting(std::string_view app, std::int32_t id, Platform::Instant now) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  DeliverLocked(*session_, app, now);
  std::vector<SeriesRow> rows;
  {
    // Read before the delete because the trigger removes these rows with the toasts.
    Query query(connection, SelectRowsOfIdSql);
    query.Bind(app).Bind(IdText(id));
    rows = ReadRows(query);
  }
  Query(connection, TakeWaitingSql).Bind(app).Bind(IdText(id)).Run();
  // sqlite3_changes leaves out the trigger's deletions, so this counts only the toasts taken.
  const auto taken = static_cast<std::size_t>(connection.Changes());
  // The trigger ended the series with its toasts; it goes on.
  for (const SeriesRow& row : rows) InsertRow(connection, row);
  // The schedule's running count is read afresh on its next use.
  if (const auto found = session_->Counts().find(app); found != session_->Counts().end()) {
    session_->Counts().erase(found);
  }
  transaction.Commit();
  return taken;
}

}  // namespace Lnp::Storage
