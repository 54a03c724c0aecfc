#pragma once

// Helpers of the delivery-agent tests: delivery times in whole seconds, so that what `lnp watch`
// prints can be expected as exact text, and the JSON that lnp prints.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/lnp/run_lnp.h"

namespace Testing {

// Milliseconds since 1970 of the whole second `seconds` after the next one.
inline std::int64_t WholeSecondsFromNow(int seconds) {
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return (now.count() + 1 + seconds) * 1000;
}

// Milliseconds since 1970 now.
inline std::int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Sleeps until the given point in time (milliseconds since 1970) plus the margin.
inline void SleepUntil(std::int64_t ms, std::chrono::milliseconds margin) {
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)) + margin);
}

// The UTC reading of a point in time, "YYYY-MM-DDTHH:MM:SS", as lnp watch prints it under TZ=UTC.
inline std::string UtcText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

// The output's lines, without their line breaks.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The JSON document lnp printed; a test failure (and null) when the command failed or printed
// something else.
inline nlohmann::json JsonOutput(const LnpResult& result) {
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto json = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_FALSE(json.is_discarded()) << "not JSON: " << result.out;
  return json.is_discarded() ? nlohmann::json() : json;
}

// Runs lnp and expects it to succeed, for the steps that only set up what a test looks at.
inline void Lnp(const std::vector<std::string>& args, std::string_view input, const Environment& environment) {
  const LnpResult result = RunLnp(args, input, environment);
  ASSERT_EQ(result.exitCode, 0) << "lnp " << (args.empty() ? "" : args.front()) << ": " << result.err;
}

// Runs `steps(due)`, which schedule toasts due at `due` (and may look at them while they wait), with
// `due` a few whole seconds ahead, and returns `due` once the steps were done in good time before
// it. A toast scheduled too late gets another delivery time (or none), which a test could not tell
// from a fault, so on a machine too busy for that (sanitizers, every test running at once) the
// toasts are cancelled in each application the environments name and the steps run again with
// more time. Steps should only collect what they see and leave the expectations to the caller.
template <typename Steps>
std::int64_t BeforeDue(const std::vector<Environment>& environments, Steps steps) {
  for (const int seconds : {2, 5, 12}) {
    const std::int64_t due = WholeSecondsFromNow(seconds);
    steps(due);
    if (NowMilliseconds() < due - 200) return due;
    for (const Environment& environment : environments) Lnp({"cancel-all"}, {}, environment);
  }
  ADD_FAILURE() << "lnp was too slow to schedule toasts even twelve seconds ahead";
  return 0;
}

// Polls until the condition holds or the time is up; returns whether it held.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace Testing
