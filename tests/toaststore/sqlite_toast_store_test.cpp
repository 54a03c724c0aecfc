#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <latch>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/xml/xml_document.h"
#include "support/scoped_env.h"
#include "support/store_testing.h"
#include "support/toast_platform_fixture.h"
#include "toaststore/delivery_ledger.h"
#include "toaststore/sqlite_connection.h"
#include "toaststore/sqlite_toast_store.h"

// What only the SQLite store does: keep toasts in a file that outlives the process and that
// several processes share, refuse files that are not its own, and keep the delivery agent's marks.

namespace {

namespace fs = std::filesystem;
using namespace Windows::UI::Notifications;
using namespace Lnp::Storage;
using ::testing::HasSubstr;
using Testing::Record;
using Testing::ScopedEnv;
using Testing::ShowPending;
using Testing::Tags;
using Testing::TempFolder;
using Testing::Utc;

using Texts = std::vector<std::string>;

constexpr std::string_view app = "App";

// A connection of another program to the file, such as one that holds a write transaction open
// for as long as a test needs; closing it rolls back what it did not commit.
class OtherConnection {
 public:
  // Throws std::runtime_error when SQLite cannot open the file.
  explicit OtherConnection(const fs::path& file) {
    if (sqlite3_open(file.c_str(), db_.Put()) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db_.Get()));
    }
  }

  // Runs sql and returns the first column of the last row; throws std::runtime_error when SQLite fails.
  std::string Run(const std::string& sql) {
    std::string last;
    char* error = nullptr;
    const int result = sqlite3_exec(
        db_.Get(), sql.c_str(),
        [](void* out, int columns, char** values, char**) {
          *static_cast<std::string*>(out) = columns > 0 && values[0] ? values[0] : "";
          return 0;
        },
        &last, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    if (result != SQLITE_OK) {
      throw std::runtime_error(message);
    }
    return last;
  }

 private:
  Lnp::Storage::UniqueDatabase db_;
};

// Runs sql on the file through a connection of its own, as another program would; returns the
// first column of the last row, and throws std::runtime_error when SQLite fails.
std::string RunSql(const fs::path& file, const std::string& sql) { return OtherConnection(file).Run(sql); }

// The permission bits of a file or folder as octal text, "0600".
std::string Mode(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return "missing";
  }
  char text[8];
  std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(info.st_mode & 0777));
  return text;
}

// A column read without SQLite's terminating copy is the same UTF-8 text as a column read as
// text, whichever encoding the file keeps its text in.
TEST(SqliteConnection, StoredViewReadsTheTextViewReads) {
  for (const char* encoding : {"UTF-8", "UTF-16le", "UTF-16be"}) {
    SCOPED_TRACE(encoding);
    TempFolder folder;
    const fs::path file = folder.File("texts.db");
    RunSql(file, std::string("PRAGMA encoding = '") + encoding +
                     "'; CREATE TABLE t (x TEXT, y TEXT); INSERT INTO t VALUES ('t\u00E9a \u2615', ''), (NULL, '7');");
    Lnp::Storage::SqliteConnection connection(file, std::chrono::milliseconds(100));
    EXPECT_EQ(connection.StoresUtf8(), std::string_view(encoding) == "UTF-8");
    Lnp::Storage::Query query(connection, "SELECT x, y FROM t ORDER BY rowid");
    std::vector<std::string> read;
    while (query.Next()) {
      for (const int column : {0, 1}) {
        const std::string stored(query.StoredView(column));
        EXPECT_EQ(stored, query.View(column));
        read.push_back(stored);
      }
    }
    EXPECT_EQ(read, (std::vector<std::string>{"t\u00E9a \u2615", "", "", "7"}));
  }
}

TEST(SqliteToastStore, KeepsScheduleHistorySettingAndQuotasAcrossReopening) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  std::vector<ToastRecord> scheduled;
  std::vector<ToastRecord> history;
  {
    SqliteToastStore store(file);
    store.Limits(ToastLimits{.maxScheduled = 50, .maxHistory = 5});
    store.Setting(app, NotificationSetting::DisabledForUser);
    const auto now = Utc("2024-03-01T09:00");
    ToastRecord first = Record("a", "2024-03-01T09:10");
    first.group = "g";
    first.id = "a#1";
    first.data = NotificationDataRecord{2, {{"progress.value", "0.25"}}};
    store.AddScheduled(app, first, now);
    store.AddScheduled(app, Record("c", "2024-03-01T09:40"), now);
    store.AddScheduled(app, Record("b", "2024-03-01T09:20"), now);
    store.AddShown(app, Record("shown", "2024-03-01T09:00"), now);
    scheduled = store.Scheduled(app, Utc("2024-03-01T09:15"));
    history = store.History(app, Utc("2024-03-01T09:15"));
  }
  ASSERT_EQ(Tags(scheduled), (Texts{"c", "b"}));
  ASSERT_EQ(Tags(history), (Texts{"shown", "a"}));

  SqliteToastStore reopened(file);
  EXPECT_EQ(reopened.Scheduled(app, Utc("2024-03-01T09:15")), scheduled);
  EXPECT_EQ(reopened.History(app, Utc("2024-03-01T09:15")), history);
  EXPECT_EQ(reopened.Setting(app), NotificationSetting::DisabledForUser);
  EXPECT_EQ(reopened.Limits(), (ToastLimits{.maxScheduled = 50, .maxHistory = 5}));
  // Keys and history places carry on where the closed store left them.
  EXPECT_GT(reopened.AddScheduled(app, Record("d", "2024-03-01T10:00"), Utc("2024-03-01T09:15")), scheduled.back().key);
  EXPECT_EQ(Tags(reopened.History(app, Utc("2024-03-01T10:00"))), (Texts{"shown", "a", "b", "c", "d"}));
}

