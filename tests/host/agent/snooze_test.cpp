/*
 * Checks that clicking a snooze button, passed to DeliveryCore::Handle as an Action event, records
 * the activation like any other click and also asks the Snoozer for a delay for that app, tag and
 * action. When a delay is found, a copy of the shown toast is scheduled for the click time plus
 * that delay. Every test goes through Shown, which puts one toast in the FakeLedger, registers a
 * ten-minute delay for "snooze" and delivers it at 09:10 on a ManualClock that tests move by hand.
 * FakeSnoozer writes into the same ledger the core reads, so NextDue and Deliver see what it
 * schedules. The last test checks SnoozedToast on its own.
 */
#include "agent/snooze.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "agent/delivery_core.h"
#include "host/agent/agent_fakes.h"
#include "platform/error.h"
#include "support/utc.h"
#include "toaststore/toast_store.h"

// A click on a snooze button puts the shown toast back once, that much later; the click is an
// activation as any other. Driven through fakes and a clock that jumps.

namespace Testing {
namespace {

using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

// Has two buttons. Shown maps only the "snooze" argument to a delay; "done" has none.
const std::string Content =
    "<toast launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>Tea</text></binding></visual>"
    "<actions><action content=\"10 more minutes\" arguments=\"snooze\"/>"
    "<action content=\"Done\" arguments=\"done\"/></actions></toast>";

// Snooze buttons a test names, scheduling into the fake ledger.
class FakeSnoozer final : public Snoozer {
 public:
  // Holds a reference to the ledger. In SnoozeTest the ledger is declared before the snoozer, so
  // it is built first and destroyed last.
  explicit FakeSnoozer(FakeLedger& ledger) : ledger_(ledger) {}

  // A click gets a delay only when its exact (app, tag, action) triple is a key here.
  std::map<std::tuple<std::string, std::string, std::string>, std::chrono::seconds> delays;
  bool failing = false;

  // The views are copied into strings to build the lookup key. After Shown, ("A", "1", "snooze")
  // gives 10 minutes and ("A", "1", "done") gives nullopt.
  std::optional<std::chrono::seconds> Delay(std::string_view app, std::string_view tag,
                                            std::string_view action) override {
    const auto found = delays.find({std::string(app), std::string(tag), std::string(action)});
    return found == delays.end() ? std::nullopt : std::optional(found->second);
  }
  // The instant argument is not used, and the toast is added to the ledger as given. When failing
  // is set it throws a PlatformError with the storage quota code instead, which stands in for a
  // full schedule.
  std::uint64_t Schedule(std::string_view app, const ToastRecord& toast, Platform::Instant) override {
    if (failing) throw Platform::PlatformError(Lnp::Storage::NotEnoughQuotaCode, "the schedule is full");
    return ledger_.Add(std::string(app), toast);
  }

 private:
  FakeLedger& ledger_;
};

class SnoozeTest : public ::testing::Test {
 protected:
  // Shows the tea toast at 09:10 and returns the core, its snooze buttons served by snoozer.
  DeliveryCore& Shown(Snoozer* withSnoozer) {
    // Keeps the toast's key so a test can reach the snoozed copy at key + 1.
    key = ledger.Schedule("A", "1", "2024-03-01T09:10");
    // The ledger returns the record as const, so const_cast is used to write the tea content into
    // it. This gives the shown toast its snooze button.
    const_cast<ToastRecord&>(ledger.At(key).toast).content = Content;
    // The delay is registered even when withSnoozer is null. In that case the core never asks for
    // it.
    snoozer.delays[{"A", "1", "snooze"}] = 10min;
    // Sets the clock to exactly the due time, so the Deliver below shows the toast.
    clock.Set(Utc("2024-03-01T09:10"));
    CoreOptions options;
    options.snoozer = withSnoozer;
    // Builds a new core on every call and replaces the earlier one. The loop test resets the
    // members it is given before each call.
    core = std::make_unique<DeliveryCore>(ledger, desktop, sink, clock, std::move(options));
    core->Deliver();
    // Every test starts with exactly one notified toast.
    EXPECT_EQ(desktop.notified.size(), 1u);
    return *core;
  }

  // Returns the next due instant as ISO text, or "none" when nothing is left to deliver.
  std::string NextDue() {
    const auto next = core->NextDue();
    return next ? Iso(*next) : "none";
  }

