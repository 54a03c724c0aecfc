// lnp at a person's terminal: tables and one-line summaries where standard output is a terminal,
// today's JSON where it is not, first runs on a store not made yet, and the warnings that tell how
// to do what was probably meant.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/lnp/lnp_testing.h"
#include "toaststore/sqlite_toast_store.h"

namespace Testing {
namespace {

using ::testing::HasSubstr;

// Far enough ahead to be waiting whenever the tests run; read in Europe/Berlin.
constexpr const char* kRecords = R"([
  {"id": 1, "title": "Tea", "trigger": {"at": "2030-12-17T09:00:00"}},
  {"id": 2, "title": "Stand up", "trigger": {"firstAt": "2030-12-16T10:30:00", "every": "day", "count": 3}}
])";

// Fixture whose helpers run lnp as a person would: with a terminal for standard output, the time
// zone Europe/Berlin, and a records file beside the store.
class LnpTerminal : public LnpCommand {
 protected:
  // Uses the fixture's store and Europe/Berlin, so the December times in kRecords come out at
  // +01:00; the input is empty unless given.
  LnpResult AtTerminal(const std::vector<std::string>& args, std::string_view input = {}) const {
    return RunLnpAtTerminal(args, input, store.Variables("Europe/Berlin"));
  }
  // Rewrites records.json in the store's folder on each call; the stream is a temporary, so it is
  // flushed and closed at the end of the statement, before preview reads the returned path.
  std::filesystem::path RecordsFile() const {
    const std::filesystem::path file = store.Folder() / "records.json";
    std::ofstream(file) << kRecords;
    return file;
  }
};

TEST_F(LnpTerminal, PrintsTablesAtATerminalAndJsonOtherwise) {
  Succeed({"schedule"}, kRecords);
  const std::string file = RecordsFile().string();
  // Each case pairs arguments with the exact terminal output: the first four are tables starting
  // with "ID", and the last two are pretty-printed JSON, which a terminal gets when --json is
  // given, before the command or after it.
  const struct {
    std::vector<std::string> args;
    std::string table;
  } cases[] = {
      {{"list"},
       "ID  TITLE     NEXT                  LEFT  APP\n"
       "1   Tea       Tue 2030-12-17 09:00  1     LocalNotificationProxy.App\n"
       "2   Stand up  Tue 2030-12-17 10:30  3     LocalNotificationProxy.App\n"},
      {{"list", "--toasts", "2"},
       "ID  OCCURRENCE  TITLE     TIME                  STATE    APP\n"
       "2   1           Stand up  Tue 2030-12-17 10:30  waiting  LocalNotificationProxy.App\n"
       "2   2           Stand up  Wed 2030-12-18 10:30  waiting  LocalNotificationProxy.App\n"
       "2   3           Stand up  Thu 2030-12-19 10:30  waiting  LocalNotificationProxy.App\n"},
      {{"ids", "--scheduled"},
       "ID  WAITING  SHOWN  APP\n"
       "1   1        0      LocalNotificationProxy.App\n"
       "2   3        0      LocalNotificationProxy.App\n"},
      {{"preview", "--now", "2030-12-01T00:00:00", file},
       "ID  OCCURRENCE  TAG  DELIVERY\n"
       "1   1           1    Tue 2030-12-17 09:00:00 +01:00\n"
       "2   1           2    Tue 2030-12-17 10:30:00 +01:00\n"
       "2   2           2    Wed 2030-12-18 10:30:00 +01:00\n"
       "2   3           2    Thu 2030-12-19 10:30:00 +01:00\n"},
      {{"list", "--json", "1"}, R"([
  {
    "id": 1,
    "title": "Tea",
    "badge": 0,
    "silent": false,
    "trigger": {
      "at": 1923724800000,
      "count": 1,
      "occurrence": 1
    },
    "time": "local"
  }
]
)"},
      {{"--json", "ids"}, "[\n  1,\n  2,\n  2,\n  2\n]\n"},
  };
  for (const auto& c : cases) {
    // Labels a failure with the first and last argument, e.g. "list 2" for the toasts of id 2 or
    // "--json ids" for the last case.
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const LnpResult result = AtTerminal(c.args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.table);
    // Where standard output is no terminal, JSON, unless --table asks for the table.
    const LnpResult piped = Run(c.args);
    // rfind with position 0 returns 0 only when the output starts with "ID", so piped output must
    // not begin with a table header.
    EXPECT_NE(piped.out.rfind("ID", 0), 0u) << piped.out;
    // Only the table cases are also run with --table, and that run must match the terminal's table
    // byte for byte.
    if (c.table.starts_with("ID")) {
      std::vector<std::string> forced = c.args;
      forced.push_back("--table");
      EXPECT_EQ(Run(forced).out, c.table);
    }
  }
}