TEST(SqliteToastStore, StoresOnOneFileShareEveryChange) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  SqliteToastStore first(file);
  SqliteToastStore second(file);
  const auto now = Utc("2024-03-01T09:00");

  const auto one = first.AddScheduled(app, Record("1", "2024-03-01T09:10"), now);
  const auto two = second.AddScheduled(app, Record("2", "2024-03-01T09:20"), now);
  EXPECT_NE(one, two);
  EXPECT_EQ(Tags(first.Scheduled(app, now)), (Texts{"1", "2"}));

  second.Limits(ToastLimits{.maxScheduled = 2, .maxHistory = 20});
  EXPECT_THROW(first.AddScheduled(app, Record("3", "2024-03-01T09:30"), now), Platform::PlatformError);
  first.Setting(app, NotificationSetting::DisabledByGroupPolicy);
  EXPECT_EQ(second.Setting(app), NotificationSetting::DisabledByGroupPolicy);

  // A toast one store delivered is in the other's history and is not delivered again.
  EXPECT_EQ(Tags(second.DeliverDue(app, Utc("2024-03-01T09:10"))), Texts{"1"});
  EXPECT_TRUE(first.DeliverDue(app, Utc("2024-03-01T09:10")).empty());
  EXPECT_EQ(Tags(first.History(app, Utc("2024-03-01T09:10"))), Texts{"1"});

  EXPECT_EQ(first.UpdateShown(app, "1", "", NotificationDataRecord{1, {{"progress.value", "0.5"}}}, now), 1u);
  EXPECT_EQ(second.History(app, now).at(0).data, (NotificationDataRecord{1, {{"progress.value", "0.5"}}}));
  EXPECT_TRUE(first.RemoveScheduled(app, two, now));
  EXPECT_TRUE(second.Scheduled(app, now).empty());
}

