// The activation queue: the activations tables that every writable store has (sqlite_schema.cpp).

#include <string>

#include "toaststore/activation_queue.h"
#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

// The key is not given here: AddActivation takes the row id SQLite assigns, through LastInsertKey,
// as the activation's key.
constexpr const char* InsertActivationSql =
    "INSERT INTO activations (app, tag, arguments, action, ticks) VALUES (?, ?, ?, ?, ?)";
// A second value for the same input name of one activation replaces the first instead of failing
// on the (activation_key, name) pair.
constexpr const char* InsertActivationInputSql =
    "INSERT INTO activation_inputs (activation_key, name, value) VALUES (?, ?, ?) "
    "ON CONFLICT (activation_key, name) DO UPDATE SET value = excluded.value";
// The left join gives one row per input, or a single row with NULL name and value for an
// activation without inputs; ordering by key keeps each activation's rows adjacent, which
// SelectActivations relies on.
constexpr const char* ActivationsSql =
    "SELECT a.activation_key, a.app, a.tag, a.arguments, a.action, a.ticks, i.name, i.value "
    "FROM activations AS a LEFT JOIN activation_inputs AS i ON i.activation_key = a.activation_key "
    "WHERE a.app = ? ORDER BY a.activation_key";
constexpr const char* AnyActivationSql = "SELECT EXISTS (SELECT 1 FROM activations WHERE app = ?)";
// Removes only keys up to the newest one just read, so an activation with a larger key added later
// stays for the next take.
constexpr const char* RemoveActivationsSql = "DELETE FROM activations WHERE app = ? AND activation_key <= ?";
constexpr const char* RemoveActivationSql = "DELETE FROM activations WHERE app = ? AND activation_key = ?";
// The application's activations older than ?2 (ticks), and those beyond the newest ?3.
constexpr const char* DropOldActivationsSql =
    "DELETE FROM activations WHERE app = ?1 AND (ticks < ?2 OR activation_key <= (SELECT activation_key FROM "
    "activations WHERE app = ?1 ORDER BY activation_key DESC LIMIT 1 OFFSET ?3))";

// Folds the join's rows into records. For example, key 7 with inputs a and b arrives as two rows:
// the first makes the record and adds a, the second adds b to it.
std::vector<ActivationRecord> SelectActivations(SqliteConnection& connection, std::string_view app) {
  Query query(connection, ActivationsSql);
  query.Bind(app);
  std::vector<ActivationRecord> records;
  while (query.Next()) {
    const auto key = static_cast<std::uint64_t>(query.Int(0));
    // A key that differs from the last record's key starts a new record; this holds only because
    // the rows come sorted by key.
    if (records.empty() || records.back().key != key) {
      records.push_back({.key = key,
                         .app = query.Text(1),
                         .tag = query.Text(2),
                         .arguments = query.Text(3),
                         .action = query.Text(4),
                         .inputs = {},
                         .ticks = query.Int(5)});
    }
    // A NULL input name is the join's row for an activation without inputs, which keeps its empty
    // map.
    if (!query.IsNull(6)) {
      records.back().inputs.insert_or_assign(query.Text(6), query.Text(7));
    }
  }
  return records;
}

}  // namespace

// Shares the store's session, so this queue uses the same connection and lock as the store.
ActivationQueue::ActivationQueue(const SqliteToastStore& store) : session_(store.Session()) {}

// Opens its own session on the file, made when it is missing.
ActivationQueue::ActivationQueue(const std::filesystem::path& file)
    : session_(std::make_shared<SqliteSession>(file, SqliteToastStore::OpenMode::CreateIfMissing)) {}

ActivationQueue::~ActivationQueue() = default;

// Inserts the activation and its inputs, then trims the application's queue, all in one write
// transaction. If anything throws, none of it stays.
std::uint64_t ActivationQueue::AddActivation(std::string_view app, ActivationRecord record, std::size_t* dropped) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  Transaction transaction(connection, Transaction::Kind::Write);
  Query(connection, InsertActivationSql)
      .Bind(app)
      .Bind(record.tag)
      .Bind(record.arguments)
      .Bind(record.action)
      .Bind(record.ticks)
      .Run();
  // Read at once, before the input inserts change the last inserted row id.
  const std::int64_t key = connection.LastInsertKey();
  for (const auto& [name, value] : record.inputs) {
    Query(connection, InsertActivationInputSql).Bind(key).Bind(name).Bind(value).Run();
  }
  // Uses the new record's ticks as the present. With KeptPerApplication 3 and keys 1 to 5, OFFSET
  // 3 over the keys in descending order picks 2, so keys 1 and 2 go and 3, 4 and 5 stay.
  Query(connection, DropOldActivationsSql)
      .Bind(app)
      .Bind(record.ticks - KeptForTicks)
      .Bind(static_cast<std::int64_t>(KeptPerApplication))
      .Run();
  // Counts the rows that the trimming DELETE removed.
  const auto dropping = static_cast<std::size_t>(connection.Changes());
  transaction.Commit();
  // dropped may be null. It is written only after a successful commit.
  if (dropped) *dropped = dropping;
  return static_cast<std::uint64_t>(key);
}

std::vector<ActivationRecord> ActivationQueue::Activations(std::string_view app) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  return OnSnapshot(connection, [&] { return SelectActivations(connection, app); });
}

// An existence check in a snapshot comes first, so a poll that finds nothing never takes the write
// lock. The read and the delete then share one write transaction.
std::vector<ActivationRecord> ActivationQueue::TakeActivations(std::string_view app) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  if (!OnSnapshot(connection, [&] { return AnyOf(connection, AnyActivationSql, app); })) {
    return {};
  }
  Transaction transaction(connection, Transaction::Kind::Write);
  std::vector<ActivationRecord> records = SelectActivations(connection, app);
  // The queue may have been emptied by another process between the check and the write lock.
  if (!records.empty()) {
    Query(connection, RemoveActivationsSql).Bind(app).Bind(static_cast<std::int64_t>(records.back().key)).Run();
  }
  transaction.Commit();
  return records;
}

// A key that StoredKey cannot map returns false before the lock is taken.
bool ActivationQueue::TakeActivation(std::string_view app, std::uint64_t key) {
  const auto storedKey = StoredKey(key);
  if (!storedKey) return false;
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  Transaction transaction(connection, Transaction::Kind::Write);
  Query(connection, RemoveActivationSql).Bind(app).Bind(*storedKey).Run();
  // Read before the commit, as the count of the DELETE just run.
  const bool removed = connection.Changes() > 0;
  transaction.Commit();
  return removed;
}

}  // namespace Lnp::Storage
