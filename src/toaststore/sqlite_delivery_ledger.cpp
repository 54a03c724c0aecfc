// The delivery agent's ledger: the marks on the toasts table and the ledger's own tables
// (missed_toasts, desktop_shown, desktop_sending, desktop_closing; see sqlite_schema.cpp).

#include <map>
#include <set>
#include <utility>

#include "toaststore/delivery_ledger.h"
#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

// Toasts the history quota pushed out before they were announced.
constexpr auto MissedSql = MakeStatement(
    [] { return SelectRecordsSql("missed_toasts", "missed_values", "WHERE t.app = ? ORDER BY t.place"); });
// These are toasts in the history (place set) that the agent has not announced, in history order.
constexpr auto UnannouncedSql = MakeStatement([] {
  return SelectRecordsSql("toasts", "toast_values",
                          "WHERE t.app = ? AND t.place IS NOT NULL AND t.announced = 0 ORDER BY t.place");
});
// These are toasts in the history that carry an update mark the agent has not acknowledged.
constexpr auto UpdatedSql = MakeStatement([] {
  return SelectRecordsSql("toasts", "toast_values",
                          "WHERE t.app = ? AND t.place IS NOT NULL AND t.updated > 0 ORDER BY t.place");
});
// Finds the toast that desktop_shown ties to this desktop id, but only while the toast is still in
// the history.
constexpr auto ShownWithDesktopIdSql = MakeStatement([] {
  return SelectRecordsSql("toasts", "toast_values",
                          "WHERE t.toast_key = (SELECT toast_key FROM desktop_shown WHERE app = ? AND desktop_id = ?) "
                          "AND t.place IS NOT NULL");
});
// Each Any probe uses the same condition as its matching select. This lets a poll return early
// without reading records.
constexpr const char* AnyUnannouncedSql =
    "SELECT EXISTS (SELECT 1 FROM toasts WHERE app = ? AND place IS NOT NULL AND announced = 0)";
constexpr const char* AnyUpdatedSql =
    "SELECT EXISTS (SELECT 1 FROM toasts WHERE app = ? AND place IS NOT NULL AND updated > 0)";
constexpr const char* AnyMissedSql = "SELECT EXISTS (SELECT 1 FROM missed_toasts WHERE app = ?)";
// A toast marked updated by a version that counts nothing has had one update.
constexpr const char* UpdateCountsSql =
    "SELECT t.toast_key, COALESCE(u.count, 1), d.desktop_id FROM toasts AS t "
    "LEFT JOIN toast_updates AS u ON u.toast_key = t.toast_key LEFT JOIN desktop_shown AS d "
    "ON d.toast_key = t.toast_key WHERE t.app = ? AND t.place IS NOT NULL AND t.updated > 0";
// Clears the mark only while the stored count still equals the count the agent read (?3). For
// example, if the agent read 2 and another update has since made it 3, nothing changes and the
// toast stays updated.
constexpr const char* AcknowledgeUpdateSql =
    "UPDATE toasts SET updated = 0 WHERE app = ?1 AND toast_key = ?2 AND place IS NOT NULL AND updated > 0 "
    "AND COALESCE((SELECT count FROM toast_updates WHERE toast_key = ?2), 1) = ?3";
constexpr const char* ForgetUpdatesSql = "DELETE FROM toast_updates WHERE toast_key = ?";
// Acknowledging a toast takes its data too: updates before it are no news.
constexpr const char* AcknowledgeSql =
    "UPDATE toasts SET updated = CASE WHEN announced = 0 THEN 0 ELSE updated END, announced = 1 "
    "WHERE app = ? AND toast_key = ? AND place IS NOT NULL";
// The INSERT takes its row from the toasts table, so nothing is kept for a key that is not in the
// history. A second id for the same toast replaces the first.
constexpr const char* KeepDesktopIdSql =
    "INSERT INTO desktop_shown (toast_key, app, desktop_id) "
    "SELECT toast_key, app, ?3 FROM toasts WHERE app = ?1 AND toast_key = ?2 AND place IS NOT NULL "
    "ON CONFLICT (toast_key) DO UPDATE SET desktop_id = excluded.desktop_id";