// Id 2 had three waiting toasts from its daily count of 3, hence "1 notification (3 toasts)"; id 7
// has none, which is a note on standard error, not a failure.
TEST_F(LnpTerminal, RemovalsSayHowMuchAndNameIdsWithoutToasts) {
  Succeed({"schedule"}, kRecords);
  const LnpResult cancelled = AtTerminal({"cancel", "2", "7"});
  EXPECT_EQ(cancelled.exitCode, 0);
  EXPECT_EQ(cancelled.out, "cancelled 1 notification (3 toasts)\n");
  EXPECT_EQ(cancelled.err, "lnp: cancel: id 7 has no toasts\n");
  // Piped, the records as before, and the same note.
  const LnpResult piped = Run({"cancel", "1", "7"});
  // Piped, cancel prints the removed record of id 1, its trigger time given as milliseconds since
  // 1970.
  EXPECT_EQ(Compact(piped.out), R"([{"id":1,"title":"Tea","badge":0,"silent":false,)"
                                R"("trigger":{"at":1923724800000,"count":1,"occurrence":1}}])");
  EXPECT_EQ(piped.err, "lnp: cancel: id 7 has no toasts\n");

  // An empty trigger schedules the toast for at once.
  Succeed({"schedule"}, R"([{"id": 3, "trigger": {}}, {"id": 4, "trigger": {}}])");
  // They fall due a moment after scheduling.
  for (int look = 0; look < 100 && Json({"ids", "--triggered"}) != "[3,4]"; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const LnpResult cleared = AtTerminal({"clear-all"});
  EXPECT_EQ(cleared.out, "cleared 2 notifications (2 toasts)\n");
  // Nothing is left to clear, and a piped run then prints nothing at all.
  EXPECT_EQ(Run({"clear-all"}).out, "");
}

TEST_F(LnpTerminal, ScheduleHintsAtTheTerminalAndSumsUpInATable) {
  const LnpResult result = AtTerminal({"schedule"}, kRecords);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // At a terminal schedule says on standard error where it reads from, and how to end the input.
  EXPECT_EQ(result.err,
            "lnp: schedule: reading JSON records from standard input; end with Ctrl-D (lnp remind for one line of "
            "words)\n");
  // One row per record with its first and last toast: id 2 runs daily from Tuesday to Thursday.
  EXPECT_EQ(result.out,
            "ID  TOASTS  FIRST                 LAST\n"
            "1   1       Tue 2030-12-17 09:00  Tue 2030-12-17 09:00\n"
            "2   3       Tue 2030-12-17 10:30  Thu 2030-12-19 10:30\n");
}

// JSON times keep milliseconds at most, wherever the clock gave finer ticks.
TEST_F(LnpTerminal, TimesInJsonHaveMillisecondsAtMost) {
  const std::string summary = Json({"schedule"}, R"({"id": 1, "trigger": {"in": 10}})");
  // A date, a time, at most three digits of fraction, then an offset; the searches for a dot
  // followed by four digits catch any finer ticks.
  const std::regex time(R"re("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,3})?[+-]\d\d:\d\d")re");
  EXPECT_TRUE(std::regex_search(summary, time)) << summary;
  EXPECT_FALSE(std::regex_search(summary, std::regex(R"(\.\d{4})"))) << summary;
  const std::string listed = Json({"list", "--times"});
  EXPECT_FALSE(std::regex_search(listed, std::regex(R"(\.\d{4})"))) << listed;
}

