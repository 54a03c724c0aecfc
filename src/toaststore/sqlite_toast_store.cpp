// The schedule and history of the SQLite toast store: what waits, what was shown, delivery between
// them, the quotas and the setting.

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"
#include "toaststore/retention.h"
#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

// A toast is one row of toasts, waiting while place is NULL and shown otherwise, place giving its
// position in its application's history (sqlite_schema.cpp).
constexpr auto ScheduleSql = MakeStatement([] {
  return SelectRecordsSql("toasts", "toast_values", "WHERE t.app = ? AND t.place IS NULL ORDER BY t.toast_key");
});
// The first ?4 waiting toasts of app after key ?2 up to key ?3, in key order: the record columns
// without the values, which ValuesInRangeSql reads for a whole batch at once (one search of the
// values instead of one per toast, nearly always finding none).
constexpr auto ScheduleBatchSql = MakeStatement([] {
  return "SELECT " + RecordColumnsSql() +
         " FROM toasts WHERE app = ?1 AND place IS NULL AND toast_key > ?2 AND toast_key <= ?3 "
         "ORDER BY toast_key LIMIT ?4";
});
// The values of the toasts with keys after ?1 up to ?2, any application's, by toast.
constexpr const char* ValuesInRangeSql =
    "SELECT toast_key, name, value FROM toast_values WHERE toast_key > ?1 AND toast_key <= ?2 "
    "ORDER BY toast_key, name";
constexpr const char* LastWaitingKeySql = "SELECT MAX(toast_key) FROM toasts WHERE app = ? AND place IS NULL";
constexpr auto HistorySql = MakeStatement([] {
  return SelectRecordsSql("toasts", "toast_values", "WHERE t.app = ? AND t.place IS NOT NULL ORDER BY t.place");
});
constexpr auto DueSql = MakeStatement([] {
  return SelectRecordsSql("toasts", "toast_values",
                          "WHERE t.app = ? AND t.place IS NULL AND t.due <= ? ORDER BY t.due, t.toast_key");
});

constexpr const char* NextPlaceSql = "SELECT COALESCE(MAX(place), 0) + 1 FROM toasts WHERE app = ?";
constexpr const char* PlaceSql = "UPDATE toasts SET place = ? WHERE toast_key = ?";
// The place of the (?2 + 1)-th newest shown toast: trimming to ?2 toasts removes every one at or
// before it; no row when there are not that many.
constexpr const char* TrimPlaceSql =
    "SELECT place FROM toasts WHERE app = ?1 AND place IS NOT NULL ORDER BY place DESC LIMIT 1 OFFSET ?2";
constexpr const char* TrimHistorySql = "DELETE FROM toasts WHERE app = ? AND place <= ?";
// Pushed out of the history before announced: kept for the delivery agent (missed_toasts, with
// the same record columns). Announced: the desktop keeps showing it until it expires there, so it
// is not closed.
constexpr auto KeepMissedSql = MakeStatement([] {
  return "INSERT INTO missed_toasts (app, place, " + RecordColumnsSql() + ") SELECT app, place, " + RecordColumnsSql() +
         " FROM toasts WHERE app = ? AND place <= ? AND announced = 0";
});
constexpr const char* KeepMissedValuesSql =
    "INSERT INTO missed_values (toast_key, name, value) "
    "SELECT v.toast_key, v.name, v.value FROM toast_values AS v JOIN toasts AS t ON t.toast_key = v.toast_key "
    "WHERE t.app = ? AND t.place <= ? AND t.announced = 0";
// Its notification stays open, so its id is kept for a later clear or remove to close.
constexpr const char* KeepTrimmedOpenSql =
    "INSERT OR REPLACE INTO desktop_open (toast_key, app, tag, grp, desktop_id) "
    "SELECT d.toast_key, d.app, t.tag, t.grp, d.desktop_id FROM desktop_shown AS d JOIN toasts AS t "
    "ON t.toast_key = d.toast_key WHERE t.app = ?1 AND t.place <= ?2";