constexpr const char* ForgetMissedSql = "DELETE FROM missed_toasts WHERE app = ? AND toast_key = ?";
// A toast shown after the history let it go: its notification is open all the same.
constexpr const char* KeepMissedOpenSql =
    "INSERT OR REPLACE INTO desktop_open (toast_key, app, tag, grp, desktop_id) "
    "SELECT toast_key, app, tag, grp, ?3 FROM missed_toasts WHERE app = ?1 AND toast_key = ?2";
// The parameters are numbered so that callers bind app and then key, as with the other statements.
// A repeated Sending call adds nothing.
constexpr const char* SendingSql = "INSERT OR IGNORE INTO desktop_sending (toast_key, app) VALUES (?2, ?1)";
constexpr const char* SentSql = "DELETE FROM desktop_sending WHERE app = ? AND toast_key = ?";
constexpr const char* AllSendingSql = "SELECT toast_key FROM desktop_sending WHERE app = ?";
constexpr const char* DesktopIdSql = "SELECT desktop_id FROM desktop_shown WHERE app = ? AND toast_key = ?";
constexpr const char* ForgetDesktopIdSql = "DELETE FROM desktop_shown WHERE app = ? AND desktop_id = ?";
constexpr const char* ForgetClosingIdSql = "DELETE FROM desktop_closing WHERE app = ? AND desktop_id = ?";
constexpr const char* ForgetOpenIdSql = "DELETE FROM desktop_open WHERE app = ? AND desktop_id = ?";
// This is true when any of the three desktop tables still knows the id for the application.
constexpr const char* AnyWithDesktopIdSql =
    "SELECT EXISTS (SELECT 1 FROM desktop_shown WHERE app = ?1 AND desktop_id = ?2) OR "
    "EXISTS (SELECT 1 FROM desktop_closing WHERE app = ?1 AND desktop_id = ?2) OR "
    "EXISTS (SELECT 1 FROM desktop_open WHERE app = ?1 AND desktop_id = ?2)";
// The next three statements, without a desktop id, forget every id of the application.
constexpr const char* ForgetDesktopIdsSql = "DELETE FROM desktop_shown WHERE app = ?";
constexpr const char* ForgetOpenIdsSql = "DELETE FROM desktop_open WHERE app = ?";
constexpr const char* ForgetClosingIdsSql = "DELETE FROM desktop_closing WHERE app = ?";
// Closing ids come back in the order they were recorded.
constexpr const char* ClosingSql = "SELECT desktop_id FROM desktop_closing WHERE app = ? ORDER BY closing_key";
constexpr const char* AnyClosingSql = "SELECT EXISTS (SELECT 1 FROM desktop_closing WHERE app = ?)";