TEST(SqliteToastStore, RefusesFilesThatAreNotItsOwnAndLeavesThemAsTheyWere) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::int32_t code;
    const char* says;
  } cases[] = {
      {"a short text file", [](const fs::path& file) { std::ofstream(file) << "not a database\n"; }, StoreFormatCode,
       "not a toast store"},
      {"pages of noise",
       [](const fs::path& file) {
         std::ofstream out(file, std::ios::binary);
         for (int i = 0; i < 8192; ++i) {
           out.put(static_cast<char>(i * 37 % 251));
         }
       },
       StoreFormatCode, "not a toast store"},
      {"another program's database",
       [](const fs::path& file) { RunSql(file, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep');"); },
       StoreFormatCode, "application id 0"},
      {"another program's database in write-ahead mode",
       [](const fs::path& file) {
         RunSql(file, "PRAGMA journal_mode = WAL; PRAGMA application_id = 7; CREATE TABLE toasts (x);");
       },
       StoreFormatCode, "application id 7"},
      {"a store of a newer version",
       [](const fs::path& file) {
         SqliteToastStore(file).AddScheduled(app, Record("1", "2024-03-01T09:10"), Utc("2024-03-01T09:00"));
         RunSql(file, "PRAGMA user_version = 2");
       },
       StoreVersionCode, "schema version 2, newer than version 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path file = folder.File("toasts.db");
    c.make(file);
    const std::string before = Testing::FileBytes(file);
    ASSERT_FALSE(before.empty());
    try {
      SqliteToastStore store(file);
      ADD_FAILURE() << "the file was opened as a toast store";
    } catch (const Platform::PlatformError& error) {
      EXPECT_EQ(error.Code(), c.code);
      EXPECT_THAT(error.what(), HasSubstr(c.says));
      EXPECT_THAT(error.what(), HasSubstr(file.string()));
    }
    EXPECT_TRUE(Testing::FileBytes(file) == before) << "the file changed";
  }
}

TEST(SqliteToastStore, NewFileAndFoldersAreTheOwnersOnlyAndMarkedAsAToastStore) {
  TempFolder folder;
  fs::permissions(folder.Path(), fs::perms(0755));
  const fs::path file = folder.Path() / "data" / "localnotification" / "toasts.db";
  SqliteToastStore store(file);
  store.AddShown(app, Record("1", "2024-03-01T09:00"), Utc("2024-03-01T09:00"));
  EXPECT_EQ(Mode(file), "0600");
  EXPECT_EQ(Mode(file.string() + "-wal"), "0600");
  EXPECT_EQ(Mode(file.parent_path()), "0700");
  EXPECT_EQ(Mode(file.parent_path().parent_path()), "0700");
  EXPECT_EQ(Mode(folder.Path()), "0755");  // a folder that was there keeps its mode
  EXPECT_EQ(RunSql(file, "PRAGMA application_id"), std::to_string(SqliteToastStore::FileApplicationId));
  EXPECT_EQ(RunSql(file, "PRAGMA user_version"), std::to_string(SqliteToastStore::SchemaVersion));
  EXPECT_EQ(RunSql(file, "PRAGMA journal_mode"), "wal");
}

// A store is a regular file, reached through a symbolic link only when the caller owns both the link
// and its target; nothing is created or written through anything else, whichever way it is opened.
TEST(SqliteToastStore, RefusesWhatIsNoStoreFileAndLinksOfAnotherUser) {
  const auto otherUser = [](const fs::path& path) { return ::lchown(path.c_str(), 65534, 65534) == 0; };
  const struct Case {
    const char* name;
    std::function<fs::path(const fs::path& folder)> make;  // the store path; false: the case cannot run here
    std::int32_t code;
    const char* says;
  } cases[] = {
      {"a device", [](const fs::path&) { return fs::path("/dev/null"); }, StoreOpenFailedCode, "is not a regular file"},
      {"a folder",
       [](const fs::path& folder) {
         fs::create_directory(folder / "toasts.db");
         return folder / "toasts.db";
       },
       StoreOpenFailedCode, "is not a regular file"},
      {"a link another user owns",
       [&](const fs::path& folder) {
         std::ofstream(folder / "mine.db").close();
         fs::create_symlink(folder / "mine.db", folder / "toasts.db");
         return otherUser(folder / "toasts.db") ? folder / "toasts.db" : fs::path();
       },
       StoreAccessDeniedCode, "symbolic link"},
      {"my link to another user's file",
       [&](const fs::path& folder) {
         std::ofstream(folder / "theirs.db").close();
         fs::create_symlink(folder / "theirs.db", folder / "toasts.db");
         return otherUser(folder / "theirs.db") ? folder / "toasts.db" : fs::path();
       },
       StoreAccessDeniedCode, "symbolic link"},
  };
  for (const auto& c : cases) {
    for (const auto mode : {SqliteToastStore::OpenMode::CreateIfMissing, SqliteToastStore::OpenMode::ExistingOnly}) {
      SCOPED_TRACE(std::string(c.name) + (mode == SqliteToastStore::OpenMode::ExistingOnly ? ", existing only" : ""));
      TempFolder folder;
      const fs::path file = c.make(folder.Path());
      if (file.empty()) {
        GTEST_SKIP() << "files of another user cannot be made here";
      }
      try {
        SqliteToastStore store(file, mode);
        ADD_FAILURE() << "opened as a toast store";
      } catch (const Platform::PlatformError& error) {
        EXPECT_EQ(error.Code(), c.code);
        EXPECT_THAT(error.what(), HasSubstr(c.says));
        EXPECT_THAT(error.what(), HasSubstr(file.string()));
      }
      EXPECT_FALSE(fs::exists(file.string() + "-wal"));
      EXPECT_FALSE(fs::exists(file.string() + "-journal"));
    }
  }
  // A link of my own to a file of my own is a store as any other.
  TempFolder folder;
  SqliteToastStore(folder.File("real.db")).AddShown(app, Record("1", "2024-03-01T09:00"), Utc("2024-03-01T09:00"));
  fs::create_symlink(folder.File("real.db"), folder.File("toasts.db"));
  SqliteToastStore linked(folder.File("toasts.db"));
  EXPECT_EQ(linked.History(app, Utc("2024-03-01T09:00")).size(), 1u);
}

TEST(SqliteToastStore, DefaultPathFollowsTheBaseDirectoryRules) {
  const struct {
    const char* dataHome;
    const char* home;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"/data", "/home/u", "/data/localnotification/toasts.db"},
      {nullptr, "/home/u", "/home/u/.local/share/localnotification/toasts.db"},
      {"", "/home/u", "/home/u/.local/share/localnotification/toasts.db"},
      {"relative/data", "/home/u", "/home/u/.local/share/localnotification/toasts.db"},
      {nullptr, nullptr, nullptr},
      {"", "", nullptr},
      {nullptr, "home/u", nullptr},
      {"relative/data", "./u", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("XDG_DATA_HOME=") + (c.dataHome ? c.dataHome : "(unset)") +
                 " HOME=" + (c.home ? c.home : "(unset)"));
    const ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
    const ScopedEnv home("HOME", c.home);
    if (c.expected) {
      EXPECT_EQ(SqliteToastStore::DefaultPath().string(), c.expected);
      continue;
    }
    try {
      SqliteToastStore::DefaultPath();
      ADD_FAILURE() << "a default path without a home";
    } catch (const Platform::PlatformError& error) {
      EXPECT_EQ(error.Code(), StorePathUnsetCode);
    }
  }
}

// Names SQLite would read as a URI or as a database in memory are files like any other: the
// store is made in the working folder under exactly that name and keeps what it was given.
TEST(SqliteToastStore, PathIsAlwaysAFileNameNeverAUri) {
  TempFolder folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.Path());
  const auto now = Utc("2024-03-01T09:00");
  for (const char* name : {":memory:", "file:u.db?mode=memory", "file:x?cache=shared", "file::memory:"}) {
    SCOPED_TRACE(name);
    SqliteToastStore(name).AddScheduled(app, Record("kept", "2024-03-01T10:00"), now);
    EXPECT_EQ(Mode(folder.File(name)), "0600");
    EXPECT_EQ(Tags(SqliteToastStore(folder.File(name)).Scheduled(app, now)), Texts{"kept"});
  }
  EXPECT_FALSE(fs::exists(folder.File("u.db")));
  EXPECT_FALSE(fs::exists(folder.File("x")));
  fs::current_path(previous);
}