constexpr const char* ForgetTrimmedShownSql =
    "DELETE FROM desktop_shown WHERE toast_key IN (SELECT toast_key FROM toasts WHERE app = ? AND place <= ?)";
// The application's missed toasts that fell due before ?2 (ticks), and those beyond the newest ?3.
constexpr const char* DropOldMissedSql =
    "DELETE FROM missed_toasts WHERE app = ?1 AND (due < ?2 OR place <= (SELECT place FROM missed_toasts "
    "WHERE app = ?1 ORDER BY place DESC LIMIT 1 OFFSET ?3))";
// The open notifications of toasts that left the history, to be closed (all, or by tag and group).
constexpr const char* CloseAllOpenSql =
    "INSERT INTO desktop_closing (app, desktop_id) SELECT app, desktop_id FROM desktop_open WHERE app = ? "
    "ORDER BY toast_key";
constexpr const char* ForgetAllOpenSql = "DELETE FROM desktop_open WHERE app = ?";
constexpr const char* CloseOpenByTagSql =
    "INSERT INTO desktop_closing (app, desktop_id) SELECT app, desktop_id FROM desktop_open "
    "WHERE app = ? AND tag = ? AND grp = ? ORDER BY toast_key";
constexpr const char* ForgetOpenByTagSql = "DELETE FROM desktop_open WHERE app = ? AND tag = ? AND grp = ?";
// Named index: left to itself the planner walks every waiting toast of the application by place.
constexpr const char* AnyDueSql =
    "SELECT EXISTS (SELECT 1 FROM toasts INDEXED BY toasts_waiting WHERE app = ? AND place IS NULL AND due <= ?)";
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
constexpr const char* ForgetAllMissedSql = "DELETE FROM missed_toasts WHERE app = ?";
constexpr const char* ForgetMissedByTagSql = "DELETE FROM missed_toasts WHERE app = ? AND tag = ? AND grp = ?";
constexpr const char* MatchShownSql =
    "SELECT toast_key, data_sequence FROM toasts WHERE app = ? AND place IS NOT NULL AND tag = ? AND grp = ? "
    "ORDER BY place";
// An update marks only announced toasts: one not yet announced is shown with its newest data anyway.
// "updated" is 1 while the agent has not shown the newest update, as every version reads it, and
// toast_updates counts the updates since the agent last showed the toast, so that an
// acknowledgement of an older one leaves a newer one to show.
constexpr const char* ReplaceDataSql = "UPDATE toasts SET data_sequence = ?, updated = announced WHERE toast_key = ?";
constexpr const char* CountUpdateSql =
    "INSERT INTO toast_updates (toast_key, count) SELECT toast_key, 1 FROM toasts WHERE toast_key = ? AND "
    "announced = 1 ON CONFLICT (toast_key) DO UPDATE SET count = count + 1";
constexpr const char* ReadSettingSql = "SELECT setting FROM settings WHERE app = ?";
constexpr const char* WriteSettingSql =
    "INSERT INTO settings (app, setting) VALUES (?, ?) ON CONFLICT (app) DO UPDATE SET setting = excluded.setting";

std::int64_t NextPlace(SqliteConnection& connection, std::string_view app) {
  Query query(connection, NextPlaceSql);
  query.Bind(app);
  query.Next();
  return query.Int(0);
}

