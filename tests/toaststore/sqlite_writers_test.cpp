#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/store_testing.h"
#include "support/toast_platform_fixture.h"
#include "toaststore/delivery_ledger.h"
#include "toaststore/sqlite_toast_store.h"

// A writing open no longer reads the whole file: damage fails the calls that meet it, the whole
// file is checked only after a writer died with the store open, and on request; and what an
// update leaves in the file stays readable by a version that counts no updates.

namespace {

namespace fs = std::filesystem;
using namespace Windows::UI::Notifications;
using namespace Lnp::Storage;
using ::testing::HasSubstr;
using Testing::Record;
using Testing::ShowPending;
using Testing::TempFolder;
using Testing::Utc;

constexpr std::string_view app = "App";

// Runs sql on the file as another program would; returns the first column of the last row.
// Throws std::runtime_error when SQLite fails.
std::string RunSql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(
      sqlite3_open(file.c_str(), &db) == SQLITE_OK ? db : (sqlite3_close(db), nullptr), sqlite3_close);
  if (!owner) {
    throw std::runtime_error("cannot open " + file.string());
  }
  std::string last;
  char* error = nullptr;
  const int result = sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int columns, char** values, char**) {
        *static_cast<std::string*>(out) = columns > 0 && values[0] ? values[0] : "";
        return 0;
      },
      &last, &error);
  if (result != SQLITE_OK) {
    const std::string message = error ? error : "failed";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
  return last;
}

// A store of 50 scheduled toasts, closed, whose table of toasts (page 2) then had its cell
// pointers overwritten: every call that reads a toast meets the damage, the settings do not.
void MakeDamagedStore(const fs::path& file) {
  {
    SqliteToastStore store(file);
    for (int i = 0; i < 50; ++i) {
      store.AddScheduled(app, Record(std::to_string(i), "2024-03-01T09:10"), Utc("2024-03-01T09:00"));
    }
  }
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(4096 + 100);
  out << std::string(200, '\xA5');
}

// Runs body in a child process that then exits as a program ends (std::exit); waits for it.
void InChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      body();
    } catch (...) {
      ::_exit(2);
    }
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Expects call to fail with the damaged store's failure, naming the store and what to do.
void ExpectDamaged(const fs::path& file, const std::function<void()>& call) {
  try {
    call();
    ADD_FAILURE() << "the call went through a damaged store";
  } catch (const Platform::PlatformError& error) {
    EXPECT_EQ(error.Code(), StoreCorruptCode);
    EXPECT_THAT(error.what(), HasSubstr("the toast store " + file.string() + " is damaged"));
    EXPECT_THAT(error.what(), HasSubstr("Move the file aside"));
  }
}

// Damage met by a call fails that call, in either mode, with the same failure whether SQLite met it
// reading or writing; the call changes nothing, and opening reads no more than the first page.
TEST(SqliteStoreDamage, FailsTheCallsThatMeetItAndChangesNothing) {
  for (const auto mode : {SqliteToastStore::OpenMode::CreateIfMissing, SqliteToastStore::OpenMode::ExistingOnly}) {
    SCOPED_TRACE(mode == SqliteToastStore::OpenMode::CreateIfMissing ? "CreateIfMissing" : "ExistingOnly");
    TempFolder folder;
    const fs::path file = folder.File("toasts.db");
    MakeDamagedStore(file);
    const std::string before = Testing::FileBytes(file);
    {
      SqliteToastStore store(file, mode);
      const auto now = Utc("2024-03-01T09:00");
      ExpectDamaged(file, [&] { store.Scheduled(app, now); });
      ExpectDamaged(file, [&] { store.AddScheduled(app, Record("new", "2024-03-01T10:00"), now); });
      ExpectDamaged(file, [&] { store.RemoveScheduled(app, 3, now); });
      EXPECT_EQ(store.Setting(app), NotificationSetting::Enabled);
    }
    EXPECT_TRUE(Testing::FileBytes(file) == before) << "the file changed";
  }
}