// The toasts the agent has yet to show: first those pushed out of the history, then the
// unannounced ones still in it, each in history order.
std::vector<PendingToast> SelectPending(SqliteConnection& connection, std::string_view app) {
  // Toasts pushed out of the history come first and carry the flag true. Unannounced toasts still
  // in the history follow with false.
  std::vector<PendingToast> pending;
  for (ToastRecord& record : Select(connection, MissedSql, app)) {
    pending.push_back({std::move(record), true, false});
  }
  for (ToastRecord& record : Select(connection, UnannouncedSql, app)) {
    pending.push_back({std::move(record), false, false});
  }
  // A key still in desktop_sending had Sending called with no Acknowledge since then, so its
  // notification may already be on the desktop.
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
  // This setting applies to the connection and is not part of the transaction. Both paths below
  // set it back to FULL, so later writes of the store sync again.
  sqlite3_exec(connection.Handle(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  try {
    Transaction transaction(connection, Transaction::Kind::Write);
    write();
    transaction.Commit();
  } catch (...) {
    // Restores FULL before the failure goes on to the caller.
    sqlite3_exec(connection.Handle(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    throw;
  }
  sqlite3_exec(connection.Handle(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
}

}  // namespace

DeliveryLedger::DeliveryLedger(const SqliteToastStore& store) : session_(store.Session()) {}

DeliveryLedger::DeliveryLedger(const std::filesystem::path& file)
    : session_(std::make_shared<SqliteSession>(file, SqliteToastStore::OpenMode::CreateIfMissing)) {}

DeliveryLedger::~DeliveryLedger() = default;

// Reads in a snapshot first. When the store is writable and toasts are due, the snapshot gives no
// answer and the same selection goes through DeliverThenRead instead.
std::vector<PendingToast> DeliveryLedger::PendingShown(std::string_view app, Platform::Instant now) {
  std::unique_lock<std::mutex> lock;
  using Answer = std::optional<std::vector<PendingToast>>;
  Answer answer = session_->SnapshotAside(lock, [&](SqliteConnection& connection) -> Answer {
    // A read-only store cannot deliver, so it reads the toasts as they stand.
    if (!session_->ReadOnly() && AnyDue(connection, app, now)) {
      return std::nullopt;
    }
    // Most polls find nothing: two index probes instead of the record reads.
    if (!AnyOf(connection, AnyUnannouncedSql, app) && !AnyOf(connection, AnyMissedSql, app)) {
      return std::vector<PendingToast>();
    }
    return SelectPending(connection, app);
  });
  if (answer) {
    return std::move(*answer);
  }
  return DeliverThenRead(*session_, app, now, [&] { return SelectPending(session_->Connection(), app); });
}

// An unmappable key acknowledges nothing. A desktop id of 0 means that no id is kept.
void DeliveryLedger::Acknowledge(std::string_view app, std::uint64_t key, std::uint32_t desktopId) {
  const auto storedKey = StoredKey(key);
  if (!storedKey) {
    return;
  }
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  CommitWithoutSync(connection, [&] {
    Query(connection, AcknowledgeSql).Bind(app).Bind(*storedKey).Run();
    if (desktopId != 0) {
      Query(connection, KeepDesktopIdSql).Bind(app).Bind(*storedKey).Bind(std::int64_t{desktopId}).Run();
      // This copies a missed toast's tag and group, with its id, into desktop_open. It must run
      // before ForgetMissedSql deletes the missed row it selects from.
      Query(connection, KeepMissedOpenSql).Bind(app).Bind(*storedKey).Bind(std::int64_t{desktopId}).Run();
    }
    Query(connection, ForgetMissedSql).Bind(app).Bind(*storedKey).Run();
    // Ends the toast's sending mark now that it is shown.
    Query(connection, SentSql).Bind(app).Bind(*storedKey).Run();
  });
}

// Reads the counts and desktop ids first, then the records, inside one snapshot so that both reads
// see the same toasts.
std::vector<UpdatedToast> DeliveryLedger::PendingUpdated(std::string_view app) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  return OnSnapshot(connection, [&] {
    std::vector<UpdatedToast> updated;
    if (!AnyOf(connection, AnyUpdatedSql, app)) {
      return updated;
    }
    std::map<std::uint64_t, std::pair<std::int64_t, std::uint32_t>> marks;  // key: update count, desktop id
    {
      Query query(connection, UpdateCountsSql);
      query.Bind(app);
      while (query.Next()) {
        // A toast with no desktop_shown row gives NULL here, which reads as desktop id 0.
        marks[static_cast<std::uint64_t>(query.Int(0))] = {query.Int(1), static_cast<std::uint32_t>(query.Int(2))};
      }
    }
    for (ToastRecord& record : Select(connection, UpdatedSql, app)) {
      // operator[] gives {0, 0} for a key the counts query did not return.
      const auto& [update, desktopId] = marks[record.key];
      updated.push_back({std::move(record), update, desktopId});
    }
    return updated;
  });
}

// Acknowledges only the update count the agent saw. The stored count is deleted only when the mark
// was really cleared, so a newer update keeps its count.
void DeliveryLedger::AcknowledgeUpdate(std::string_view app, std::uint64_t key, std::int64_t update,
                                       std::uint32_t desktopId) {
  const auto storedKey = StoredKey(key);
  if (!storedKey) {
    return;
  }
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  CommitWithoutSync(connection, [&] {
    Query(connection, AcknowledgeUpdateSql).Bind(app).Bind(*storedKey).Bind(update).Run();
    // Changes refers to the acknowledging UPDATE just run. No change means the count moved on or
    // the mark was already clear.
    if (connection.Changes() > 0) {
      Query(connection, ForgetUpdatesSql).Bind(*storedKey).Run();
    }
    // The desktop id is kept even when the update was not acknowledged.
    if (desktopId != 0) {
      Query(connection, KeepDesktopIdSql).Bind(app).Bind(*storedKey).Bind(std::int64_t{desktopId}).Run();
    }
  });
}

void DeliveryLedger::Sending(std::string_view app, std::uint64_t key) {
  const auto storedKey = StoredKey(key);
  if (!storedKey) {
    return;
  }
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  CommitWithoutSync(connection, [&] { Query(connection, SendingSql).Bind(app).Bind(*storedKey).Run(); });
}

// Returns 0 when the key is unmappable or no id was kept.
std::uint32_t DeliveryLedger::DesktopId(std::string_view app, std::uint64_t key) {
  const auto storedKey = StoredKey(key);
  if (!storedKey) {
    return 0;
  }
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  return OnSnapshot(connection, [&] {
    Query query(connection, DesktopIdSql);
    query.Bind(app).Bind(*storedKey);
    return query.Next() ? static_cast<std::uint32_t>(query.Int(0)) : 0u;
  });
}

// The desktop id matches at most one toast, since ShownWithDesktopIdSql compares toast_key with a
// single subquery value, so the front record is the answer.
std::optional<ToastRecord> DeliveryLedger::ShownWithDesktopId(std::string_view app, std::uint32_t desktopId) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  std::vector<ToastRecord> found = OnSnapshot(connection, [&] {
    Query query(connection, ShownWithDesktopIdSql);
    query.Bind(app).Bind(std::int64_t{desktopId});
    return ReadRecords(query);
  });
  if (found.empty()) {
    return std::nullopt;
  }
  return std::move(found.front());
}

// Without a desktop id, this forgets every desktop id of the application in all three tables.
void DeliveryLedger::ForgetDesktopId(std::string_view app, std::optional<std::uint32_t> desktopId) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  // Most closed notifications are another program's: a look, and no write, for those.
  if (desktopId && !OnSnapshot(connection, [&] {
        Query query(connection, AnyWithDesktopIdSql);
        query.Bind(app).Bind(std::int64_t{*desktopId});
        return query.Next() && query.Int(0) != 0;
      })) {
    return;
  }
  Transaction transaction(connection, Transaction::Kind::Write);
  if (desktopId) {
    Query(connection, ForgetDesktopIdSql).Bind(app).Bind(std::int64_t{*desktopId}).Run();
    Query(connection, ForgetClosingIdSql).Bind(app).Bind(std::int64_t{*desktopId}).Run();
    Query(connection, ForgetOpenIdSql).Bind(app).Bind(std::int64_t{*desktopId}).Run();
  } else {
    Query(connection, ForgetDesktopIdsSql).Bind(app).Run();
    Query(connection, ForgetClosingIdsSql).Bind(app).Run();
    Query(connection, ForgetOpenIdsSql).Bind(app).Run();
  }
  transaction.Commit();
}

// The write transaction holds the write lock from its start, so no closing id can be added between
// the read and the delete and then be lost.
std::vector<std::uint32_t> DeliveryLedger::TakeClosing(std::string_view app) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  if (!OnSnapshot(connection, [&] { return AnyOf(connection, AnyClosingSql, app); })) {
    return {};
  }
  Transaction transaction(connection, Transaction::Kind::Write);
  std::vector<std::uint32_t> ids;
  {
    Query query(connection, ClosingSql);
    query.Bind(app);
    while (query.Next()) {
      ids.push_back(static_cast<std::uint32_t>(query.Int(0)));
    }
  }
  // Deletes every row of the application, which are exactly the rows just read under the same
  // lock.
  Query(connection, ForgetClosingIdsSql).Bind(app).Run();
  transaction.Commit();
  return ids;
}

}  // namespace Lnp::Storage
