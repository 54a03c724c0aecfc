// How records give their times and which of their buttons snooze (record_times.h): tables of their
// own beside the toasts, added on the first write.

#include <vector>

#include "platform/error.h"
#include "toaststore/record_times.h"
#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

// local_records names the records whose times are local readings; local_readings keeps, per
// waiting toast of such a record, the wall-clock reading (ticks since 0001-01-01T00:00:00) its
// instant was planned for; snooze_buttons the delay in seconds of each snoozing button.
constexpr const char* TablesSql = R"sql(
CREATE TABLE IF NOT EXISTS local_records (
  app TEXT NOT NULL,
  tag TEXT NOT NULL,
  PRIMARY KEY (app, tag)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS local_readings (
  toast_key INTEGER PRIMARY KEY,
  reading INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS snooze_buttons (
  app TEXT NOT NULL,
  tag TEXT NOT NULL,
  action TEXT NOT NULL,
  seconds INTEGER NOT NULL,
  PRIMARY KEY (app, tag, action)
) WITHOUT ROWID;
)sql";
// Only snooze_buttons, the last table of TablesSql, is looked up: MakeTables always runs the whole
// script inside a writer's transaction, so this table is taken as the mark that all three tables
// are there.
constexpr const char* TablesPresentSql =
    "SELECT EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'snooze_buttons')";

// Keep runs this for every tag it is given, so a tag now given any time other than Local loses its
// mark; its readings stay, but LocalToastsSql joins on local_records and no longer picks them up.
constexpr const char* ForgetRecordSql = "DELETE FROM local_records WHERE app = ? AND tag = ?";
constexpr const char* MarkRecordSql = "INSERT OR IGNORE INTO local_records (app, tag) VALUES (?, ?)";
// Only waiting (place IS NULL), ungrouped (grp = '') toasts of the record whose key is above the
// bound afterKey get a reading.
constexpr const char* NewToastsSql =
    "SELECT toast_key, due FROM toasts WHERE app = ? AND tag = ? AND grp = '' AND place IS NULL AND toast_key > ?";
// OR REPLACE: a toast that already has a reading gets the new one.
constexpr const char* KeepReadingSql = "INSERT OR REPLACE INTO local_readings (toast_key, reading) VALUES (?, ?)";
constexpr const char* LocalTagsSql = "SELECT tag FROM local_records WHERE app = ? ORDER BY tag";
// Picks each waiting, ungrouped toast that has a reading, whose record is still marked local and
// whose due is after the bound now; it yields the stored due and the planned reading side by side.
constexpr const char* LocalToastsSql =
    "SELECT t.toast_key, t.due, r.reading FROM local_readings AS r "
    "JOIN toasts AS t ON t.toast_key = r.toast_key "
    "JOIN local_records AS m ON m.app = t.app AND m.tag = t.tag "
    "WHERE t.place IS NULL AND t.grp = '' AND t.due > ?";
// place IS NULL keeps a toast that is already shown from being moved.
constexpr const char* MoveToastSql = "UPDATE toasts SET due = ? WHERE toast_key = ? AND place IS NULL";
// Drops the readings of toasts that are no longer waiting (shown or removed), across every app.
constexpr const char* ForgetReadingsSql =
    "DELETE FROM local_readings WHERE toast_key NOT IN (SELECT toast_key FROM toasts WHERE place IS NULL)";

// Keep runs this before inserting, so a tag's buttons are replaced as a whole set, not merged.
constexpr const char* ForgetSnoozeSql = "DELETE FROM snooze_buttons WHERE app = ? AND tag = ?";
constexpr const char* KeepSnoozeSql =
    "INSERT OR REPLACE INTO snooze_buttons (app, tag, action, seconds) VALUES (?, ?, ?, ?)";
// The primary key (app, tag, action) gives at most one row.
constexpr const char* SnoozeDelaySql = "SELECT seconds FROM snooze_buttons WHERE app = ? AND tag = ? AND action = ?";
constexpr const char* SnoozesOfRecordSql = "SELECT action, seconds FROM snooze_buttons WHERE app = ? AND tag = ?";

// IF NOT EXISTS lets every writer run this inside its own write transaction with no prior check.
void MakeTables(SqliteConnection& connection) { connection.Execute(TablesSql, "cannot create the record tables"); }

// EXISTS yields 0 or 1.
bool TablesPresent(SqliteConnection& connection) { return ReadNumber(connection, TablesPresentSql) != 0; }

// The instant the reading names in zone as the component plans it: a skipped reading at the offset
// before the change, a repeated one the first time round unless that has passed and the second is
// still to come. Nothing when the stored instant is one the reading names already.
std::optional<Platform::Instant> MovedInstant(const Platform::TimeZone& zone, Platform::LocalDateTime reading,
                                              Platform::Instant stored, Platform::Instant now) {
  using Kind = Platform::LocalLookup::Kind;
  const Platform::LocalLookup found = zone.Lookup(reading);
  // The stored instant is already one the reading names under these rules, so the toast stays
  // where it is.
  if (stored == found.earlier || stored == found.later) return std::nullopt;
  if (found.kind == Kind::Skipped) return found.later;
  if (found.kind == Kind::Unique) return found.earlier;
  // A reading the clock passes twice: if the first pass is behind now and the second is still
  // ahead, the later instant is kept so the toast still fires; otherwise the earlier one is used.
  return found.earlier < now && found.later >= now ? found.later : found.earlier;
}

}  // namespace