// A user's first run: the default store does not exist yet and reads as empty, and stays unmade;
// a store that is named and missing is a mistake, as before.
TEST_F(LnpTerminal, TheDefaultStoreReadsAsEmptyBeforeItIsMade) {
  // Unsetting LNP_TOAST_STORE makes lnp fall back to its default store under XDG_DATA_HOME, which
  // points into the test's folder so the user's own store is never touched.
  Environment firstRun = store.Variables("Europe/Berlin");
  firstRun["LNP_TOAST_STORE"] = std::nullopt;
  const std::filesystem::path made = store.Folder() / "data" / "localnotification" / "toasts.db";
  firstRun["XDG_DATA_HOME"] = (store.Folder() / "data").string();
  const struct {
    std::vector<std::string> args;
    bool terminal;
    std::string out;
  } cases[] = {
      {{"ids"}, false, "[]\n"},
      {{"list"}, false, "[]\n"},
      {{"list"}, true, "ID  TITLE  NEXT  LEFT  APP\n"},
      {{"ids"}, true, "ID  WAITING  SHOWN  APP\n"},
      {{"get", "1"}, false, "null\n"},
      {{"type", "1"}, false, "\"unknown\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    // The terminal flag picks the runner, so tables and JSON are both checked against the store
    // that does not exist yet.
    const LnpResult result = c.terminal ? RunLnpAtTerminal(c.args, {}, firstRun) : RunLnp(c.args, {}, firstRun);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
  }
  // Reading commands make neither the default store nor the named one.
  EXPECT_FALSE(std::filesystem::exists(made));
  EXPECT_FALSE(std::filesystem::exists(store.File()));

  // Run uses the fixture's environment, which names store.File(); that file is missing, so this is
  // an error with exit 1.
  const LnpResult named = Run({"ids"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_THAT(named.err, HasSubstr("no toast store at"));
}

TEST_F(LnpTerminal, SchedulingATakenIdWarnsAndReplaceCancelsItsToastsFirst) {
  Succeed({"schedule"}, kRecords);
  // Id 2 already has three waiting toasts, so the new one is added beside them and a warning names
  // --replace.
  const LnpResult again = Run({"schedule"}, R"({"id": 2, "trigger": {"at": "2030-12-20T08:00:00"}})");
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.err,
            "lnp: schedule: id 2 already has 3 waiting toasts; the new ones come beside them (--replace cancels them "
            "first)\n");
  // One toast of id 1, three old toasts of id 2 and the new one.
  EXPECT_EQ(Json({"ids"}), "[1,2,2,2,2]");

  // --replace cancels id 2's four toasts before scheduling, leaving one toast of id 1 and one of
  // id 2.
  EXPECT_EQ(Json({"schedule", "--replace"}, R"({"id": 2, "trigger": {"at": "2030-12-21T08:00:00"}})"),
            R"([{"id":2,"toasts":1,"firstDeliveryTime":"2030-12-21T08:00:00+01:00",)"
            R"("lastDeliveryTime":"2030-12-21T08:00:00+01:00"}])");
  EXPECT_EQ(Json({"ids"}), "[1,2]");
}

// The cancel of --replace is part of the all-or-nothing run: a schedule that fails for real puts the
// cancelled toasts back.
TEST_F(LnpTerminal, AFailedReplaceLeavesTheStoreAsItWas) {
  Succeed({"schedule"}, kRecords);
  // The listing with times taken now is what the store must still hold after the failed run.
  const std::string before = Json({"list", "--times"});
  // Room for the four toasts there are and one more: the rehearsal cannot know.
  Lnp::Storage::SqliteToastStore(store.File()).Limits({.maxScheduled = 5, .maxHistory = 20});
  // Four toasts exist; the replace cancels id 2's three, leaving one, then adds two for id 2
  // (three) and three for id 5 (six), one beyond the limit of five, so the real run fails after
  // its cancel.
  const LnpResult result = Run({"schedule", "--replace"}, R"([
      {"id": 2, "trigger": {"firstAt": "2030-12-20T08:00:00", "every": "day", "count": 2}},
      {"id": 5, "trigger": {"firstAt": "2030-12-20T08:00:00", "every": "day", "count": 3}}])");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("[ERROR_NOT_ENOUGH_QUOTA]"));
  // The cancel is undone with the rest: the listing, times included, equals the one taken before.
  EXPECT_EQ(Json({"list", "--times"}), before);
}

TEST_F(LnpTerminal, AllAppsListsAndClearsEveryApplication) {
  Succeed({"schedule"}, R"({"id": 1, "title": "Mine", "trigger": {}})");
  Environment other = store.Variables("Europe/Berlin");
  // A second application writing to the same store, with records of its own.
  other["LNP_APP_ID"] = "Other.App";
  ASSERT_EQ(RunLnp({"schedule"}, R"({"id": 5, "title": "Theirs", "trigger": {}})", other).exitCode, 0);
  // Waits, as above, until both apps' toasts have been triggered, so clear-all below finds two
  // shown toasts.
  for (int look = 0; look < 100 && Json({"ids", "--all-apps", "--triggered"}) != "[1,5]"; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Without --all-apps, ids lists only the current app's record.
  EXPECT_EQ(Json({"ids"}), "[1]");
  EXPECT_EQ(Json({"ids", "--all-apps"}), "[1,5]");
  const std::string listed = Json({"list", "--all-apps"});
  // With --all-apps each listed record carries its app; the empty trigger shows only its count and
  // occurrence.
  EXPECT_THAT(listed, HasSubstr(R"("title":"Mine","badge":0,"silent":false,"trigger":{"count":1,"occurrence":1},)"
                                R"("app":"LocalNotificationProxy.App"})"));
  EXPECT_THAT(listed, HasSubstr(R"("title":"Theirs")"));
  EXPECT_THAT(listed, HasSubstr(R"("app":"Other.App")"));

  const LnpResult cleared = AtTerminal({"clear-all", "--all-apps"});
  // Clears both apps' toasts, so nothing is left in any app.
  EXPECT_EQ(cleared.out, "cleared 2 notifications (2 toasts)\n");
  EXPECT_EQ(Json({"ids", "--all-apps"}), "[]");
}

}  // namespace
}  // namespace Testing
