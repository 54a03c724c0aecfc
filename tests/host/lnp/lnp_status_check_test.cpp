// `lnp status --check`: SQLite's integrity check of the whole store before the status, its findings
// listed and exit 1 when the store is damaged, as JSON for scripts and as a table at a terminal.

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/lnp/lnp_testing.h"

namespace Testing {
namespace {

using nlohmann::json;
using LnpStatusCheck = LnpCommand;

// Swaps the columns of the index of waiting toasts in the schema, so that every entry it holds is
// out of place: the store still opens and reads, and only the full check finds the damage.
void MisplaceIndexEntries(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const int result = sqlite3_exec(db,
                                  "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, "
                                  "'(app, due)', '(due, app)') WHERE name = 'toasts_waiting'; "
                                  "PRAGMA writable_schema = OFF;",
                                  nullptr, nullptr, nullptr);
  sqlite3_close(db);
  ASSERT_EQ(result, SQLITE_OK);
}

TEST_F(LnpStatusCheck, ReportsASoundStoreAndListsWhatIsWrongWithADamagedOne) {
  Succeed({"schedule", "-"}, R"({"id": 1, "title": "Tick", "trigger": {"every": "minute", "count": 60}})");
  const LnpResult sound = Run({"status", "--check"});
  ASSERT_EQ(sound.exitCode, 0) << sound.err;
  const json status = json::parse(sound.out);
  EXPECT_EQ(status.at("integrity"), "ok");
  EXPECT_EQ(status.at("scheduled"), 60);
  EXPECT_FALSE(json::parse(Run({"status"}).out).contains("integrity"));

  MisplaceIndexEntries(store.File());
  const LnpResult damaged = Run({"status", "--check"});
  EXPECT_EQ(damaged.exitCode, 1);
  const json report = json::parse(damaged.out);
  EXPECT_EQ(report.at("store"), store.File().string());
  EXPECT_EQ(report.at("integrity"), "damaged");
  ASSERT_FALSE(report.at("findings").empty());
  EXPECT_NE(report.at("findings").at(0).get<std::string>().find("toasts_waiting"), std::string::npos);
  EXPECT_NE(damaged.err.find("the toast store " + store.File().string() + " is damaged"), std::string::npos)
      << damaged.err;
  EXPECT_NE(damaged.err.find("[ERROR_FILE_CORRUPT]"), std::string::npos) << damaged.err;

  const LnpResult atTerminal = RunLnpAtTerminal({"status", "--check"}, {}, store.Variables("Europe/Berlin"));
  EXPECT_EQ(atTerminal.exitCode, 1);
  EXPECT_NE(atTerminal.out.find("integrity"), std::string::npos) << atTerminal.out;
  EXPECT_NE(atTerminal.out.find("damaged"), std::string::npos) << atTerminal.out;
  EXPECT_NE(atTerminal.out.find("toasts_waiting"), std::string::npos) << atTerminal.out;
}

}  // namespace
}  // namespace Testing
