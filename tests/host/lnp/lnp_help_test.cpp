// lnp's command line: every command has help of its own, the same through `lnp help COMMAND`
// and `lnp COMMAND --help`, and lnp tells its version.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/lnp/lnp_testing.h"

namespace Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every command whose help is checked; each entry becomes one instance of
// IsTheSameThroughHelpAndTheHelpOption, and each must also show in the `lnp help` overview as a
// line of two spaces, the name and a space.
const char* const COMMANDS[] = {"schedule",  "remind", "update",      "preview", "ids",   "list",
                                "get",       "type",   "permission",  "cancel",  "clear", "cancel-all",
                                "clear-all", "watch",  "activations", "status",  "app",   "help"};

// One fixture for the parameterized test and the two TEST_F below; those never call GetParam, so
// they run once each.
class LnpHelp : public LnpCommand, public ::testing::WithParamInterface<const char*> {};

TEST_P(LnpHelp, IsTheSameThroughHelpAndTheHelpOption) {
  const std::string command = GetParam();
  const LnpResult viaHelp = Run({"help", command});
  const LnpResult viaOption = Run({command, "--help"});
  EXPECT_EQ(viaHelp.exitCode, 0);
  EXPECT_EQ(viaOption.exitCode, 0);
  EXPECT_EQ(viaHelp.err, "");
  EXPECT_THAT(viaHelp.out, StartsWith("usage: lnp " + command));
  EXPECT_EQ(viaHelp.out, viaOption.out);
  // The overview lists the command.
  EXPECT_THAT(Run({"help"}).out, HasSubstr("\n  " + command + " "));
}

INSTANTIATE_TEST_SUITE_P(Commands, LnpHelp, ::testing::ValuesIn(COMMANDS),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           // Test names take only letters, digits and underscores, so a hyphen
                           // becomes an underscore: "cancel-all" names its instance cancel_all.
                           for (const char c : std::string(info.param)) name += c == '-' ? '_' : c;
                           return name;
                         });

TEST_F(LnpHelp, UsageErrorsHaveOneFormNamingTheCommand) {
  // "one" is no number for ID, so get exits 2, the usage code, with three lines: the command and
  // what failed, its own usage, and where its help is.
  const LnpResult result = Run({"get", "one"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err,
            "lnp get: Could not convert: ID = one\nusage: lnp get ID [--times]\nRun 'lnp help get' for more.\n");
  const LnpResult unknown = Run({"frobnicate"});
  EXPECT_EQ(unknown.err,
            "lnp: unknown command 'frobnicate'\nusage: lnp [--store PATH] [--component PATH] [--json|--table] COMMAND "
            "[ARGUMENTS]\n"
            "Run 'lnp help' for the commands.\n");
}

TEST_F(LnpHelp, VersionIsOneLine) {
  const LnpResult result = Run({"--version"});
  EXPECT_EQ(result.exitCode, 0);
  // MatchesRegex must match the whole output: three dot-separated numbers and one newline, e.g.
  // "lnp 1.4.0\n".
  EXPECT_THAT(result.out, ::testing::MatchesRegex("lnp [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

}  // namespace
}  // namespace Testing
