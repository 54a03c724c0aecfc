// Adding the 4,096 toasts of one Schedule (2.6 KB of content each) into the SQLite store as one
// operation, beside its anchor measured in the same iteration: the same rows written with the
// sqlite3 library in one transaction (synchronous=FULL, write-ahead log, as the store). Counters:
// anchor_ms and ratio (store / anchor; the goal is at most 2). For reference, the same rows with
// one transaction per row, which is what every add cost before operations grouped them.
// The files live in the system's temporary folder.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "support/store_testing.h"
#include "toaststore/sqlite_connection.h"
#include "toaststore/sqlite_toast_store.h"

namespace {

using namespace Lnp::Storage;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr std::string_view app = "LocalNotificationProxy.App";
constexpr int toasts = 4096;
const Platform::Instant now = Platform::FromUnixMilliseconds(1'709'283'600'000);  // 2024-03-01T09:00Z

// The n-th toast of a daily series: 2.6 KB of content with actions and the options text.
ToastRecord Toast(int number) {
  ToastRecord record;
  const std::string tag = "7";
  record.content =
      "<toast launch=\"&lt;options id=&quot;7&quot; title=&quot;Stand up&quot;/&gt;\">"
      "<visual><binding template=\"ToastGeneric\"><text>Stand up</text><text>" +
      std::string(2400, 'x') +
      "</text></binding></visual><actions><action content=\"Done\" "
      "arguments=\"done\"/></actions></toast>";
  record.deliveryTicks = (now + std::chrono::hours(24) * (number + 1)).time_since_epoch().count();
  record.tag = tag;
  record.id = tag + "#" + std::to_string(number);
  return record;
}

void Check(int result, sqlite3* db) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

// The same rows written with the sqlite3 library into a table of the same columns and indexes.
Seconds WriteWithSqlite(const std::filesystem::path& file, const std::vector<ToastRecord>& records,
                        bool transactionPerRow) {
  UniqueDatabase db;
  Check(sqlite3_open(file.c_str(), db.Put()), db.Get());
  Check(sqlite3_exec(db.Get(),
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                     "CREATE TABLE toasts (toast_key INTEGER PRIMARY KEY AUTOINCREMENT, app TEXT NOT NULL,"
                     " place INTEGER, content TEXT NOT NULL, due INTEGER NOT NULL, tag TEXT NOT NULL,"
                     " grp TEXT NOT NULL, own_id TEXT NOT NULL, data_sequence INTEGER);"
                     "CREATE UNIQUE INDEX toasts_by_place ON toasts (app, place);"
                     "CREATE INDEX toasts_waiting ON toasts (app, due) WHERE place IS NULL;",
                     nullptr, nullptr, nullptr),
        db.Get());
  const auto start = Clock::now();
  UniqueStatement insert;
  Check(sqlite3_prepare_v2(db.Get(),
                           "INSERT INTO toasts (app, place, content, due, tag, grp, own_id, data_sequence) "
                           "VALUES (?, NULL, ?, ?, ?, '', ?, NULL)",
                           -1, insert.Put(), nullptr),
        db.Get());
  if (!transactionPerRow) Check(sqlite3_exec(db.Get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db.Get());
  for (const ToastRecord& record : records) {
    if (transactionPerRow) Check(sqlite3_exec(db.Get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db.Get());
    sqlite3_bind_text(insert.Get(), 1, app.data(), static_cast<int>(app.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert.Get(), 2, record.content.data(), static_cast<int>(record.content.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert.Get(), 3, record.deliveryTicks);
    sqlite3_bind_text(insert.Get(), 4, record.tag.data(), static_cast<int>(record.tag.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert.Get(), 5, record.id.data(), static_cast<int>(record.id.size()), SQLITE_STATIC);
    Check(sqlite3_step(insert.Get()), db.Get());
    sqlite3_reset(insert.Get());
    if (transactionPerRow) Check(sqlite3_exec(db.Get(), "COMMIT", nullptr, nullptr, nullptr), db.Get());
  }
  if (!transactionPerRow) Check(sqlite3_exec(db.Get(), "COMMIT", nullptr, nullptr, nullptr), db.Get());
  return Clock::now() - start;
}

std::vector<ToastRecord> Toasts() {
  std::vector<ToastRecord> records;
  for (int i = 0; i < toasts; ++i) records.push_back(Toast(i));
  return records;
}

void ScheduleOneOperation(benchmark::State& state) {
  const std::vector<ToastRecord> records = Toasts();
  Testing::TempFolder folder;
  int made = 0;
  Seconds storeTime{0};
  Seconds anchorTime{0};
  for (auto _ : state) {
    const auto file = folder.File("store-" + std::to_string(++made) + ".db");
    SqliteToastStore store(file);
    const auto start = Clock::now();
    store.BeginOperation();
    for (const ToastRecord& record : records) {
      // A Schedule hands each toast over as a record of its own.
      benchmark::DoNotOptimize(store.AddScheduled(app, record, now));
    }
    store.EndOperation(true);
    const Seconds took = Clock::now() - start;
    state.SetIterationTime(took.count());
    storeTime += took;
    anchorTime += WriteWithSqlite(folder.File("anchor-" + std::to_string(made) + ".db"), records, false);
  }
  state.counters["anchor_ms"] = anchorTime.count() * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = storeTime / anchorTime;
  state.SetItemsProcessed(state.iterations() * toasts);
}
BENCHMARK(ScheduleOneOperation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: the same rows, one synchronous=FULL transaction each.
void SqliteTransactionPerRow(benchmark::State& state) {
  const std::vector<ToastRecord> records = Toasts();
  Testing::TempFolder folder;
  int made = 0;
  for (auto _ : state) {
    state.SetIterationTime(
        WriteWithSqlite(folder.File("rows-" + std::to_string(++made) + ".db"), records, true).count());
  }
  state.SetItemsProcessed(state.iterations() * toasts);
}
BENCHMARK(SqliteTransactionPerRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