// Each call locks this shared session before using its connection.
RecordTimes::RecordTimes(const SqliteToastStore& store) : session_(store.Session()) {}

RecordTimes::~RecordTimes() = default;

// Records local readings only for toasts with keys above afterKey. A tag absent from tags keeps
// its mark as it was.
void RecordTimes::Keep(std::string_view app, const std::map<std::string, RecordTime>& tags, std::uint64_t afterKey,
                       const Platform::TimeZone& zone) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  Transaction transaction(connection, Transaction::Kind::Write);
  MakeTables(connection);
  // The zone rules are taken once, so every toast in this call is converted with the same rules.
  const std::shared_ptr<const Platform::TimeZone> rules = zone.ForOneOperation();
  for (const auto& [tag, time] : tags) {
    Query(connection, ForgetRecordSql).Bind(app).Bind(tag).Run();
    if (time != RecordTime::Local) continue;
    Query(connection, MarkRecordSql).Bind(app).Bind(tag).Run();
    std::vector<std::pair<std::int64_t, std::int64_t>> readings;
    {
      Query toasts(connection, NewToastsSql);
      // If StoredKey gives no value for afterKey, the bound is the largest int64; no key is above
      // it, so no reading is kept.
      toasts.Bind(app).Bind(tag).Bind(StoredKey(afterKey).value_or(std::numeric_limits<std::int64_t>::max()));
      while (toasts.Next()) {
        const Platform::Instant due{Platform::Ticks{toasts.Int(1)}};
        // Column 0 is the key. Column 1, the due instant, is turned into the local wall-clock
        // reading and stored as ticks.
        readings.emplace_back(toasts.Int(0), rules->ToLocal(due).Ticks());
      }
    }
    // The inserts run only after the select's Query has been destroyed at the end of the block
    // above.
    for (const auto& [key, reading] : readings) Query(connection, KeepReadingSql).Bind(key).Bind(reading).Run();
  }
  transaction.Commit();
}

// Returns an empty set when no writer has made the tables yet. The read runs on a snapshot, so
// nothing is written.
std::set<std::string> RecordTimes::LocalTags(std::string_view app) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  return OnSnapshot(connection, [&] {
    std::set<std::string> tags;
    if (!TablesPresent(connection)) return tags;
    Query query(connection, LocalTagsSql);
    query.Bind(app);
    while (query.Next()) tags.insert(query.Text(0));
    return tags;
  });
}

