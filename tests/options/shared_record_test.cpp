// Records shared with a host may be used from several threads at once: every read sees one whole
// value that some writer wrote, never a torn mix, and text forms written meanwhile stay readable.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "options/options.h"
#include "options/options_testing.h"
#include "options/toast/action.h"
#include "options/toast/every.h"
#include "options/toast/progress_bar.h"
#include "options/toast/trigger.h"

namespace {

namespace LN = LocalNotificationProxy::LocalNotification;
using LN::Options;
using LN::Toast::Every;
using LN::Toast::EveryValue;
using LN::Toast::Input;
using LN::Toast::ProgressBar;
using LN::Toast::Trigger;

// Long enough to live outside the string's own buffer, so a torn read would show as a mix.
const std::string SHORT = "short";
const std::string kLong(200, 'x');

std::optional<std::string> TextFor(int round) {
  switch (round % 3) {
    case 0: return SHORT;
    case 1: return kLong;
    default: return std::nullopt;
  }
}

bool IsWritten(const std::optional<std::string>& text) { return !text || *text == SHORT || *text == kLong; }

// Runs two writers and two readers of the same record for a fixed number of rounds each.
void RunConcurrently(const std::function<void(int)>& write, const std::function<void()>& read) {
  constexpr int kRounds = 10000;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) write(i + w);
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) read();
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();
}

TEST(SharedRecord, ReadsOfOneRecordFromSeveralThreadsSeeWholeValues) {
  const auto options = std::make_shared<Options>();
  const auto trigger = std::make_shared<Trigger>();
  const auto every = std::make_shared<Every>();
  const auto bar = std::make_shared<ProgressBar>();
  const auto input = std::make_shared<Input>();
  options->Trigger(trigger);
  bar->Status(std::nullopt);
  std::atomic<int> torn{0};
  const auto check = [&](bool whole) {
    if (!whole) torn.fetch_add(1);
  };

  RunConcurrently(
      [&](int round) {
        options->Title(TextFor(round));
        options->Attachments(round % 2 ? std::optional<std::vector<std::string>>({kLong, SHORT}) : std::nullopt);
        options->Trigger(round % 5 ? trigger : std::make_shared<Trigger>());
        trigger->Every(round % 3 == 0 ? EveryValue(kLong) : round % 3 == 1 ? EveryValue(2.5) : EveryValue(every));
        trigger->Unit(TextFor(round + 1));
        every->Hour(round % 24);
        bar->Status(TextFor(round));
        input->DefaultValue(TextFor(round));
      },
      [&] {
        check(IsWritten(options->Title()));
        const auto attachments = options->Attachments();
        check(!attachments || *attachments == std::vector<std::string>{kLong, SHORT});
        const EveryValue value = trigger->Every();
        check(!std::holds_alternative<std::string>(value) || std::get<std::string>(value) == kLong);
        check(IsWritten(trigger->Unit()));
        const auto hour = every->Hour();
        check(!hour || (*hour >= 0 && *hour < 24));
        check(IsWritten(bar->Status()));
        check(IsWritten(input->DefaultValue()));
        // A text form written while the record changes is one state of it and reads back.
        const auto read = Options::Parse(options->GetXml());
        check(IsWritten(read->Title()));
      });
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