// Opening an existing store only: a missing file is reported and nothing is made on the way.
TEST(SqliteToastStore, ExistingOnlyReportsAMissingStoreAndMakesNothing) {
  TempFolder folder;
  const fs::path file = folder.File("typo/deeper/toasts.db");
  try {
    SqliteToastStore store(file, SqliteToastStore::OpenMode::ExistingOnly);
    ADD_FAILURE() << "opened a store that does not exist";
  } catch (const Platform::PlatformError& error) {
    EXPECT_EQ(error.Code(), StoreNotFoundCode);
    EXPECT_THAT(error.what(), HasSubstr("no toast store at " + file.string()));
  }
  EXPECT_FALSE(fs::exists(folder.File("typo")));

  const fs::path existing = folder.File("toasts.db");
  SqliteToastStore(existing).AddScheduled(app, Record("a", "2024-03-01T10:00"), Utc("2024-03-01T09:00"));
  SqliteToastStore store(existing, SqliteToastStore::OpenMode::ExistingOnly);
  EXPECT_EQ(Tags(store.Scheduled(app, Utc("2024-03-01T09:00"))), Texts{"a"});
}

// A store in a folder this process may not write is read without writing: the due toasts show
// as delivered, and a write fails access denied. (Root may write anything, so it cannot check.)
TEST(SqliteToastStore, ExistingOnlyReadsAStoreItMayNotWrite) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root writes read-only files";
  }
  TempFolder folder;
  const fs::path file = folder.File("store/toasts.db");
  {
    SqliteToastStore store(file);
    const auto now = Utc("2024-03-01T09:00");
    store.Limits(ToastLimits{.maxScheduled = 10, .maxHistory = 2, .maxContentBytes = 1000});
    store.AddShown(app, Record("old", "2024-03-01T09:00"), now);
    store.AddShown(app, Record("shown", "2024-03-01T09:00"), now);
    store.AddScheduled(app, Record("due", "2024-03-01T09:10"), now);
    store.AddScheduled(app, Record("later", "2024-03-01T10:00"), now);
  }
  fs::permissions(file, fs::perms::owner_read);
  fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  const auto before = Testing::FileBytes(file);
  {
    SqliteToastStore store(file, SqliteToastStore::OpenMode::ExistingOnly);
    const auto at = Utc("2024-03-01T09:15");
    EXPECT_EQ(Tags(store.Scheduled(app, at)), Texts{"later"});
    EXPECT_EQ(Tags(store.History(app, at)), (Texts{"shown", "due"}));
    EXPECT_EQ(store.Limits().maxContentBytes, 1000u);
    try {
      store.AddScheduled(app, Record("x", "2024-03-01T11:00"), at);
      ADD_FAILURE() << "wrote a read-only store";
    } catch (const Platform::PlatformError& error) {
      EXPECT_EQ(error.Code(), StoreAccessDeniedCode);
    }
  }
  EXPECT_EQ(Testing::FileBytes(file), before);
  fs::permissions(file.parent_path(), fs::perms::owner_all);
}

// A store opened for reading is not checked for damage when opened: a read fails on the damaged
// page it meets, and a write is refused, the file left as it was (sqlite_writers_test.cpp:
// when the whole file is checked).
TEST(SqliteToastStore, ExistingOnlyMeetsDamageWhenReadingAndNeverWrites) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  const auto now = Utc("2024-03-01T09:00");
  {
    SqliteToastStore store(file);
    for (int i = 0; i < 50; ++i) {
      store.AddScheduled(app, Record(std::to_string(i), "2024-03-01T09:10"), now);
    }
  }
  // Page 2 is the table of toasts; its cell pointers now point nowhere.
  {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(4096 + 100);
    out << std::string(200, '\xA5');
  }
  const std::string before = Testing::FileBytes(file);
  {
    SqliteToastStore store(file, SqliteToastStore::OpenMode::ExistingOnly);
    try {
      store.Scheduled(app, now);
      ADD_FAILURE() << "read toasts from a damaged page";
    } catch (const Platform::PlatformError& error) {
      EXPECT_EQ(error.Code(), StoreCorruptCode);
      EXPECT_THAT(error.what(), HasSubstr(file.string()));
    }
    try {
      store.AddScheduled(app, Record("new", "2024-03-01T10:00"), now);
      ADD_FAILURE() << "wrote into a store opened to read";
    } catch (const Platform::PlatformError& error) {
      // The damage this connection met answers first: it writes nothing more.
      EXPECT_EQ(error.Code(), StoreCorruptCode);
      EXPECT_THAT(error.what(), HasSubstr(file.string()));
    }
  }
  EXPECT_TRUE(Testing::FileBytes(file) == before) << "the file changed";
}