// Keeps the newest maxHistory shown toasts; the unannounced ones among those that leave are kept
// out of sight for the delivery agent (within the bounds of retention.h at now), the desktop ids
// of the announced ones for closing later.
void TrimHistory(SqliteConnection& connection, std::string_view app, std::size_t maxHistory, Platform::Instant now) {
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
  Query(connection, KeepMissedSql).Bind(app).Bind(last).Run();
  const bool missed = connection.Changes() > 0;
  for (const char* sql : {KeepMissedValuesSql, KeepTrimmedOpenSql, ForgetTrimmedShownSql, TrimHistorySql}) {
    Query(connection, sql).Bind(app).Bind(last).Run();
  }
  // The bounds hold once a missed toast comes, as for the activations.
  if (missed) {
    Query(connection, DropOldMissedSql)
        .Bind(app)
        .Bind(TicksOf(now) - KeptForTicks)
        .Bind(static_cast<std::int64_t>(KeptPerApplication))
        .Run();
  }
}

// Adds change to the application's schedule size when it is being counted.
void Count(ScheduleCounts& counts, std::string_view app, std::int64_t change) {
  const auto found = counts.find(app);
  if (found != counts.end()) {
    found->second += change;
  }
}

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

bool AnyDue(SqliteConnection& connection, std::string_view app, Platform::Instant now) {
  Query query(connection, AnyDueSql);
  query.Bind(app).Bind(TicksOf(now));
  return query.Next() && query.Int(0) != 0;
}

std::vector<ToastRecord> DeliverLocked(SqliteSession& session, std::string_view app, Platform::Instant now) {
  SqliteConnection& connection = session.Connection();
  std::vector<ToastRecord> due;
  {
    Query query(connection, DueSql);
    query.Bind(app).Bind(TicksOf(now));
    due = ReadRecords(query);
  }
  if (due.empty()) {
    return due;
  }
  Count(session.Counts(), app, -static_cast<std::int64_t>(due.size()));
  std::int64_t place = NextPlace(connection, app);
  for (const ToastRecord& record : due) {
    Query(connection, PlaceSql).Bind(place++).Bind(static_cast<std::int64_t>(record.key)).Run();
  }
  TrimHistory(connection, app, ReadMaxHistory(connection), now);
  return due;
}

SqliteToastStore::SqliteToastStore(std::filesystem::path file, OpenMode mode)
    : session_(std::make_shared<SqliteSession>(std::move(file), mode)) {}

SqliteToastStore::~SqliteToastStore() = default;

const std::filesystem::path& SqliteToastStore::Path() const noexcept { return session_->Path(); }

void SqliteToastStore::BeginOperation() { session_->BeginOperation(); }

void SqliteToastStore::EndOperation(bool report) { session_->EndOperation(report); }

std::int64_t SqliteToastStore::WaitingCount(std::string_view app, Platform::Instant now) {
  SqliteConnection& connection = session_->Connection();
  if (!session_->InOperation()) {
    Query count(connection, CountWaitingSql);
    count.Bind(app).Bind(TicksOf(now));
    return count.Next() ? count.Int(0) : 0;
  }
  // The operation holds the write lock, so only this session changes the schedule meanwhile.
  ScheduleCounts& counts = session_->Counts();
  auto counted = counts.find(app);
  if (counted == counts.end()) {
    Query count(connection, CountScheduleSql);
    count.Bind(app);
    counted = counts.emplace(std::string(app), count.Next() ? count.Int(0) : 0).first;
  }
  Query due(connection, CountDueSql);
  due.Bind(app).Bind(TicksOf(now));
  return counted->second - (due.Next() ? due.Int(0) : 0);
}