  Platform::ManualClock clock{Platform::Instant{}};
  FakeLedger ledger;
  FakeDesktop desktop;
  RecordingSink sink;
  FakeSnoozer snoozer{ledger};
  std::unique_ptr<DeliveryCore> core;
  std::uint64_t key = 0;
};

TEST_F(SnoozeTest, ASnoozeButtonShowsTheToastOnceMoreThatMuchLater) {
  DeliveryCore& agent = Shown(&snoozer);
  // Drops the delivery line from Shown so that only lines caused by the click are compared.
  sink.lines.clear();
  clock.Set(Utc("2024-03-01T09:12"));
  agent.Handle({::Desktop::DesktopEvent::Kind::Action, 1, "snooze", 0});
  EXPECT_EQ(sink.lines, Texts{"A 1 activated 'snooze'"});
  ASSERT_EQ(ledger.activations.size(), 1u);
  EXPECT_EQ(ledger.activations[0].action, "snooze");
  // The click at 09:12 plus the 10-minute delay gives 09:22:00. The original show time of 09:10
  // plays no part.
  EXPECT_EQ(NextDue(), "2024-03-01T09:22:00");

  // One second before the due time, Deliver shows nothing new, which pins the due time to the
  // second.
  clock.Set(Utc("2024-03-01T09:21:59"));
  agent.Deliver();
  EXPECT_EQ(desktop.notified.size(), 1u);
  clock.Set(Utc("2024-03-01T09:22"));
  agent.Deliver();
  // Both desktop lines are the same because the copy keeps the shown toast's content.
  EXPECT_EQ(desktop.notified, (Texts{"A: Tea | ", "A: Tea | "}));
  EXPECT_EQ(sink.lines.back(), "A 1 Tea due 2024-03-01T09:22:00");
  // The same content, tag and id: the snoozed toast can be snoozed again.
  const ToastRecord& again = ledger.At(key + 1).toast;
  EXPECT_EQ(again.content, Content);
  EXPECT_EQ(again.tag, "1");
  // Once the copy has been delivered nothing remains, so a snooze repeats only once.
  EXPECT_EQ(NextDue(), "none");
}

TEST_F(SnoozeTest, OtherClicksAndAgentsWithoutSnoozeScheduleNothing) {
  const struct {
    const char* key;
    bool withSnoozer;
    const char* activated;
  } cases[] = {
      {"done", true, "A 1 activated 'done'"},
      {"default", true, "A 1 activated ''"},
      {"snooze", false, "A 1 activated 'snooze'"},
  };
  // Resets ledger, desktop and sink in each case so that entries and lines from the previous case
  // do not carry over. Because the ledger is assigned in place, the snoozer's reference to it
  // stays valid.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ledger = FakeLedger();
    desktop = FakeDesktop();
    sink = RecordingSink();
    // The third case passes a null snoozer, so even the "snooze" argument schedules nothing.
    DeliveryCore& agent = Shown(c.withSnoozer ? &snoozer : nullptr);
    agent.Handle({::Desktop::DesktopEvent::Kind::Action, 1, c.key, 0});
    // The "default" key, a click on the toast body, is logged as an empty action.
    EXPECT_EQ(sink.lines.back(), c.activated);
    EXPECT_EQ(NextDue(), "none");
  }
}

TEST_F(SnoozeTest, AFullScheduleLosesTheSnoozeNotTheActivation) {
  DeliveryCore& agent = Shown(&snoozer);
  // Failure is switched on only after Shown, so only scheduling the snooze throws.
  snoozer.failing = true;
  agent.Handle({::Desktop::DesktopEvent::Kind::Action, 1, "snooze", 0});
  EXPECT_EQ(ledger.activations.size(), 1u);
  // The thrown message is logged together with the toast id, the activation is still recorded, and
  // nothing is due.
  EXPECT_EQ(sink.logs.back(), "3 toast id=1 not snoozed: the schedule is full");
  EXPECT_EQ(NextDue(), "none");
}

TEST(SnoozedToast, KeepsTheShownToastButItsKeyAndGroup) {
  ToastRecord shown;
  shown.key = 7;
  shown.content = Content;
  shown.tag = "1";
  shown.group = "g";
  shown.id = "own";
  shown.deliveryTicks = 5;
  // The copy keeps content and id, resets key to 0, empties group, and gets the given instant in
  // place of deliveryTicks 5.
  const ToastRecord snoozed = SnoozedToast(shown, Utc("2024-03-01T09:22"));
  EXPECT_EQ(snoozed.key, 0u);
  EXPECT_EQ(snoozed.group, "");
  EXPECT_EQ(snoozed.content, Content);
  EXPECT_EQ(snoozed.id, "own");
  // Turns the ticks back into an Instant to check that they round-trip to 09:22:00.
  EXPECT_EQ(Iso(Platform::Instant{Platform::Ticks{snoozed.deliveryTicks}}), "2024-03-01T09:22:00");
}

}  // namespace
}  // namespace Testing