// The content limit is kept in the file with the other quotas; a file made before the limit
// existed gets it when opened and reads the default until set.
TEST(SqliteToastStore, ContentLimitIsKeptWithTheQuotasAndAddedToOlderFiles) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  SqliteToastStore(file).Limits(ToastLimits{.maxScheduled = 7, .maxHistory = 3, .maxContentBytes = 100});
  EXPECT_EQ(SqliteToastStore(file).Limits(), (ToastLimits{.maxScheduled = 7, .maxHistory = 3, .maxContentBytes = 100}));

  const fs::path older = folder.File("older.db");
  SqliteToastStore{older};
  RunSql(older, "ALTER TABLE limits DROP COLUMN max_content");
  EXPECT_EQ(SqliteToastStore(older).Limits(), ToastLimits{});
  EXPECT_EQ(RunSql(older, "SELECT COUNT(*) FROM pragma_table_info('limits') WHERE name = 'max_content'"), "1");
}

TEST(SqliteToastStore, CallThatFailsHalfWayChangesNothing) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  SqliteToastStore store(file);
  store.AddScheduled(app, Record("due", "2024-03-01T09:10"), Utc("2024-03-01T09:00"));
  store.AddShown(app, Record("5", "2024-03-01T09:00"), Utc("2024-03-01T09:00"));
  // Another program makes every write of a value named "fail" fail, after the call has delivered
  // "due" and stored the toast itself.
  RunSql(file,
         "CREATE TRIGGER fail_values BEFORE INSERT ON toast_values WHEN NEW.name = 'fail' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  ToastRecord failing = Record("x", "2024-03-01T10:00");
  failing.data = NotificationDataRecord{1, {{"a", "1"}, {"fail", "1"}}};
  const auto at = Utc("2024-03-01T09:10");
  EXPECT_THROW(store.AddScheduled(app, failing, at), Platform::PlatformError);
  EXPECT_THROW(store.AddShown(app, failing, at), Platform::PlatformError);
  EXPECT_THROW(store.UpdateShown(app, "5", "", *failing.data, at), Platform::PlatformError);

  EXPECT_EQ(Tags(store.DeliverDue(app, at)), Texts{"due"});
  EXPECT_EQ(Tags(store.Scheduled(app, at)), Texts{});
  const auto history = store.History(app, at);
  EXPECT_EQ(Tags(history), (Texts{"5", "due"}));
  EXPECT_EQ(history[0].data, std::nullopt);
}

// One operation is one transaction: another store on the file (another process) sees none of its
// calls until it ends and meanwhile reads the last commit without waiting; the operation's own
// calls see each other.
TEST(SqliteToastStore, OperationCommitsItsCallsTogetherWhileOtherStoresReadTheLastCommit) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  SqliteToastStore store(file);
  SqliteToastStore other(file);
  const auto now = Utc("2024-03-01T09:00");
  store.AddScheduled(app, Record("before", "2024-03-01T10:00"), now);

  store.BeginOperation();
  store.BeginOperation();  // nested: joins the outer one
  store.AddScheduled(app, Record("a", "2024-03-01T10:00"), now);
  store.EndOperation(true);
  store.AddScheduled(app, Record("b", "2024-03-01T10:00"), now);
  store.AddShown(app, Record("shown", "2024-03-01T09:00"), now);
  EXPECT_EQ(Tags(store.Scheduled(app, now)), (Texts{"before", "a", "b"}));
  EXPECT_EQ(Tags(other.Scheduled(app, now)), Texts{"before"});
  EXPECT_EQ(Tags(other.History(app, now)), Texts{});
  store.EndOperation(true);

  EXPECT_EQ(Tags(other.Scheduled(app, now)), (Texts{"before", "a", "b"}));
  EXPECT_EQ(Tags(other.History(app, now)), Texts{"shown"});
}

