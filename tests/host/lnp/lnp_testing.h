#pragma once

// A store of the test's own for the tests of lnp's commands, in the time zone Europe/Berlin, and
// the JSON lnp prints as one compact line, so that expectations are exact texts in lnp's own
// field order.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/lnp/run_lnp.h"

namespace Testing {

// What lnp printed on standard output as one compact line, or "not JSON: ..." with the text.
inline std::string Compact(const std::string& out) {
  const auto document = nlohmann::ordered_json::parse(out, nullptr, false);
  return document.is_discarded() ? "not JSON: " + out : document.dump();
}

class LnpCommand : public ::testing::Test {
 protected:
  // Runs lnp on the test's store.
  LnpResult Run(const std::vector<std::string>& args, std::string_view input = {}) const {
    return RunLnp(args, input, store.Variables("Europe/Berlin"));
  }
  // The compact JSON of a command that must succeed silently on standard error.
  std::string Json(const std::vector<std::string>& args, std::string_view input = {}) const {
    const LnpResult result = Run(args, input);
    EXPECT_EQ(result.exitCode, 0) << "lnp " << args.front() << ": " << result.err;
    EXPECT_EQ(result.err, "");
    return Compact(result.out);
  }
  // Runs a command that must succeed.
  void Succeed(const std::vector<std::string>& args, std::string_view input = {}) const {
    const LnpResult result = Run(args, input);
    ASSERT_EQ(result.exitCode, 0) << "lnp " << args.front() << ": " << result.err;
  }

  TemporaryStore store;
};

}  // namespace Testing
