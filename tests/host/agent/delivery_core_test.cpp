/*
 * Tests the delivery core over a fake ledger, a fake desktop, a recording sink and a manual clock
 * that the test moves between calls to Deliver. Each test schedules toasts in the ledger, starts
 * the core through the fixture's Start, sets the clock, and calls Deliver or Handle. It then
 * checks the sink's printed lines and logs, the desktop's notified and closed lists, the ledger's
 * acknowledged and sending flags, and what NextDue and Waiting report. Tests that loop over cases
 * reset the ledger, desktop and sink before each Start, because every new core is built over those
 * same fixture members.
 */
#include "agent/delivery_core.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/agent/agent_fakes.h"
#include "support/utc.h"

// The delivery protocol, driven through fakes: a clock that jumps, a desktop whose state a test
// sets, a ledger in memory. No process, no bus, no sleep.

namespace Testing {
namespace {

using Texts = std::vector<std::string>;

// Turns an optional instant into ISO text, or "none" when empty, so NextDue can be compared as a
// plain string.
std::string Text(std::optional<Platform::Instant> instant) { return instant ? Iso(*instant) : "none"; }

// A nullopt app means no application is named, so the core serves all of them. A null settingWord
// is passed on as it is.
CoreOptions Options(std::optional<std::string> app, MissedPolicy missed = MissedPolicy::Latest,
                    std::function<std::string(NotificationSetting)> settingWord = nullptr) {
  CoreOptions options;
  options.app = std::move(app);
  options.missed = missed;
  options.settingWord = std::move(settingWord);
  return options;
}

class DeliveryCoreTest : public ::testing::Test {
 protected:
  // Starts the core at the UTC time, so that what fell due before it is late.
  DeliveryCore& Start(std::string_view utc, CoreOptions options = {}) {
    // The clock is set before the core is built, so the start instant the core sees is the one
    // given here.
    clock.Set(Utc(utc));
    // The core is given references to the fixture's ledger, desktop, sink and clock, which the
    // fixture owns and which outlive it. Each Start replaces the previous core.
    core = std::make_unique<DeliveryCore>(ledger, desktop, sink, clock, std::move(options));
    return *core;
  }