// An operation that ends early keeps what its calls did, as a walk that fails part-way keeps the
// toasts it added, unless a call failed in the store itself: then the whole operation is undone.
TEST(SqliteToastStore, OperationEndedByAnErrorKeepsItsCallsUnlessTheStoreFailed) {
  const struct {
    const char* name;
    bool report;  // EndOperation(true), as a caller that reached its end
    Texts kept;
  } cases[] = {
      {"ended while the error travels", false, {"a", "b"}},
      {"ended by the caller", true, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path file = folder.File("toasts.db");
    const auto now = Utc("2024-03-01T09:00");
    {
      SqliteToastStore store(file);
      store.Limits(ToastLimits{.maxScheduled = 2, .maxHistory = 20});
      store.BeginOperation();
      store.AddScheduled(app, Record("a", "2024-03-01T10:00"), now);
      store.AddScheduled(app, Record("b", "2024-03-01T10:00"), now);
      EXPECT_THROW(store.AddScheduled(app, Record("c", "2024-03-01T10:00"), now), Platform::PlatformError);
      store.EndOperation(c.report);
    }
    EXPECT_EQ(Tags(SqliteToastStore(file).Scheduled(app, now)), c.kept);

    // Every toast tagged "boom" fails to be stored, as on a full disk.
    RunSql(file,
           "CREATE TRIGGER fail_boom BEFORE INSERT ON toasts WHEN NEW.tag = 'boom' "
           "BEGIN SELECT RAISE(ABORT, 'no space'); END;");
    {
      SqliteToastStore store(file);
      store.Limits(ToastLimits{.maxScheduled = 10, .maxHistory = 20});
      store.BeginOperation();
      store.AddScheduled(app, Record("d", "2024-03-01T10:00"), now);
      store.AddShown(app, Record("e", "2024-03-01T09:00"), now);
      EXPECT_THROW(store.AddScheduled(app, Record("boom", "2024-03-01T10:00"), now), Platform::PlatformError);
      EXPECT_NO_THROW(store.EndOperation(c.report));
      EXPECT_EQ(Tags(store.Scheduled(app, now)), c.kept);
      EXPECT_EQ(Tags(store.History(app, now)), Texts{});
    }
  }
}

// While one thread's operation is open, another thread's reads on the same object answer at once
// from the last commit; its writes wait for the operation to end, and then see all of it.
TEST(SqliteToastStore, OperationLetsOtherThreadsReadTheLastCommitAndHoldsTheirWrites) {
  TempFolder folder;
  SqliteToastStore store(folder.File("toasts.db"));
  const auto now = Utc("2024-03-01T09:00");
  store.AddScheduled(app, Record("before", "2024-03-01T10:00"), now);
  store.BeginOperation();
  store.AddScheduled(app, Record("a", "2024-03-01T10:00"), now);
  std::atomic<bool> readDone = false;
  std::atomic<bool> ended = false;
  Texts read;
  Texts afterWrite;
  std::thread other([&] {
    read = Tags(store.Scheduled(app, now));
    readDone = true;
    store.AddScheduled(app, Record("c", "2024-03-01T10:00"), now);
    EXPECT_TRUE(ended.load()) << "the write did not wait for the operation";
    afterWrite = Tags(store.Scheduled(app, now));
  });
  for (int waited = 0; waited < 500 && !readDone; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(readDone.load()) << "the read waited for the operation";
  store.AddScheduled(app, Record("b", "2024-03-01T10:00"), now);
  ended = true;
  store.EndOperation(true);
  other.join();
  EXPECT_EQ(read, Texts{"before"});
  EXPECT_EQ(afterWrite, (Texts{"before", "a", "b", "c"}));
}

// The text of an instant for SQL: its ticks.
std::string TicksText(std::string_view utc) { return std::to_string(Utc(utc).time_since_epoch().count()); }

// Another process is half-way through a transaction: every call that has nothing to deliver or
// take answers at once from the last commit, without the write lock; before, each waited the whole
// busy timeout and failed busy.
TEST(SqliteToastStore, CallsWithNothingToDeliverAnswerFromTheLastCommitWhileAnotherProcessWrites) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  {
    SqliteToastStore component(file);
    const auto now = Utc("2024-03-01T09:00");
    component.AddScheduled(app, Record("a", "2024-03-01T09:10"), now);
    component.AddScheduled(app, Record("b", "2024-03-01T09:20"), now);
    component.AddShown(app, Record("shown", "2024-03-01T09:00"), now);
    component.UpdateShown(app, "shown", "", NotificationDataRecord{1, {{"progress.value", "0.5"}}}, now);
    DeliveryLedger agent(component);
    ASSERT_EQ(Tags(ShowPending(agent, app, now)), Texts{"shown"});
  }
  OtherConnection other(file);
  other.Run("BEGIN IMMEDIATE");
  other.Run("INSERT INTO toasts (app, place, content, due, tag, grp, own_id) VALUES ('App', NULL, '<toast/>', " +
            TicksText("2024-03-01T09:05") + ", 'uncommitted', '', '')");
  other.Run("DELETE FROM toasts WHERE tag = 'b'");
  other.Run("UPDATE toasts SET updated = 1 WHERE tag = 'shown'");
  other.Run("UPDATE limits SET max_scheduled = 1, max_history = 2");
  other.Run("INSERT INTO settings (app, setting) VALUES ('App', 2)");

  // Opened while the other process writes, as `lnp status` beside `lnp schedule`.
  SqliteToastStore store(file);
  DeliveryLedger ledger(store);
  const auto at = Utc("2024-03-01T09:06");  // the uncommitted toast would be due
  const struct {
    const char* call;
    std::function<Texts()> answer;
    Texts before;  // while the other transaction is open
    Texts after;   // once it committed
  } cases[] = {
      {"Scheduled", [&] { return Tags(store.Scheduled(app, at)); }, {"a", "b"}, {"a"}},
      {"History", [&] { return Tags(store.History(app, at)); }, {"shown"}, {"shown", "uncommitted"}},
      {"DeliverDue", [&] { return Tags(store.DeliverDue(app, at)); }, {}, {}},
      {"PendingShown",
       [&] {
         Texts tags;
         for (const PendingToast& pending : ledger.PendingShown(app, at)) tags.push_back(pending.toast.tag);
         return tags;
       },
       {},
       {"uncommitted"}},
      {"PendingUpdated",
       [&] {
         Texts tags;
         for (const UpdatedToast& updated : ledger.PendingUpdated(app)) tags.push_back(updated.toast.tag);
         return tags;
       },
       {},
       {"shown"}},
      {"Setting", [&] { return Texts{std::to_string(static_cast<int>(store.Setting(app)))}; }, {"0"}, {"2"}},
      {"Limits",
       [&] {
         const ToastLimits limits = store.Limits();
         return Texts{std::to_string(limits.maxScheduled), std::to_string(limits.maxHistory)};
       },
       {"4096", "20"},
       {"1", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    try {
      EXPECT_EQ(c.answer(), c.before);
    } catch (const Platform::PlatformError& error) {
      FAIL() << "waited for the other process: " << error.what();
    }
  }

  other.Run("COMMIT");
  // Scheduled delivers the toast the other process added, due by now.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " after the commit");
    EXPECT_EQ(c.answer(), c.after);
  }
}

// A call that finds a due toast in its snapshot takes the write lock and looks again: here the
// other process delivered that toast itself, and showed one more, while the call waited.
TEST(SqliteToastStore, CallThatFindsADueToastDeliversOnlyWhatIsStillDueOnceItHasTheWriteLock) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  SqliteToastStore store(file);
  store.AddShown(app, Record("shown", "2024-03-01T09:00"), Utc("2024-03-01T09:00"));
  store.AddScheduled(app, Record("due", "2024-03-01T09:10"), Utc("2024-03-01T09:00"));
  store.AddScheduled(app, Record("later", "2024-03-01T09:30"), Utc("2024-03-01T09:00"));

  OtherConnection other(file);
  other.Run("BEGIN IMMEDIATE");
  other.Run("UPDATE toasts SET place = 2 WHERE tag = 'due'");
  other.Run("INSERT INTO toasts (app, place, content, due, tag, grp, own_id) VALUES ('App', 3, '<toast/>', " +
            TicksText("2024-03-01T09:12") + ", 'after', '', '')");
  std::vector<ToastRecord> delivered;
  std::string failure;
  std::jthread caller([&] {
    try {
      delivered = store.DeliverDue(app, Utc("2024-03-01T09:15"));
    } catch (const Platform::Error& error) {
      failure = error.what();
    }
  });
  // Time for the call to find "due" in its snapshot and wait for the lock; should it come later,
  // it finds nothing due and the answers are the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  other.Run("COMMIT");
  caller.join();

  EXPECT_EQ(failure, "");
  EXPECT_EQ(Tags(delivered), Texts{}) << "delivered again";
  EXPECT_EQ(Tags(store.History(app, Utc("2024-03-01T09:15"))), (Texts{"shown", "due", "after"}));
  EXPECT_EQ(Tags(store.Scheduled(app, Utc("2024-03-01T09:15"))), Texts{"later"});
}

// While another store adds toasts, every listing is the state after some whole number of them:
// the even-numbered toasts are due at the listing's instant and odd ones later, so the schedule
// is always the first few odd toasts and never holds a due one, and the history the first few
// even toasts.
TEST(SqliteToastStore, ListingsWhileAnotherStoreAddsAreWholeSnapshotsAfterDelivery) {
  constexpr int added = 300;
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  SqliteToastStore reader(file);
  reader.Limits(ToastLimits{.maxScheduled = 4096, .maxHistory = 4096});
  std::atomic<bool> finished = false;
  std::string failure;  // read once the writer has finished
  std::jthread writer([&] {
    try {
      SqliteToastStore store(file);
      for (int n = 0; n < added; ++n) {
        store.AddScheduled(app, Record(std::to_string(n), n % 2 == 0 ? "2024-03-01T09:00" : "2024-03-01T10:00"),
                           Utc("2024-03-01T08:00"));
      }
    } catch (const Platform::Error& error) {
      failure = error.what();
    }
    finished = true;
  });
  const auto firstNumbers = [](std::size_t count, int first) {
    Texts numbers;
    for (std::size_t i = 0; i < count; ++i) {
      numbers.push_back(std::to_string(first + 2 * static_cast<int>(i)));
    }
    return numbers;
  };
  const auto at = Utc("2024-03-01T09:30");
  std::size_t waiting = 0;
  // The last round lists once the writer is done.
  for (bool last = false; !last;) {
    last = finished;
    const Texts schedule = Tags(reader.Scheduled(app, at));
    ASSERT_EQ(schedule, firstNumbers(schedule.size(), 1));
    ASSERT_GE(schedule.size(), waiting) << "a toast went missing";
    const Texts history = Tags(reader.History(app, at));
    ASSERT_EQ(history, firstNumbers(history.size(), 0));
    waiting = schedule.size();
    if (last) {
      EXPECT_EQ(schedule.size(), added / 2u);
      EXPECT_EQ(history.size(), added / 2u);
    }
  }
  writer.join();
  EXPECT_EQ(failure, "");
}

TEST(SqliteToastStore, StoresInSeveralThreadsOnOneNewFileLoseAndRepeatNothing) {
  constexpr int threads = 4;
  constexpr int perThread = 40;
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  const auto start = Utc("2024-03-01T09:00");
  std::vector<std::vector<std::uint64_t>> added(threads);
  std::vector<std::vector<std::uint64_t>> announced(threads);
  std::vector<std::string> failures(threads);
  std::latch opened(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::optional<SqliteToastStore> store;
      std::optional<DeliveryLedger> ledger;
      try {
        // All open the new file at once, as processes started together would.
        store.emplace(file);
        ledger.emplace(*store);
        store->Limits(ToastLimits{.maxScheduled = 4096, .maxHistory = 4096});
      } catch (const Platform::Error& error) {
        failures[t] = error.what();
      }
      opened.arrive_and_wait();
      if (!store) {
        return;
      }
      try {
        for (int i = 0; i < perThread; ++i) {
          const auto now = start + std::chrono::seconds(i);
          ToastRecord record = Record(std::to_string(t) + "-" + std::to_string(i), "2024-03-01T09:00");
          record.deliveryTicks = (now + std::chrono::seconds((t * 7 + i) % 10)).time_since_epoch().count();
          added[t].push_back(store->AddScheduled(app, record, now));
          if (i % 3 == 0) {
            for (const ToastRecord& taken : ShowPending(*ledger, app, now)) {
              // Agents at work together may both show a toast; one agent never sees its own again.
              if (std::find(announced[t].begin(), announced[t].end(), taken.key) != announced[t].end()) {
                failures[t] = "handed out again after it was acknowledged: " + taken.tag;
              }
              announced[t].push_back(taken.key);
            }
          }
          if (i % 4 == 0) {
            store->History(app, now);
          }
        }
      } catch (const Platform::Error& error) {
        failures[t] = error.what();
      }
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
  }

  SqliteToastStore store(file);
  std::vector<std::uint64_t> all;
  for (const auto& keys : added) {
    all.insert(all.end(), keys.begin(), keys.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a key was given twice";

  const auto end = Utc("2024-03-01T10:00");
  std::vector<std::uint64_t> shown;
  for (const ToastRecord& record : store.History(app, end)) {
    shown.push_back(record.key);
  }
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, all);
  // Every toast was announced, and none acknowledged comes back.
  std::set<std::uint64_t> taken;
  for (const auto& keys : announced) {
    taken.insert(keys.begin(), keys.end());
  }
  DeliveryLedger ledger(store);
  for (const ToastRecord& record : ShowPending(ledger, app, end)) {
    EXPECT_TRUE(taken.insert(record.key).second) << "handed out again after it was acknowledged: " << record.tag;
  }
  EXPECT_EQ(std::vector<std::uint64_t>(taken.begin(), taken.end()), all);
}

// The toast a writer adds as its n-th: everything in it tells n, so a torn toast shows.
ToastRecord Numbered(int n) {
  ToastRecord record = Record(std::to_string(n), "2024-03-01T10:00");
  record.content = "<toast launch=\"" + std::to_string(n) + "\"><text>" + std::string(500, 'x') + "</text></toast>";
  record.id = "#" + std::to_string(n);
  record.data = NotificationDataRecord{static_cast<std::uint32_t>(n + 1),
                                       {{"n", std::to_string(n)}, {"padding", std::string(300, 'p')}}};
  return record;
}

TEST(SqliteToastStore, WriterKilledAtARandomPointLeavesWholeToastsUnderUniqueKeys) {
  TempFolder folder;
  const fs::path file = folder.File("toasts.db");
  SqliteToastStore(file).Limits(ToastLimits{.maxScheduled = 1'000'000, .maxHistory = 20});
  const auto now = Utc("2024-03-01T09:00");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  std::size_t kept = 0;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The writer reports each toast it added through the pipe, one byte each.
    int added[2];
    ASSERT_EQ(::pipe2(added, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The writer: a process of its own with a store of its own, adding until it is killed.
      ::close(added[0]);
      try {
        SqliteToastStore store(file);
        for (int n = static_cast<int>(store.Scheduled(app, now).size());; ++n) {
          store.AddScheduled(app, Numbered(n), now);
          if (::write(added[1], "+", 1) != 1) {
            ::_exit(3);
          }
        }
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(added[1]);
    // Killed at a random point once it added its first toast, most likely inside a transaction.
    char byte = 0;
    std::size_t acknowledged = ::read(added[0], &byte, 1) == 1 ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    char bytes[4096];
    for (ssize_t got; (got = ::read(added[0], bytes, sizeof bytes)) > 0;) {
      acknowledged += static_cast<std::size_t>(got);
    }
    ::close(added[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed: status " << status;
    ASSERT_GT(acknowledged, 0u) << "the writer added nothing";

    SqliteToastStore store(file);
    const auto toasts = store.Scheduled(app, now);
    // Every toast the writer was told it added is there; at most the one it was adding besides.
    EXPECT_GE(toasts.size(), kept + acknowledged) << "toasts were lost";
    EXPECT_LE(toasts.size(), kept + acknowledged + 1);
    for (std::size_t i = 0; i < toasts.size(); ++i) {
      const int n = static_cast<int>(i);
      ToastRecord expected = Numbered(n);
      expected.key = toasts[i].key;
      ASSERT_EQ(toasts[i], expected) << "toast " << n;
      Windows::Data::Xml::Dom::XmlDocument content;
      content.LoadXml(toasts[i].content);
      EXPECT_EQ(content.GetXml(), expected.content);
      if (i > 0) {
        ASSERT_LT(toasts[i - 1].key, toasts[i].key) << "keys out of order or repeated at toast " << n;
      }
    }
    kept = toasts.size();
  }
}

}  // namespace
