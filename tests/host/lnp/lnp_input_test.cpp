// What lnp refuses: input that is not what the records take fails with the failure code and a
// message naming the field, and nothing of the input is scheduled, not even the records before
// the bad one; command lines it does not understand are usage errors.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/lnp/lnp_testing.h"

namespace Testing {
namespace {

using ::testing::EndsWith;
using ::testing::StartsWith;

// One refused input: `what` describes the case and, with everything but letters and digits
// dropped, names its test; `input` goes to `lnp schedule` on standard input; `message` and `code`
// together make the expected standard error.
struct BadInput {
  const char* what;
  std::string input;
  // The failure code's name, which ends the message.
  std::string code;
  // The message before the code, or its beginning when it ends in "...".
  std::string message;
};

// A valid record first, so that a command scheduling record by record would leave it behind.
std::string AfterAGoodOne(const std::string& bad) { return R"([{"id": 1, "trigger": {}}, )" + bad + "]"; }

// All but the last two cases put the bad record after a valid one, so each message names the bad
// record as [1]. A message ending in "..." is checked only by its start, and the code only by the
// end of the line. The last case lacks the closing bracket: its 25 characters end on column 25, so
// the parser fails at column 26.
const BadInput kBadInputs[] = {
    {"an unknown field", AfterAGoodOne(R"({"id": 2, "colour": "red", "trigger": {}})"), "E_INVALIDARG",
     "lnp: schedule failed: [1].colour: unknown field"},
    {"a text where a number belongs", AfterAGoodOne(R"({"id": "2", "trigger": {}})"), "E_INVALIDARG",
     R"(lnp: schedule failed: [1].id: expected an integer, not "2")"},
    {"a fraction where an integer belongs", AfterAGoodOne(R"({"id": 2.5, "trigger": {}})"), "E_INVALIDARG",
     "lnp: schedule failed: [1].id: expected an integer, not 2.5"},
    // A number that does not fit its field is an overflow (it was E_BOUNDS, as if out of range).
    {"an id beyond 32 bits", AfterAGoodOne(R"({"id": 2147483648, "trigger": {}})"), "COR_E_OVERFLOW",
     "lnp: schedule failed: [1].id: 2147483648 does not fit: expected an integer of 32 "
     "bits"},
    // Calendar values, units and counts are the component's to judge: the record is rehearsed
    // before anything is scheduled, and the failure named by the record's place.
    {"an hour that no day has", AfterAGoodOne(R"({"id": 2, "trigger": {"every": {"hour": 24, "minute": 0}}})"),
     "E_BOUNDS",
     "lnp: schedule failed: [1].trigger.every: the calendar components name a date and time "
     "that does not exist: ..."},
    {"an unknown calendar component", AfterAGoodOne(R"({"id": 2, "trigger": {"every": {"second": 5}}})"),
     "E_INVALIDARG", "lnp: schedule failed: [1].trigger.every.second: unknown field"},
    {"a word that is no unit", AfterAGoodOne(R"({"id": 2, "trigger": {"every": "fortnight"}})"), "E_INVALIDARG",
     R"(lnp: schedule failed: [1].trigger.every: "fortnight" is not a unit)"
     " (second, minute, hour, day, week, month, quarter, year)"},
    {"a unit that is no unit", AfterAGoodOne(R"({"id": 2, "trigger": {"in": 2, "unit": "moons"}})"), "E_INVALIDARG",
     R"(lnp: schedule failed: [1].trigger.unit: "moons" is not a unit)"
     " (second, minute, hour, day, week, month, quarter, year)"},
    {"a number of units beyond 32 bits", AfterAGoodOne(R"({"id": 2, "trigger": {"every": 1e12}})"), "COR_E_OVERFLOW",
     "lnp: schedule failed: [1].trigger: ..."},
    {"a day that February lacks", AfterAGoodOne(R"({"id": 2, "trigger": {"every": {"day": 31, "month": 2}}})"),
     "E_BOUNDS",
     "lnp: schedule failed: [1].trigger.every: the calendar components name a date and time "
     "that does not exist: ..."},
    {"a NUL in an action id",
     AfterAGoodOne(R"({"id": 2, "actions": [{"type": "button", "id": "a\u0000b"}], "trigger": {}})"), "E_INVALIDARG",
     "lnp: schedule failed: [1]..."},
    {"a Boolean as every", AfterAGoodOne(R"({"id": 2, "trigger": {"every": true}})"), "E_INVALIDARG",
     "lnp: schedule failed: [1].trigger.every: expected a unit word, a number of units or "
     "an object of calendar components"},
    {"a date-time that is not ISO 8601", AfterAGoodOne(R"({"id": 2, "trigger": {"at": "tomorrow 9am"}})"),
     "COR_E_FORMAT",
     "lnp: schedule failed: [1].trigger.at: not an ISO 8601 date-time: "
     R"("tomorrow 9am" ...)"},
    {"a date that does not exist", AfterAGoodOne(R"({"id": 2, "trigger": {"at": "2099-02-29T09:00"}})"), "E_BOUNDS",
     "lnp: schedule failed: [1].trigger.at: ..."},
    {"a point in time beyond the year 9999", AfterAGoodOne(R"({"id": 2, "trigger": {"before": 300000000000000}})"),
     "E_BOUNDS",
     "lnp: schedule failed: [1].trigger: the instant 300000000000000 ms reads outside years "
     "1 to 9999 in ..."},
    {"a Boolean as a time", AfterAGoodOne(R"({"id": 2, "trigger": {"after": true}})"), "E_INVALIDARG",
     "lnp: schedule failed: [1].trigger.after: expected milliseconds since 1970 or an ISO "
     "8601 date-time, not true"},
    {"a text as a flag", AfterAGoodOne(R"({"id": 2, "silent": "yes", "trigger": {}})"), "E_INVALIDARG",
     R"(lnp: schedule failed: [1].silent: expected true or false, not "yes")"},
    {"a number among the attachments", AfterAGoodOne(R"({"id": 2, "attachments": ["a.png", 5], "trigger": {}})"),
     "E_INVALIDARG", "lnp: schedule failed: [1].attachments[1]: expected a text, not 5"},
    {"an action of no known kind", AfterAGoodOne(R"({"id": 2, "actions": [{"type": "link"}], "trigger": {}})"),
     "E_INVALIDARG", R"(lnp: schedule failed: [1].actions[0].type: expected "button" or "input")"},
    {"an input's field on a button",
     AfterAGoodOne(R"({"id": 2, "actions": [{"type": "button", "submitTitle": "Send"}], "trigger": {}})"),
     "E_INVALIDARG", "lnp: schedule failed: [1].actions[0].submitTitle: unknown field"},
    {"a progress value that is text", AfterAGoodOne(R"({"id": 2, "progressBar": {"value": "half"}, "trigger": {}})"),
     "E_INVALIDARG", R"(lnp: schedule failed: [1].progressBar.value: expected a number, not "half")"},
    // An id defaults to nothing: a record without one would be scheduled as id 0.
    {"a record without id", AfterAGoodOne(R"({"title": "Tea", "trigger": {}})"), "E_INVALIDARG",
     "lnp: schedule failed: [1].id: missing"},
    {"a record without trigger", AfterAGoodOne(R"({"id": 2})"), "E_INVALIDARG",
     "lnp: schedule failed: [1].trigger: missing: every record needs one ({} fires at "
     "once)"},
    // The component itself refuses this text when it writes the options text, which is tried for
    // every record before the first is scheduled.
    {"a text that XML cannot carry", AfterAGoodOne(R"({"id": 2, "title": "bell \u0007", "trigger": {}})"),
     "E_INVALIDARG", "lnp: schedule failed: [1]: ..."},
    {"neither an object nor an array", "42", "E_INVALIDARG",
     "lnp: schedule failed: input: expected an options object or an array of them"},
    {"no JSON at all", R"([{"id": 1, "trigger": {}})", "COR_E_FORMAT",
     "lnp: schedule failed: the input is not JSON: parse error at line 1, column 26: ..."},
};

class LnpInput : public LnpCommand, public ::testing::WithParamInterface<BadInput> {};

TEST_P(LnpInput, IsRefusedNamingTheFieldAndNothingIsScheduled) {
  const BadInput& bad = GetParam();
  // The input goes in as standard input, with no file named on the command line.
  const LnpResult result = Run({"schedule"}, bad.input);
  // A refused input exits with 1, the failure code, unlike the usage errors below, which exit with
  // 2; nothing is printed on standard output.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  // For "lnp: schedule failed: [1]: ..." the start compared is "lnp: schedule failed: [1]: " and
  // the end " [E_INVALIDARG]\n", so any text may stand between them.
  if (bad.message.ends_with("...")) {
    EXPECT_THAT(result.err, StartsWith(bad.message.substr(0, bad.message.size() - 3)));
    EXPECT_THAT(result.err, EndsWith(" [" + bad.code + "]\n"));
  } else {
    // Otherwise the whole of standard error is fixed: the message, a space, the code in brackets
    // and a newline.
    EXPECT_EQ(result.err, bad.message + " [" + bad.code + "]\n");
  }
  // Nothing is scheduled: the store is empty, or was never made.
  const LnpResult ids = Run({"ids"});
  // Either outcome counts: `ids` answering an empty array, or failing because no store exists yet.
  // A store holding record 0 alone would fail the test, as would one holding the good record.
  EXPECT_TRUE(ids.out == "[]\n" || ids.err.find("no toast store at") != std::string::npos) << ids.out << ids.err;
}

INSTANTIATE_TEST_SUITE_P(BadInputs, LnpInput, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.what)) {
                             // isalnum takes the char as unsigned char, since a negative value is
                             // undefined for it; "a text where a number belongs" names its test
                             // atextwhereanumberbelongs, so two cases with the same letters would
                             // clash.
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// A plain fixture over LnpCommand for the tests that take no parameter.
class LnpCommandLine : public LnpCommand {};

TEST_F(LnpCommandLine, UpdateNeedsAProgressBarInEveryRecord) {
  // Only the second record lacks its progress bar, so the failure names [1] after the first
  // passed; the message also says why update needs one.
  const LnpResult result = Run({"update", "-"}, R"([{"id": 1, "progressBar": {"enabled": true}}, {"id": 2}])");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "lnp: update failed: [1].progressBar: missing: an update pushes the progress bar [E_INVALIDARG]\n");
}

TEST_F(LnpCommandLine, ReadsTheInputFromAFileAndReportsOneThatCannotBeRead) {
  const std::filesystem::path file = store.Folder() / "records.json";
  {
    std::FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    // A single object rather than an array, with `at` in milliseconds since 1970; `ids` then lists
    // its id 4.
    std::fputs(R"({"id": 4, "trigger": {"at": 4083980400000}})", out);
    std::fclose(out);
  }
  Succeed({"schedule", file.string()});
  EXPECT_EQ(Json({"ids"}), "[4]");

  // A file that cannot be read is a failure (1), not a usage error: the message names the path,
  // then the system's reason and its code.
  const LnpResult missing = Run({"schedule", (store.Folder() / "none.json").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, StartsWith("lnp: schedule failed: cannot read "));
  EXPECT_THAT(missing.err, EndsWith(": No such file or directory [ERROR_FILE_NOT_FOUND]\n"));
}

TEST_F(LnpCommandLine, AComponentThatCannotBeLoadedIsAFailureWithItsCode) {
  // The global --component option comes before the command; a library path that does not exist
  // makes even `ids`, which schedules nothing, fail with 1 and ERROR_MOD_NOT_FOUND.
  const LnpResult result = Run({"--component", (store.Folder() / "none.so").string(), "ids"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, StartsWith("lnp: ids failed: cannot load the component: "));
  EXPECT_THAT(result.err, EndsWith(" [ERROR_MOD_NOT_FOUND]\n"));
}

TEST_F(LnpCommandLine, WhatItDoesNotUnderstandIsAUsageError) {
  // The lines cover different misuses: no command, an unknown command or global option, an option
  // without its value or with an empty one, too few or too many arguments, an id that is no number
  // or does not fit 32 bits, options that exclude each other, and help for an unknown command.
  const std::vector<std::vector<std::string>> commandLines = {
      {},
      {"frobnicate"},
      {"--colour", "ids"},
      {"--store"},
      {"--store=", "ids"},
      {"get"},
      {"get", "1", "2"},
      {"get", "one"},
      {"type", "2147483648"},
      {"cancel"},
      {"clear", "1", "x"},
      {"list", "--scheduled", "3"},
      {"ids", "--scheduled", "--triggered"},
      {"ids", "3"},
      {"cancel-all", "now"},
      {"schedule", "a.json", "b.json"},
      {"schedule", "--force"},
      {"preview", "--now"},
      {"preview", "--now", "next Tuesday"},
      {"help", "frobnicate"},
      {"list", "--times", "--scheduled", "--triggered"},
      {"status", "--set-permission", "maybe"},
  };
  for (const auto& args : commandLines) {
    std::string shown;
    // Each argument gets a leading space, so {"get", "1", "2"} traces as "lnp get 1 2" and the
    // empty line as plain "lnp".
    for (const std::string& arg : args) shown += " " + arg;
    SCOPED_TRACE("lnp" + shown);
    const LnpResult result = Run(args);
    // Every line must be a usage error (2), print nothing on standard output and say something on
    // standard error; the error text is shown when the code differs.
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err, "");
  }
  // Nothing was created on the way.
  EXPECT_FALSE(std::filesystem::exists(store.File()));
}

TEST_F(LnpCommandLine, HelpIsUsageOnStandardOutput) {
  // Both spellings print the general usage on standard output and exit 0, where a usage error goes
  // to standard error with 2.
  for (const char* help : {"help", "--help"}) {
    const LnpResult result = Run({help});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.out,
                StartsWith("usage: lnp [--store PATH] [--component PATH] [--json|--table] COMMAND [ARGUMENTS]\n"));
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
}  // namespace Testing