  // Start always sets the clock again, so this first value is only a starting point.
  Platform::ManualClock clock{Utc("2024-03-01T00:00")};
  FakeLedger ledger;
  FakeDesktop desktop;
  RecordingSink sink;
  std::unique_ptr<DeliveryCore> core;
};

TEST_F(DeliveryCoreTest, ShowsEachToastAtItsTimeOnceAndSleepsUntilTheNext) {
  const auto first = ledger.Schedule("A", "1", "2024-03-01T09:10");
  ledger.Schedule("A", "2", "2024-03-01T09:20");
  DeliveryCore& agent = Start("2024-03-01T09:00");
  // At 09:00, with toasts due at 09:10 and 09:20, nothing is printed and NextDue reports the
  // earlier of the two.
  agent.Deliver();
  EXPECT_EQ(sink.lines, Texts{});
  EXPECT_EQ(Text(agent.NextDue()), "2024-03-01T09:10:00");

  clock.Set(Utc("2024-03-01T09:10"));
  agent.Deliver();
  // A second Deliver at the same instant must not show the 09:10 toast again.
  agent.Deliver();
  EXPECT_EQ(sink.lines, Texts{"A 1 1 due 2024-03-01T09:10:00"});
  EXPECT_EQ(desktop.notified, Texts{"A: 1 | "});
  EXPECT_TRUE(ledger.At(first).acknowledged);
  // The desktop's first notification id is 1, and the ledger records it against the toast.
  EXPECT_EQ(ledger.At(first).desktopId, 1u);
  EXPECT_EQ(Text(agent.NextDue()), "2024-03-01T09:20:00");
}

TEST_F(DeliveryCoreTest, WhatADueToastBecomesByTheDesktopsState) {
  const struct {
    DesktopState state;
    bool acknowledged;
    std::size_t waiting;
    std::size_t notified;
    bool warned;
  } cases[] = {
      {DesktopState::Absent, true, 0, 0, false},  // printing only
      {DesktopState::Away, false, 1, 0, true},    // kept for a service to come
      {DesktopState::Ready, true, 0, 1, false},
  };
  // The cases show that Absent prints and acknowledges without notifying, Away keeps the toast
  // waiting and logs a warning, and Ready notifies and acknowledges.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    // Reset for each case, since Start binds the new core to these members.
    ledger = FakeLedger();
    desktop = FakeDesktop();
    sink = RecordingSink();
    desktop.state = c.state;
    const auto key = ledger.Schedule("A", "1", "2024-03-01T09:10");
    DeliveryCore& agent = Start("2024-03-01T09:00");
    clock.Set(Utc("2024-03-01T09:10"));
    agent.Deliver();
    agent.Deliver();
    EXPECT_EQ(sink.lines, Texts{"A 1 1 due 2024-03-01T09:10:00"});
    EXPECT_EQ(ledger.At(key).acknowledged, c.acknowledged);
    EXPECT_EQ(agent.Waiting(), c.waiting);
    EXPECT_EQ(desktop.notified.size(), c.notified);
    // The warning is expected exactly as the sink records it, leading numbers included.
    const Texts warning{"4 1 toast waits for the desktop: no notification service answers on the session bus"};
    EXPECT_EQ(sink.logs, c.warned ? warning : Texts{});
  }
}

// One toast waits from 09:10 and one from 09:29:58, both while the desktop is Away. At 09:30 the
// first is 20 minutes late and gets the late note; the second is 2 seconds late and does not.
TEST_F(DeliveryCoreTest, ToastsThatWaitedForTheDesktopAreSentOnceWhenAServiceAppearsMarkedLate) {
  desktop.state = DesktopState::Away;
  const auto late = ledger.Schedule("A", "1", "2024-03-01T09:10");
  const auto recent = ledger.Schedule("A", "2", "2024-03-01T09:29:58");
  DeliveryCore& agent = Start("2024-03-01T09:00");
  clock.Set(Utc("2024-03-01T09:29:59"));
  agent.Deliver();
  EXPECT_EQ(agent.Waiting(), 2u);

  clock.Set(Utc("2024-03-01T09:30"));
  desktop.state = DesktopState::Ready;
  // Handle returns true for an Appeared event, and the waiting toasts go out on the next Deliver.
  EXPECT_TRUE(agent.Handle({::Desktop::DesktopEvent::Kind::Appeared, 0, "", 0}));
  agent.Deliver();
  agent.Deliver();
  // Both lines were printed at 09:29:59 when the toasts fell due, and they are not printed again
  // when the toasts are sent.
  EXPECT_EQ(sink.lines.size(), 2u) << "printed once only";
  ASSERT_EQ(desktop.notified.size(), 2u);
  EXPECT_NE(desktop.notified[0].find("(late: due "), std::string::npos) << desktop.notified[0];
  EXPECT_EQ(desktop.notified[1], "A: 2 | ");
  EXPECT_TRUE(ledger.At(late).acknowledged);
  EXPECT_TRUE(ledger.At(recent).acknowledged);
  EXPECT_EQ(agent.Waiting(), 0u);
}

TEST_F(DeliveryCoreTest, AToastTheDesktopFailedToTakeIsSentAgainNotPrintedAgain) {
  const struct {
    DesktopState after;  // where the failure leaves the desktop
    std::size_t notifiedOnRetry;
  } cases[] = {{DesktopState::Away, 1}, {DesktopState::Absent, 0}};
  for (const auto& c : cases) {
    ledger = FakeLedger();
    desktop = FakeDesktop();
    sink = RecordingSink();
    const auto key = ledger.Schedule("A", "1", "2024-03-01T09:10");
    DeliveryCore& agent = Start("2024-03-01T09:10");
    // failNext makes the next notification fail and leaves the desktop in the given state.
    desktop.failNext = c.after;
    agent.Deliver();
    EXPECT_FALSE(ledger.At(key).acknowledged);
    // After the failure the toast is not acknowledged but is flagged as sending.
    EXPECT_TRUE(ledger.At(key).sending) << "marked while being sent";
    // Only in the Away case does the desktop come back, so only then does the retry notify. In the
    // Absent case the retry acknowledges without notifying.
    if (c.after == DesktopState::Away) desktop.state = DesktopState::Ready;
    agent.Deliver();
    EXPECT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(desktop.notified.size(), c.notifiedOnRetry);
    EXPECT_TRUE(ledger.At(key).acknowledged);
  }
}

// Thirty hourly occurrences of notification 7 fall between 2024-03-03T09:00 and 2024-03-04T14:00
// (09:00 plus 29 hours). Start is at 15:00, so all of them are overdue, and so is notification 8,
// due at 12:00.
TEST_F(DeliveryCoreTest, OverdueOccurrencesOfOneNotificationShowAsTheLatestUnlessAllAreAskedFor) {
  const struct {
    MissedPolicy policy;
    Texts expected;
  } cases[] = {
      {MissedPolicy::Latest,
       {"A 8 8 due 2024-03-04T12:00:00 late",
        "A 7 7 due 2024-03-04T14:00:00 late missed 30 since 2024-03-03T09:00:00"}},
      {MissedPolicy::All, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.policy));
    ledger = FakeLedger();
    desktop = FakeDesktop();
    sink = RecordingSink();
    // Hourly from Sunday 09:00 to Monday 14:00 while no agent ran, one more to come; another
    // notification once; one that is due just as the agent starts.
    for (int hour = 0; hour < 30; ++hour) {
      // Iso turns each instant back into the text form that Schedule takes.
      ledger.Schedule("A", "7", Iso(Utc("2024-03-03T09:00") + std::chrono::hours(hour)));
    }
    ledger.Schedule("A", "7", "2024-03-04T16:00");
    ledger.Schedule("A", "8", "2024-03-04T12:00");
    DeliveryCore& agent = Start("2024-03-04T15:00", Options(std::nullopt, c.policy));
    agent.Deliver();
    if (c.policy == MissedPolicy::Latest) {
      EXPECT_EQ(sink.lines, c.expected);
      ASSERT_EQ(desktop.notified.size(), 2u);
      EXPECT_NE(desktop.notified[1].find("(missed 30 times since "), std::string::npos) << desktop.notified[1];
    } else {
      // Under All, each of the 30 occurrences of 7 plus the one of 8 gives its own line, 31 in
      // all, each ending in " late".
      EXPECT_EQ(sink.lines.size(), 31u);
      for (const auto& line : sink.lines) EXPECT_TRUE(line.ends_with(" late")) << line;
    }
    // Only the 16:00 occurrence is left, under either policy.
    EXPECT_EQ(ledger.Unacknowledged(), 1u) << "every overdue occurrence counts as shown";

    // The occurrence that comes while the agent runs is shown on its own.
    sink.lines.clear();
    // At 16:00 this occurrence is on time, so it is printed without late or missed.
    clock.Set(Utc("2024-03-04T16:00"));
    agent.Deliver();
    EXPECT_EQ(sink.lines, Texts{"A 7 7 due 2024-03-04T16:00:00"});
  }
}