// Only a delivery writes, so when nothing is due the answer comes from a snapshot without the
// write lock, and a process adding toasts one call after another, which takes that lock back
// right after each commit, cannot hold the caller up; nor can another thread's open operation
// (SnapshotAside). A store opened read-only answers as if it had delivered.
std::vector<ToastRecord> SqliteToastStore::ListAfterDelivery(std::string_view app, Platform::Instant now,
                                                             const char* sql, ListAsDelivered asDelivered) {
  std::unique_lock<std::mutex> lock;
  using Answer = std::optional<std::vector<ToastRecord>>;
  Answer answer = session_->SnapshotAside(lock, [&](SqliteConnection& connection) -> Answer {
    if (session_->ReadOnly()) {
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
  return DeliverThenRead(*session_, app, now, [&] { return Select(session_->Connection(), sql, app); });
}

std::vector<ToastRecord> SqliteToastStore::Scheduled(std::string_view app, Platform::Instant now) {
  return ListAfterDelivery(app, now, ScheduleSql, &ScheduleAsDelivered);
}

void SqliteToastStore::VisitScheduled(std::string_view app, Platform::Instant now,
                                      const std::function<bool(ToastRecord&&)>& visit) {
  if (session_->ReadOnly()) {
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
    const Answer answer = session_->SnapshotAside(lock, [&](SqliteConnection& connection) -> Answer {
      if (AnyDue(connection, app, now)) return std::nullopt;
      return lastWaitingKey(connection);
    });
    last =
        answer ? *answer : DeliverThenRead(*session_, app, now, [&] { return lastWaitingKey(session_->Connection()); });
  }
  // Keys only grow, so toasts added meanwhile lie after the last key and are not visited; toasts
  // taken out meanwhile are simply not found.
  std::int64_t after = 0;
  while (after < last) {
    std::vector<ToastRecord> records;
    {
      std::unique_lock<std::mutex> lock;
      using Answer = std::optional<std::vector<ToastRecord>>;
      records = *session_->SnapshotAside(lock, [&](SqliteConnection& connection) -> Answer {
        std::vector<ToastRecord> batch;
        batch.reserve(static_cast<std::size_t>(Batch));
        {
          Query query(connection, ScheduleBatchSql);
          query.Bind(app).Bind(after).Bind(last).Bind(Batch);
          while (query.Next()) AddRecord(batch, query);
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
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  const ToastLimits limits = ReadLimits(connection, session_->ContentColumn());
  CheckContentSize(record, limits);
  // An occurrence of a series that a toast stands for already is not added twice (series_book.h).
  if (const auto standing = StandingSeriesToast(connection, app, record)) {
    transaction.Commit();
    return *standing;
  }
  // Counted before delivering so that a refusal leaves even the due toasts where they were.
  if (CountOf(WaitingCount(app, now)) >= limits.maxScheduled) {
    throw Platform::PlatformError(NotEnoughQuotaCode, "the application's toast schedule is full (" +
                                                          std::to_string(limits.maxScheduled) + " toasts)");
  }
  DeliverLocked(*session_, app, now);
  const std::uint64_t key = Insert(connection, app, record, std::nullopt);
  Count(session_->Counts(), app, 1);
  transaction.Commit();
  return key;
}

std::uint64_t SqliteToastStore::AddShown(std::string_view app, ToastRecord record, Platform::Instant now) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  const ToastLimits limits = ReadLimits(connection, session_->ContentColumn());
  CheckContentSize(record, limits);
  DeliverLocked(*session_, app, now);
  record.deliveryTicks = TicksOf(now);
  const std::uint64_t key = Insert(connection, app, record, NextPlace(connection, app));
  TrimHistory(connection, app, limits.maxHistory, now);
  transaction.Commit();
  return key;
}

bool SqliteToastStore::RemoveScheduled(std::string_view app, std::uint64_t key, Platform::Instant now) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  DeliverLocked(*session_, app, now);
  bool removed = false;
  // Keys are SQLite row ids, so a key past their range was never given.
  if (const auto storedKey = StoredKey(key)) {
    Query(connection, RemoveScheduledSql).Bind(app).Bind(*storedKey).Run();
    removed = connection.Changes() > 0;
    Count(session_->Counts(), app, -connection.Changes());
  }
  transaction.Commit();
  return removed;
}

std::size_t SqliteToastStore::RemoveShown(std::string_view app, std::string_view tag, std::string_view group,
                                          Platform::Instant now) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  DeliverLocked(*session_, app, now);
  Query(connection, RemoveShownSql).Bind(app).Bind(tag).Bind(group).Run();
  const auto removed = static_cast<std::size_t>(connection.Changes());
  if (removed > 0 && !IsPhantom(group)) EndSeries(connection, app, tag);
  // One the history already let go is removed from the agent's view as well, not shown late.
  Query(connection, ForgetMissedByTagSql).Bind(app).Bind(tag).Bind(group).Run();
  Query(connection, CloseOpenByTagSql).Bind(app).Bind(tag).Bind(group).Run();
  Query(connection, ForgetOpenByTagSql).Bind(app).Bind(tag).Bind(group).Run();
  transaction.Commit();
  return removed;
}

void SqliteToastStore::ClearHistory(std::string_view app, Platform::Instant now) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  DeliverLocked(*session_, app, now);
  Query(connection, ClearHistorySql).Bind(app).Run();
  Query(connection, ForgetAllMissedSql).Bind(app).Run();
  Query(connection, CloseAllOpenSql).Bind(app).Run();
  Query(connection, ForgetAllOpenSql).Bind(app).Run();
  transaction.Commit();
}

std::size_t SqliteToastStore::UpdateShown(std::string_view app, std::string_view tag, std::string_view group,
                                          const NotificationDataRecord& data, Platform::Instant now) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  WriteCall transaction(*session_);
  DeliverLocked(*session_, app, now);
  std::vector<std::pair<std::int64_t, std::int64_t>> matched;  // key, stored sequence number
  {
    Query query(connection, MatchShownSql);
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
    Query(connection, ReplaceDataSql).Bind(std::int64_t{data.sequenceNumber}).Bind(key).Run();
    Query(connection, CountUpdateSql).Bind(key).Run();
    SetValues(connection, key, data.values);
  }
  transaction.Commit();
  return matched.size();
}

std::vector<ToastRecord> SqliteToastStore::DeliverDue(std::string_view app, Platform::Instant now) {
  std::unique_lock<std::mutex> lock;
  // Nothing due needs no write lock; one found is looked for again under it.
  const auto nothingDue = session_->SnapshotAside(lock, [&](SqliteConnection& connection) -> std::optional<bool> {
    return AnyDue(connection, app, now) ? std::nullopt : std::optional(true);
  });
  if (nothingDue) {
    return {};
  }
  WriteCall transaction(*session_);
  std::vector<ToastRecord> moved = DeliverLocked(*session_, app, now);
  transaction.Commit();
  return moved;
}

NotificationSetting SqliteToastStore::Setting(std::string_view app) {
  std::unique_lock<std::mutex> lock;
  return *session_->SnapshotAside(lock, [&](SqliteConnection& connection) -> std::optional<NotificationSetting> {
    Query query(connection, ReadSettingSql);
    query.Bind(app);
    if (!query.Next()) {
      return NotificationSetting::Enabled;
    }
    return static_cast<NotificationSetting>(static_cast<std::int32_t>(query.Int(0)));
  });
}

void SqliteToastStore::Setting(std::string_view app, NotificationSetting value) {
  const auto lock = session_->Lock();
  // A transaction of its own, as every write: the session's first write marks it (EnterWriters).
  WriteCall writing(*session_);
  Query(session_->Connection(), WriteSettingSql).Bind(app).Bind(std::int64_t{static_cast<std::int32_t>(value)}).Run();
  writing.Commit();
}

ToastLimits SqliteToastStore::Limits() {
  std::unique_lock<std::mutex> lock;
  return *session_->SnapshotAside(lock, [&](SqliteConnection& connection) -> std::optional<ToastLimits> {
    return ReadLimits(connection, session_->ContentColumn());
  });
}

void SqliteToastStore::Limits(ToastLimits value) {
  const auto lock = session_->Lock();
  WriteLimits(session_->Connection(), value, session_->ContentColumn());
}

}  // namespace Lnp::Storage