// The whole file is read before a write only when the last writers may not have closed the store:
// a mark left by a process that is gone (it died, or ran in another boot), or a store of a version
// that kept no marks. A write that reads nothing damaged then fails, unwritten; after clean closes,
// or beside a writer that still runs, it goes through.
TEST(SqliteStoreDamage, WholeFileIsCheckedBeforeWritingOnlyAfterAWriterDied) {
  const struct {
    const char* left;
    std::function<void(const fs::path&)> leave;
    bool checked;
  } cases[] = {
      {"every writer closed the store", [](const fs::path&) {}, false},
      {"a writer that died",
       [](const fs::path& file) {
         const pid_t child = ::fork();
         ASSERT_GE(child, 0);
         if (child == 0) {
           try {
             SqliteToastStore store(file);
             store.Setting("Other", NotificationSetting::DisabledForApplication);
             ::_exit(0);  // without closing the store
           } catch (...) {
             ::_exit(2);
           }
         }
         int status = 0;
         ASSERT_EQ(::waitpid(child, &status, 0), child);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         ASSERT_EQ(RunSql(file, "SELECT COUNT(*) FROM store_writers"), "1");
       },
       true},
      {"a writer that exited without closing the store",
       [](const fs::path& file) {
         InChild([&] {
           // Kept to the end, as a host may: never closed.
           static SqliteToastStore* const kept = new SqliteToastStore(file);
           kept->Setting("Other", NotificationSetting::DisabledForApplication);
         });
         ASSERT_EQ(RunSql(file, "SELECT COUNT(*) FROM store_writers"), "0");
       },
       false},
      {"a writer that met the damage and exited",
       [](const fs::path& file) {
         InChild([&] {
           SqliteToastStore store(file);
           store.Setting("Other", NotificationSetting::DisabledForApplication);
           try {
             store.Scheduled(app, Utc("2024-03-01T09:00"));
           } catch (const Platform::PlatformError&) {
           }
         });
         ASSERT_EQ(RunSql(file, "SELECT COUNT(*) FROM store_writers"), "1");
       },
       true},
      {"a writer of another boot",
       [](const fs::path& file) {
         RunSql(file, "INSERT INTO store_writers (boot, pid, started) VALUES ('another boot', " +
                          std::to_string(::getpid()) + ", 1)");
       },
       true},
      {"a version that kept no marks", [](const fs::path& file) { RunSql(file, "DROP TABLE store_writers"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    TempFolder folder;
    const fs::path file = folder.File("toasts.db");
    MakeDamagedStore(file);
    c.leave(file);
    SqliteToastStore store(file);
    const auto write = [&] { store.Setting(app, NotificationSetting::DisabledForUser); };
    if (c.checked) {
      ExpectDamaged(file, write);
      ExpectDamaged(file, write);  // and again at the next write: the failed check is kept
      EXPECT_EQ(store.Setting(app), NotificationSetting::Enabled);
    } else {
      EXPECT_NO_THROW(write());
      EXPECT_EQ(store.Setting(app), NotificationSetting::DisabledForUser);
    }
  }
}

TEST(SqliteStoreDamage, AWriterThatStillRunsAsksForNoCheck) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  MakeDamagedStore(file);
  SqliteToastStore running(file);
  running.Setting("Other", NotificationSetting::DisabledForApplication);
  SqliteToastStore store(file);
  EXPECT_NO_THROW(store.Setting(app, NotificationSetting::DisabledForUser));
  EXPECT_EQ(RunSql(file, "SELECT COUNT(*) FROM store_writers"), "2");
}

// Each writer leaves its mark from its first write until it closes the store; a check that finds
// nothing removes the marks of the writers that are gone. Readers leave none.
TEST(SqliteStoreDamage, WritersMarkTheStoreUntilTheyCloseIt) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  const auto now = Utc("2024-03-01T09:00");
  const auto marks = [&] { return RunSql(file, "SELECT COUNT(*) FROM store_writers"); };
  SqliteToastStore{file};  // making the store writes
  EXPECT_EQ(marks(), "0");
  {
    SqliteToastStore store(file);
    EXPECT_EQ(marks(), "0");
    store.Scheduled(app, now);
    EXPECT_EQ(marks(), "0");
    store.AddScheduled(app, Record("1", "2024-03-01T10:00"), now);
    EXPECT_EQ(marks(), "1");
    store.AddScheduled(app, Record("2", "2024-03-01T10:00"), now);
    EXPECT_EQ(marks(), "1");
  }
  EXPECT_EQ(marks(), "0");
  RunSql(file, "INSERT INTO store_writers (boot, pid, started) VALUES ('another boot', 1, 1)");
  {
    SqliteToastStore store(file);
    store.Setting(app, NotificationSetting::DisabledForUser);
    EXPECT_EQ(RunSql(file, "SELECT COUNT(*) FROM store_writers WHERE boot = 'another boot'"), "0");
    EXPECT_EQ(marks(), "1");
  }
  EXPECT_EQ(marks(), "0");
}

// The explicit check reads every page and every index entry: nothing on a sound store, SQLite's
// findings on a damaged one, even one that no call of the store meets.
TEST(SqliteStoreDamage, CheckIntegrityListsWhatSqliteFinds) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  {
    SqliteToastStore store(file);
    store.AddScheduled(app, Record("1", "2024-03-01T10:00"), Utc("2024-03-01T09:00"));
    EXPECT_TRUE(store.CheckIntegrity().empty());
  }
  // An index entry that no longer matches its row: only the full check sees it.
  RunSql(file,
         "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, '(app, due)', '(due, app)') "
         "WHERE name = 'toasts_waiting'; PRAGMA writable_schema = OFF;");
  SqliteToastStore store(file);
  const std::vector<std::string> findings = store.CheckIntegrity();
  ASSERT_FALSE(findings.empty());
  EXPECT_THAT(findings.front(), HasSubstr("toasts_waiting"));

  const fs::path damaged = folder.File("damaged.db");
  MakeDamagedStore(damaged);
  EXPECT_FALSE(SqliteToastStore(damaged).CheckIntegrity().empty());
}