// At 09:10, with no application named, A's a1 is on time and B's b1 (due 09:05) is late, and
// NextDue is a2 at 09:15. Naming B shows only b1, and NextDue is b2 at 09:20.
TEST_F(DeliveryCoreTest, ServesEveryApplicationUnlessOneIsNamed) {
  const struct {
    std::optional<std::string> app;
    Texts shown;
    std::string next;
  } cases[] = {
      {std::nullopt,
       {"A a1 a1 due 2024-03-01T09:10:00", "B b1 b1 due 2024-03-01T09:05:00 late"},
       "2024-03-01T09:15:00"},
      {"B", {"B b1 b1 due 2024-03-01T09:05:00 late"}, "2024-03-01T09:20:00"},
  };
  for (const auto& c : cases) {
    ledger = FakeLedger();
    sink = RecordingSink();
    ledger.Schedule("A", "a1", "2024-03-01T09:10");
    ledger.Schedule("A", "a2", "2024-03-01T09:15");
    ledger.Schedule("B", "b1", "2024-03-01T09:05");
    ledger.Schedule("B", "b2", "2024-03-01T09:20");
    DeliveryCore& agent = Start("2024-03-01T09:00", Options(c.app));
    clock.Set(Utc("2024-03-01T09:10"));
    agent.Deliver();
    EXPECT_EQ(sink.lines, c.shown);
    EXPECT_EQ(Text(agent.NextDue()), c.next);
  }
}

