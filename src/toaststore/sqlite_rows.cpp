// The rows of the toast store: a toast's record and values as the codec of RecordColumns reads and
// writes them, and the quotas' row.

#include <string>

#include "platform/error.h"
#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

// The new toast's app and place, then its record columns but the key, which SQLite gives.
constexpr auto InsertToastSql = MakeStatement([] {
  // The two leading placeholders are for app and place. Then comes one more for each record column
  // except toast_key; for example, four record columns including the key give five placeholders.
  std::string values = "?, ?";
  for (const RecordColumn& column : RecordColumns) {
    if (column.name != "toast_key") values += ", ?";
  }
  return "INSERT INTO toasts (app, place, " + RecordColumnsSql({}, false) + ") VALUES (" + values + ")";
});
// An upsert: a name the toast already has gets the new value, and its other names are left as they
// are.
constexpr const char* SetValueSql =
    "INSERT INTO toast_values (toast_key, name, value) VALUES (?, ?, ?) "
    "ON CONFLICT (toast_key, name) DO UPDATE SET value = excluded.value";
// max_content came later: a file made before has no such column until opened for writing, and a
// NULL there means the default. Code that knows only the first two columns leaves it alone.
constexpr const char* ReadLimitsSql = "SELECT max_scheduled, max_history, max_content FROM limits WHERE id = 1";
// NULL stands in for the third column, so ReadLimits reads three columns either way, and the
// default content limit stays.
constexpr const char* ReadFirstLimitsSql = "SELECT max_scheduled, max_history, NULL FROM limits WHERE id = 1";
constexpr const char* ReadMaxHistorySql = "SELECT max_history FROM limits WHERE id = 1";
constexpr const char* WriteContentLimitSql = "UPDATE limits SET max_content = ? WHERE id = 1";
constexpr const char* WriteLimitsSql =
    "INSERT INTO limits (id, max_scheduled, max_history) VALUES (1, ?, ?) "
    "ON CONFLICT (id) DO UPDATE SET max_scheduled = excluded.max_scheduled, max_history = excluded.max_history";

// ReadRecords uses this column to tell where one toast's rows end.
constexpr int KeyColumn = RecordColumnAt("toast_key");
// A value's name and text follow the record columns.
constexpr int ValueNameColumn = static_cast<int>(RecordColumns.size());

}  // namespace

// Each column's read callback is given its position in RecordColumns, so the query must select the
// record columns first and in that order.
ToastRecord& AddRecord(std::vector<ToastRecord>& records, const Query& query) {
  ToastRecord& record = records.emplace_back();
  for (std::size_t column = 0; column < RecordColumns.size(); ++column) {
    RecordColumns[column].read(query, static_cast<int>(column), record);
  }
  return record;
}

void AddValue(ToastRecord& record, const Query& query, int nameColumn) {
  // The data is made on the first value, so a toast with no values keeps no data.
  NotificationDataRecord& data = record.data ? *record.data : record.data.emplace();
  // A repeated name keeps the later value.
  data.values.insert_or_assign(std::string(query.StoredView(nameColumn)), query.StoredView(nameColumn + 1));
}

// Expects a toast's rows to be adjacent, one row per value. A new record starts whenever the key
// differs from the previous row's key. A row with a NULL name adds a record with no values.
std::vector<ToastRecord> ReadRecords(Query& query) {
  std::vector<ToastRecord> records;
  while (query.Next()) {
    const auto key = static_cast<std::uint64_t>(query.Int(KeyColumn));
    if (records.empty() || records.back().key != key) AddRecord(records, query);
    if (!query.IsNull(ValueNameColumn)) AddValue(records.back(), query, ValueNameColumn);
  }
  return records;
}

std::vector<ToastRecord> Select(SqliteConnection& connection, const char* sql, std::string_view app) {
  Query query(connection, sql);
  query.Bind(app);
  return ReadRecords(query);
}

void SetValues(SqliteConnection& connection, std::int64_t key, const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    Query(connection, SetValueSql).Bind(key).Bind(name).Bind(value).Run();
  }
}

// Columns without a bind callback get no placeholder, as in InsertToastSql. The key is read right
// after the insert, before SetValues adds value rows.
std::uint64_t Insert(SqliteConnection& connection, std::string_view app, const ToastRecord& record,
                     std::optional<std::int64_t> place) {
  {
    Query insert(connection, InsertToastSql);
    insert.Bind(app).Bind(place);
    for (const RecordColumn& column : RecordColumns) {
      if (column.bind) column.bind(insert, record);
    }
    insert.Run();
  }
  const std::int64_t key = connection.LastInsertKey();
  if (record.data) {
    SetValues(connection, key, record.data->values);
  }
  return static_cast<std::uint64_t>(key);
}

bool AnyOf(SqliteConnection& connection, const char* sql, std::string_view app) {
  Query query(connection, sql);
  query.Bind(app);
  // A query that gives no row counts as false.
  return query.Next() && query.Int(0) != 0;
}

ToastLimits ReadLimits(SqliteConnection& connection, bool contentColumn) {
  Query query(connection, contentColumn ? ReadLimitsSql : ReadFirstLimitsSql);
  ToastLimits limits;
  // With no limits row, the defaults of ToastLimits are returned.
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
  // With no row, the default of ToastLimits is used.
  return query.Next() ? CountOf(query.Int(0)) : ToastLimits{}.maxHistory;
}

void WriteLimits(SqliteConnection& connection, const ToastLimits& limits, bool contentColumn) {
  // Without the max_content column the file was opened read-only, because PrepareFile adds the
  // column to every writable file. The call is refused before any transaction starts.
  if (!contentColumn) {
    throw Platform::PlatformError(StoreAccessDeniedCode, "toast store " + connection.Name() + " is read-only");
  }
  // Both updates commit together. The first creates row 1 or overwrites its two counts, and the
  // second sets max_content.
  Transaction writing(connection, Transaction::Kind::Write);
  Query(connection, WriteLimitsSql).Bind(StoredCount(limits.maxScheduled)).Bind(StoredCount(limits.maxHistory)).Run();
  Query(connection, WriteContentLimitSql).Bind(StoredCount(limits.maxContentBytes)).Run();
  writing.Commit();
}

}  // namespace Lnp::Storage