// Returns how many toasts got a new due. A store without the tables returns 0 from the read
// snapshot before any write transaction starts.
std::size_t RecordTimes::Replan(const Platform::TimeZone& zone, Platform::Instant now) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  if (!OnSnapshot(connection, [&] { return TablesPresent(connection); })) return 0;
  Transaction transaction(connection, Transaction::Kind::Write);
  const std::shared_ptr<const Platform::TimeZone> rules = zone.ForOneOperation();
  std::vector<std::pair<std::int64_t, Platform::Instant>> moves;
  {
    Query toasts(connection, LocalToastsSql);
    // Toasts due at or before now are not moved.
    toasts.Bind(TicksOf(now));
    while (toasts.Next()) {
      const Platform::Instant stored{Platform::Ticks{toasts.Int(1)}};
      std::optional<Platform::Instant> moved;
      try {
        // Column 2 holds the reading's ticks. MovedInstant gives nothing when the stored due
        // already fits.
        moved = MovedInstant(*rules, Platform::LocalDateTime::FromTicks(toasts.Int(2)), stored, now);
      } catch (const Platform::Error&) {
        // A reading the zone cannot place (beyond years 1 to 9999) stays where it was.
      }
      if (moved) moves.emplace_back(toasts.Int(0), *moved);
    }
  }
  // Moves are applied only after the select is closed, as in Keep.
  for (const auto& [key, due] : moves) Query(connection, MoveToastSql).Bind(TicksOf(due)).Bind(key).Run();
  // Runs even when nothing moved, so readings of toasts shown or removed since are dropped.
  Query(connection, ForgetReadingsSql).Run();
  transaction.Commit();
  return moves.size();
}

SnoozeButtons::SnoozeButtons(const SqliteToastStore& store) : session_(store.Session()) {}

SnoozeButtons::~SnoozeButtons() = default;

// Tags that are not in the map keep their buttons; a tag mapped to an empty map loses all of them.
void SnoozeButtons::Keep(std::string_view app,
                         const std::map<std::string, std::map<std::string, std::chrono::seconds>>& tags) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  Transaction transaction(connection, Transaction::Kind::Write);
  MakeTables(connection);
  for (const auto& [tag, buttons] : tags) {
    Query(connection, ForgetSnoozeSql).Bind(app).Bind(tag).Run();
    for (const auto& [action, delay] : buttons) {
      Query(connection, KeepSnoozeSql)
          .Bind(app)
          .Bind(tag)
          .Bind(action)
          .Bind(static_cast<std::int64_t>(delay.count()))
          .Run();
    }
  }
  transaction.Commit();
}

// Returns nothing both when the tables are absent and when the record has no such snoozing button.
std::optional<std::chrono::seconds> SnoozeButtons::Delay(std::string_view app, std::string_view tag,
                                                         std::string_view action) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  return OnSnapshot(connection, [&]() -> std::optional<std::chrono::seconds> {
    if (!TablesPresent(connection)) return std::nullopt;
    Query query(connection, SnoozeDelaySql);
    query.Bind(app).Bind(tag).Bind(action);
    if (!query.Next()) return std::nullopt;
    return std::chrono::seconds(query.Int(0));
  });
}

// Returns an empty map when the tables are absent or the record has no snoozing buttons.
std::map<std::string, std::chrono::seconds> SnoozeButtons::OfRecord(std::string_view app, std::string_view tag) {
  const auto lock = session_->Lock();
  SqliteConnection& connection = session_->Connection();
  return OnSnapshot(connection, [&] {
    std::map<std::string, std::chrono::seconds> buttons;
    if (!TablesPresent(connection)) return buttons;
    Query query(connection, SnoozesOfRecordSql);
    query.Bind(app).Bind(tag);
    while (query.Next()) buttons.emplace(query.Text(0), std::chrono::seconds(query.Int(1)));
    return buttons;
  });
}

}  // namespace Lnp::Storage