// The cases place the cutoff: a toast shown 5 seconds after its time is not late, and one shown 6
// seconds after is. An unseen resume still counts as late.
TEST_F(DeliveryCoreTest, AToastShownMoreThanFiveSecondsAfterItsTimeIsLate) {
  const struct {
    const char* name;
    const char* shownAt;
    bool resumed;  // the loop saw the clock set or the machine resume
    bool late;
  } cases[] = {
      {"on time", "2024-03-01T10:00:00", false, false},
      {"held up a little", "2024-03-01T10:00:05", false, false},
      {"held up", "2024-03-01T10:00:06", false, true},
      {"stopped for 30 s", "2024-03-01T10:00:30", false, true},
      {"asleep, the resume unseen", "2024-03-01T12:00", false, true},
      {"asleep", "2024-03-01T12:00", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ledger = FakeLedger();
    desktop = FakeDesktop();
    sink = RecordingSink();
    ledger.Schedule("A", "1", "2024-03-01T10:00");
    DeliveryCore& agent = Start("2024-03-01T09:00");
    clock.Set(Utc(c.shownAt));
    // Resumed is called before Deliver, as the loop would call it on seeing the clock set or the
    // machine resume.
    if (c.resumed) agent.Resumed();
    agent.Deliver();
    EXPECT_EQ(sink.lines, Texts{std::string("A 1 1 due 2024-03-01T10:00:00") + (c.late ? " late" : "")});
    ASSERT_EQ(desktop.notified.size(), 1u);
    EXPECT_EQ(desktop.notified[0].find("(late: due ") != std::string::npos, c.late) << desktop.notified[0];
  }
}

// Three occurrences 10 seconds apart, all passed when the clock jumps to 10:00:30, show as one
// line for the last, with "missed 3" counted from the first.
TEST_F(DeliveryCoreTest, OccurrencesOverdueWhileTheAgentWasStoppedShowAsTheLatest) {
  for (const char* due : {"2024-03-01T10:00", "2024-03-01T10:00:10", "2024-03-01T10:00:20"}) {
    ledger.Schedule("A", "7", due);
  }
  DeliveryCore& agent = Start("2024-03-01T09:00");
  clock.Set(Utc("2024-03-01T10:00:30"));  // SIGSTOP from 09:59:59 to 10:00:30
  agent.Deliver();
  EXPECT_EQ(sink.lines, Texts{"A 7 7 due 2024-03-01T10:00:20 late missed 3 since 2024-03-01T10:00:00"});
  EXPECT_EQ(ledger.Unacknowledged(), 0u);
}

// The settingWord function returns "off", and that word appears in the log line that explains why
// the toast is not shown.
TEST_F(DeliveryCoreTest, DisabledApplicationsHaveTheirToastsDeliveredNotShown) {
  const auto key = ledger.Schedule("A", "1", "2024-03-01T09:10");
  ledger.Disable("A");
  DeliveryCore& agent = Start("2024-03-01T09:10", Options(std::nullopt, MissedPolicy::Latest,
                                                          [](NotificationSetting) { return std::string("off"); }));
  agent.Deliver();
  EXPECT_EQ(sink.lines, Texts{});
  EXPECT_EQ(sink.logs, Texts{"5 toast id=1 not shown: toasts are off for A"});
  EXPECT_TRUE(ledger.At(key).acknowledged);
  EXPECT_EQ(desktop.notified, Texts{});
}

TEST_F(DeliveryCoreTest, ClicksBecomeActivationsAndRemovedToastsAreClosed) {
  const auto key = ledger.Schedule("A", "1", "2024-03-01T09:10");
  DeliveryCore& agent = Start("2024-03-01T09:10");
  // A button that the toast's content names.
  const_cast<ToastRecord&>(ledger.At(key).toast).content =
      "<toast launch=\"open\"><visual><binding template=\"ToastGeneric\"><text>T</text></binding></visual>"
      "<actions><action content=\"Done\" arguments=\"done\"/></actions></toast>";
  // The content is replaced before Deliver, so the toast sent carries the "done" action.
  agent.Deliver();
  ASSERT_EQ(desktop.notified.size(), 1u);

  using Kind = ::Desktop::DesktopEvent::Kind;
  const struct {
    ::Desktop::DesktopEvent event;
    Texts lines;
  } cases[] = {
      {{Kind::Action, 1, "done", 0}, {"A 1 activated 'done'"}},
      {{Kind::Action, 1, "default", 0}, {"A 1 activated ''"}},
      {{Kind::Action, 1, "unknown", 0}, {}},
      {{Kind::Action, 99, "default", 0}, {}},  // another program's notification
  };
  for (const auto& c : cases) {
    sink.lines.clear();
    // Handle returns false for every Action event here.
    EXPECT_FALSE(agent.Handle(c.event));
    EXPECT_EQ(sink.lines, c.lines) << c.event.text;
  }
  // Only the two accepted clicks are recorded as activations.
  EXPECT_EQ(ledger.activations.size(), 2u);

  // After the ledger marks the toast removed, the next Deliver closes desktop notification 1.
  ledger.Removed("A", 1);
  agent.Deliver();
  EXPECT_EQ(desktop.closed, (std::vector<std::uint32_t>{1}));

  // Making room for a click drops the oldest untaken ones, said on the log.
  ledger.dropOnAdd = 3;
  agent.Handle({Kind::Action, 1, "done", 0});
  EXPECT_EQ(sink.logs, Texts{"4 3 untaken activation(s) of A dropped, the oldest: an application keeps at most 256, "
                             "none older than 30 days"});
}

}  // namespace
}  // namespace Testing
