// The --on-activate runner with real short commands: a command past its time limit is ended with
// everything it started, a few run at once while the rest wait in order, and the agent's end does
// not wait for a command that hangs. The time limits are driven through the instants handed to
// the runner, so no test waits for them.

#include "agent/activation_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Testing {
namespace {

using namespace std::chrono_literals;
using Lnp::Agent::ActivationLimits;
using Lnp::Agent::ActivationRunner;

class Folder {
 public:
  Folder() {
    std::string name = (std::filesystem::temp_directory_path() / "lnp-runner-XXXXXX").string();
    path_ = ::mkdtemp(name.data());
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::vector<std::string> LinesOf(const std::filesystem::path& file) {
  std::ifstream stream(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

template <typename Condition>
bool Eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Whether the process has ended (gone, or a zombie nobody reaped yet).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// The pid of the background sleep the command wrote to the file.
pid_t BackgroundPid(const std::filesystem::path& file) {
  pid_t pid = 0;
  EXPECT_TRUE(Eventually([&] {
    const auto lines = LinesOf(file);
    if (lines.empty() || lines[0].empty()) return false;
    pid = static_cast<pid_t>(std::stoi(lines[0]));
    return true;
  }));
  return pid;
}

TEST(AgentActivationRunner, EndsTheWholeGroupOfACommandPastItsLimitWithAWarning) {
  struct Case {
    const char* name;
    const char* prelude;  // shell words before the hang
  };
  // A command that ignores SIGTERM is killed after the grace.
  for (const Case& c : {Case{"hangs", ""}, Case{"ignores SIGTERM", "trap '' TERM; "}}) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const auto file = folder.Path() / "pid";
    ActivationRunner runner({"sh", "-c", std::string(c.prelude) + "sleep 30 & echo $! > " + file.string() + "; wait"},
                            ActivationLimits{1s, 500ms, 4});
    const auto start = ActivationRunner::Clock::now();
    runner.Run("{}", start);
    const pid_t sleeper = BackgroundPid(file);
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(runner.NextDeadline(), start + 1s);

    ::testing::internal::CaptureStderr();
    runner.Expire(start + 999ms);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ::testing::internal::CaptureStderr();
    runner.Expire(start + 1s);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.starts_with("lnp watch: warning: --on-activate ran longer than 1 s (pid ")) << log;
    EXPECT_TRUE(log.ends_with("): ended\n")) << log;
    EXPECT_EQ(runner.NextDeadline(), start + 1500ms);
    runner.Expire(start + 1500ms);

    EXPECT_TRUE(Eventually([&] {
      runner.Reap();
      return runner.Running() == 0;
    }));
    EXPECT_TRUE(Eventually([&] { return Ended(sleeper); })) << "the command's background sleep runs on";
    EXPECT_EQ(runner.NextDeadline(), std::nullopt);
  }
}

TEST(AgentActivationRunner, RunsAFewAtOnceAndStartsTheOthersInOrderAsTheyEnd) {
  Folder folder;
  const auto file = folder.Path() / "handed";
  // Each command notes its input, then hangs until its limit ends it.
  ActivationRunner runner({"sh", "-c", "read -r line; echo \"$line\" >> " + file.string() + "; exec sleep 30"},
                          ActivationLimits{10s, 500ms, 2});
  const auto start = ActivationRunner::Clock::now();
  for (const char* input : {"1", "2", "3", "4", "5"}) runner.Run(input, start);
  ASSERT_TRUE(Eventually([&] { return LinesOf(file).size() == 2; }));
  EXPECT_EQ(runner.Running(), 2u);
  EXPECT_EQ(runner.Waiting(), 3u);
  auto firstTwo = LinesOf(file);
  std::sort(firstTwo.begin(), firstTwo.end());
  EXPECT_EQ(firstTwo, (std::vector<std::string>{"1", "2"}));

  ::testing::internal::CaptureStderr();
  runner.Expire(start + 10s);
  ASSERT_TRUE(Eventually([&] {
    runner.Reap(start + 10s);
    return LinesOf(file).size() == 4;
  }));
  EXPECT_EQ(runner.Waiting(), 1u);
  auto nextTwo = LinesOf(file);
  std::sort(nextTwo.begin() + 2, nextTwo.end());
  EXPECT_EQ(nextTwo, (std::vector<std::string>{LinesOf(file)[0], LinesOf(file)[1], "3", "4"}));
  // Those started later have a limit of their own.
  EXPECT_EQ(runner.NextDeadline(), start + 20s);
  runner.Stop();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("1 activation(s) not handed to --on-activate: the agent ends"), std::string::npos) << log;
  EXPECT_EQ(runner.Running(), 0u);
  EXPECT_EQ(LinesOf(file).size(), 4u);
}

TEST(AgentActivationRunner, AnActivationIsTakenOnlyWhenItsCommandEndedWithStatusZero) {
  // The command handles "ok" and fails on anything else; "hang" runs until its limit ends it.
  ActivationRunner runner({"sh", "-c", "read -r line; [ \"$line\" = hang ] && exec sleep 30; [ \"$line\" = ok ]"},
                          ActivationLimits{10s, 100ms, 4});
  std::vector<std::string> taken;
  const auto start = ActivationRunner::Clock::now();
  for (const char* input : {"ok", "no", "hang"}) {
    runner.Run(input, start, [&taken, input] { taken.push_back(input); });
  }
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(Eventually([&] {
    runner.Reap(start);
    return runner.Running() == 1;
  }));
  runner.Expire(start + 10s);
  ASSERT_TRUE(Eventually([&] {
    runner.Expire(start + 11s);
    runner.Reap(start + 11s);
    return runner.Running() == 0;
  }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(taken, std::vector<std::string>{"ok"});
  EXPECT_NE(log.find("--on-activate ended with status 1"), std::string::npos) << log;
}

TEST(AgentActivationRunner, StopEndsAHungCommandAndWhatItStartedWithoutWaitingForIt) {
  Folder folder;
  const auto file = folder.Path() / "pid";
  // The worst case: the command and its child ignore SIGTERM, so only SIGKILL after the grace ends them.
  ActivationRunner runner({"sh", "-c", "trap '' TERM; sleep 1000 & echo $! > " + file.string() + "; wait"});
  runner.Run("{}");
  const pid_t sleeper = BackgroundPid(file);
  ASSERT_GT(sleeper, 0);

  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  runner.Stop();
  const auto took = std::chrono::steady_clock::now() - start;
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(runner.Running(), 0u);
  EXPECT_TRUE(Eventually([&] { return Ended(sleeper); }));
  // Not a speed goal: a Stop that waited for the command would take 1000 s.
  EXPECT_LT(took, 10s);
}

}  // namespace
}  // namespace Testing