// An update pushed twice before the agent looks keeps toasts.updated at 1, which is what a version
// that counts no updates looks for, and its count apart; counts kept in toasts.updated by the
// version before move when the store is opened to write.
TEST(SqliteStoreUpdates, StayReadableByAVersionThatCountsNone) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  const auto now = Utc("2024-03-01T09:00");
  const auto push = [&](SqliteToastStore& store, const char* value) {
    EXPECT_EQ(store.UpdateShown(app, "5", "", {0, {{"progress.value", value}}}, now), 1u);
  };
  // What the older agent asks: the shown toasts whose "updated" is 1.
  constexpr const char* OlderAgentSql = "SELECT group_concat(tag) FROM toasts WHERE place IS NOT NULL AND updated = 1";
  {
    SqliteToastStore store(file);
    DeliveryLedger agent(file);
    store.AddShown(app, Record("5", "2024-03-01T09:00"), now);
    store.AddShown(app, Record("6", "2024-03-01T09:00"), now);
    ShowPending(agent, app, now);
    push(store, "0.2");
    push(store, "0.4");
    EXPECT_EQ(RunSql(file, OlderAgentSql), "5");
    // The older agent shows it and clears it as it did.
    RunSql(file, "UPDATE toasts SET updated = 0 WHERE place IS NOT NULL AND updated = 1");
    EXPECT_TRUE(agent.PendingUpdated(app).empty());
    // An update an older component pushes is one update.
    RunSql(file, "UPDATE toasts SET updated = announced WHERE tag = '6'");
    const auto older = agent.PendingUpdated(app);
    ASSERT_EQ(older.size(), 1u);
    agent.AcknowledgeUpdate(app, older[0].toast.key, older[0].update, 0);
    EXPECT_TRUE(agent.PendingUpdated(app).empty());
  }
  // A store whose counts the version before kept in toasts.updated.
  RunSql(file,
         "DROP TRIGGER toasts_drop_updates; DROP TABLE toast_updates; UPDATE toasts SET updated = 3 WHERE tag = '5'");
  {
    SqliteToastStore store(file);
    EXPECT_EQ(RunSql(file, OlderAgentSql), "5");
    DeliveryLedger agent(store);
    const auto pending = agent.PendingUpdated(app);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].update, 3);
    push(store, "0.6");  // while it is shown: stays to be shown
    agent.AcknowledgeUpdate(app, pending[0].toast.key, pending[0].update, 0);
    const auto again = agent.PendingUpdated(app);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].toast.data, (NotificationDataRecord{0, {{"progress.value", "0.6"}}}));
    agent.AcknowledgeUpdate(app, again[0].toast.key, again[0].update, 0);
    EXPECT_TRUE(agent.PendingUpdated(app).empty());
  }
  EXPECT_EQ(RunSql(file, "SELECT COUNT(*) FROM toasts WHERE updated > 1"), "0");
}

}  // namespace
