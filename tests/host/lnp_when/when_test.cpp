/*
 * ParseWhen turns an English phrase, read against a fixed moment, into a Reminder: its trigger
 * records, a normalized wording of the phrase and a count. The tests fix that moment at Now, so
 * that which calendar day a phrase lands on can be written as exact text. Triggers are compared as
 * one dumped JSON array, so their order and their keys' order are part of each expectation.
 * Refusals come as Platform::ArgumentError, whose message names the problem and then lists the
 * accepted forms.
 */
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/error.h"
#include "when.h"

namespace {

using Lnp::ParseWhen;
using Platform::LocalDateTime;
using ::testing::HasSubstr;

// Wednesday, 13 March 2024 (a leap year), twenty past ten in the morning.
const LocalDateTime Now(2024, 3, 13, 10, 20, 30);

// One accepted phrase, the exact JSON text of its triggers, and the normalized wording expected
// back.
struct Case {
  std::string_view when;
  std::string_view triggers;  // the triggers as one JSON array
  std::string_view normalized;
};

// ordered_json keeps keys in the order the triggers hold them, so the expected text pins that
// order too, such as "weekday" before "hour". A reminder with no triggers dumps as "[]".
std::string Triggers(const Lnp::Reminder& reminder) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& trigger : reminder.triggers) list.push_back(trigger);
  return list.dump();
}

// "in" phrases add up into their smallest unit, so 1h30m becomes 90 minutes and "1 hour and 1
// second" becomes 3601 seconds. A bare time of day is today while it lies ahead of Now and
// tomorrow otherwise. "at 10:20" goes to tomorrow because Now is already 10:20:30, and "12am" is
// midnight, which has also passed today.
TEST(ParseWhen, OneTimeReminders) {
  const Case cases[] = {
      {"in 10 minutes", R"([{"in":10,"unit":"minute"}])", "in 10 minutes"},
      {"in 2h", R"([{"in":2,"unit":"hour"}])", "in 2 hours"},
      {"in 90s", R"([{"in":90,"unit":"second"}])", "in 90 seconds"},
      {"in 1h30m", R"([{"in":90,"unit":"minute"}])", "in 90 minutes"},
      {"In 1 hour and 1 second", R"([{"in":3601,"unit":"second"}])", "in 3601 seconds"},
      {"in an hour", R"([{"in":1,"unit":"hour"}])", "in 1 hour"},
      {"in 3 months", R"([{"in":3,"unit":"month"}])", "in 3 months"},
      {"at 18:30", R"([{"at":"2024-03-13T18:30:00"}])", "once, today, wednesday 2024-03-13 at 18:30"},
      {"at 9:00", R"([{"at":"2024-03-14T09:00:00"}])", "once, tomorrow, thursday 2024-03-14 at 09:00"},
      {"at 10:20", R"([{"at":"2024-03-14T10:20:00"}])", "once, tomorrow, thursday 2024-03-14 at 10:20"},
      {"at 6:30pm", R"([{"at":"2024-03-13T18:30:00"}])", "once, today, wednesday 2024-03-13 at 18:30"},
      {"at 12am", R"([{"at":"2024-03-14T00:00:00"}])", "once, tomorrow, thursday 2024-03-14 at 00:00"},
      {"today noon", R"([{"at":"2024-03-13T12:00:00"}])", "once, today, wednesday 2024-03-13 at 12:00"},
      {"tomorrow 9:00", R"([{"at":"2024-03-14T09:00:00"}])", "once, tomorrow, thursday 2024-03-14 at 09:00"},
      {"tomorrow at midnight", R"([{"at":"2024-03-14T00:00:00"}])", "once, tomorrow, thursday 2024-03-14 at 00:00"},
      {"2026-12-24 18:00", R"([{"at":"2026-12-24T18:00:00"}])", "once, thursday 2026-12-24 at 18:00"},
      {"on 2024-03-13 at 10:21", R"([{"at":"2024-03-13T10:21:00"}])", "once, today, wednesday 2024-03-13 at 10:21"},
      {"monday 9:00", R"([{"at":"2024-03-18T09:00:00"}])", "once, monday 2024-03-18 at 09:00"},
      {"on Thu at 9:00", R"([{"at":"2024-03-14T09:00:00"}])", "once, tomorrow, thursday 2024-03-14 at 09:00"},
      // Today's weekday: today while its time is ahead, else a week on.
      {"wednesday 11:00", R"([{"at":"2024-03-13T11:00:00"}])", "once, today, wednesday 2024-03-13 at 11:00"},
      {"wednesday 9:00", R"([{"at":"2024-03-20T09:00:00"}])", "once, wednesday 2024-03-20 at 09:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    const Lnp::Reminder reminder = ParseWhen(c.when, Now);
    EXPECT_EQ(Triggers(reminder), c.triggers);
    EXPECT_EQ(reminder.normalized, c.normalized);
    // Every one-time reminder counts a single delivery.
    EXPECT_EQ(reminder.count, 1);
  }
}

// A count shared over a weekday set follows the occurrences from Now on. "every weekday at 9:00, 7
// times" starts on Thursday, because Wednesday's 9:00 has passed: Thu, Fri, Mon, Tue, Wed, Thu,
// Fri gives Thursday and Friday 2 each. Mon/Wed/Fri twice is Fri then Mon, so Wednesday gets no
// record. The weekend three times is Sat, Sun, Sat. An interval with both a count and an end date
// bounds it by the next midnight ("before") rather than "until".
TEST(ParseWhen, RepeatingReminders) {
  const Case cases[] = {
      // Without a number of times, a series that goes on without end.
      {"every day at 9:00", R"([{"every":{"hour":9,"minute":0},"forever":true}])", "every day at 09:00, without end"},
      {"every hour", R"([{"every":"hour","forever":true}])", "every hour, without end"},
      {"every 15 minutes", R"([{"every":15,"unit":"minute","forever":true}])", "every 15 minutes, without end"},
      {"every 2 weeks", R"([{"every":2,"unit":"week","forever":true}])", "every 2 weeks, without end"},
      {"every month", R"([{"every":"month","forever":true}])", "every month, without end"},
      {"every month on the 1st at 8:00", R"([{"every":{"day":1,"hour":8,"minute":0},"forever":true}])",
       "every month on the 1st at 08:00, without end"},
      {"every monday and thursday at 18:00",
       R"([{"every":{"weekday":1,"hour":18,"minute":0},"forever":true},)"
       R"({"every":{"weekday":4,"hour":18,"minute":0},"forever":true}])",
       "every monday and thursday at 18:00, without end"},
      // A count of its own, and a weekday set's count shared out from the next occurrence on
      // (Thursday, Friday, Monday, Tuesday, Wednesday).
      {"every day at 9:00 for 10 times", R"([{"every":{"hour":9,"minute":0},"count":10}])",
       "every day at 09:00, 10 times"},
      {"every weekday at 9:00, 7 times",
       R"([{"every":{"weekday":1,"hour":9,"minute":0},"count":1},)"
       R"({"every":{"weekday":2,"hour":9,"minute":0},"count":1},)"
       R"({"every":{"weekday":3,"hour":9,"minute":0},"count":1},)"
       R"({"every":{"weekday":4,"hour":9,"minute":0},"count":2},)"
       R"({"every":{"weekday":5,"hour":9,"minute":0},"count":2}])",
       "every weekday at 09:00, 7 times"},
      {"every Monday, Wednesday and Friday at 7am for 2 times",
       R"([{"every":{"weekday":1,"hour":7,"minute":0},"count":1},)"
       R"({"every":{"weekday":5,"hour":7,"minute":0},"count":1}])",
       "every monday, wednesday and friday at 07:00, 2 times"},
      {"every weekend at 10:00 for 3 times",
       R"([{"every":{"weekday":6,"hour":10,"minute":0},"count":2},)"
       R"({"every":{"weekday":7,"hour":10,"minute":0},"count":1}])",
       "every weekend day at 10:00, 3 times"},
      // until: a series through the last second of that day; weekdays with no occurrence before it
      // make no record.
      {"every day at 9:00 until 2024-03-20", R"([{"every":{"hour":9,"minute":0},"until":"2024-03-20T23:59:59"}])",
       "every day at 09:00, until 2024-03-20"},
      {"every 2 hours for 5 times until 2027-06-30",
       R"([{"every":2,"unit":"hour","count":5,"before":"2027-07-01T00:00:00"}])",
       "every 2 hours, 5 times, until 2027-06-30"},
      {"every weekday at 9:00 until 2024-03-15",
       R"([{"every":{"weekday":4,"hour":9,"minute":0},"until":"2024-03-15T23:59:59"},)"
       R"({"every":{"weekday":5,"hour":9,"minute":0},"until":"2024-03-15T23:59:59"}])",
       "every weekday at 09:00, until 2024-03-15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    const Lnp::Reminder reminder = ParseWhen(c.when, Now);
    EXPECT_EQ(Triggers(reminder), c.triggers);
    // The count is not checked here because each record carries its own.
    EXPECT_EQ(reminder.normalized, c.normalized);
  }
}

// Each phrase must be refused with a message containing its problem text. "until 2024-03-13" is
// refused because today's 9:00 has already passed, leaving no occurrence. "at 9" lacks minutes,
// and "today at 8:00" lies before Now.
TEST(ParseWhen, RefusesWhatItDoesNotUnderstand) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "say when"},
      {"at 25:00", "no such time of day: 25:00"},
      {"at 9:60", "no such time of day: 9:60"},
      {"at 13pm", "no such time of day: 13pm"},
      {"at 9", "expected a time of day"},
      {"every 0 minutes", "must be at least 1"},
      {"in 0 seconds", "must be at least 1"},
      {"in minutes", "expected an amount"},
      {"in 10", "a unit (seconds"},
      {"in 2h 3h", "larger units first"},
      {"in 1 month 2 days", "cannot be added"},
      {"next friday-ish", "'-ish' is not understood"},
      {"next friday", "'next' is not understood there"},
      {"soon", "'soon' is not understood there"},
      {"every monday", "'at' and a time of day"},
      {"every weekday", "'at' and a time of day"},
      {"every 2 hours at 9:00", "takes no time of day"},
      {"every fortnight", "after 'every'"},
      {"every monday and monday at 9:00", "named twice"},
      {"every 6th monday at 9:00", "no month has a 6th monday"},
      {"every 2st monday at 9:00", "'2st' is no ordinal"},
      {"every 2nd tuesday at 10:00", "the 2nd tuesday of a month cannot be scheduled yet"},
      {"every month on the 32nd at 8:00", "no month has a 32nd day"},
      {"every day at 9:00 for 0 times", "at least 1"},
      {"every day at 9:00 for 3 times for 4 times", "once"},
      {"every day at 9:00 for ever", "a number of times"},
      {"every day at 9:00 until 2024-03-12", "has passed"},
      {"every day at 9:00 until 2024-03-13", "no occurrence lies before the end date"},
      {"every day at 9:00 until tomorrow", "a date such as"},
      {"in 10 minutes for 3 times", "a one-time reminder takes no count"},
      {"at 18:00 until 2025-01-01", "a one-time reminder takes no count"},
      {"today at 8:00", "2024-03-13 at 08:00 has passed"},
      {"2020-01-01 18:00", "has passed"},
      {"2025-02-29 9:00", "no such date: 2025-02-29"},
      {"2024-3-1 9:00", "YYYY-MM-DD"},
      {"in 99999999999 days", "too large"},
      {"in 3000000000 seconds", "too far ahead"},
  };
  for (const auto& [when, problem] : cases) {
    SCOPED_TRACE(when);
    // An exception of another type is not caught here and fails the test on its own.
    try {
      (void)ParseWhen(when, Now);
      ADD_FAILURE() << "accepted";
    } catch (const Platform::ArgumentError& error) {
      EXPECT_THAT(error.what(), HasSubstr(problem));
      // Every refusal, whatever its problem, ends with the same list of accepted forms.
      EXPECT_THAT(error.what(), HasSubstr("accepted forms:\n  in 10 minutes"));
    }
  }
}

// A weekday set's shared-out records together make the first N occurrences of the set, whatever
// the day the week starts from.
TEST(ParseWhen, SharedCountsFollowTheNextOccurrence) {
  // 11 to 17 March 2024 run Monday to Sunday, each read at noon. Those days' own 9:00 has passed,
  // so on Monday the series goes Thu, Mon, Thu and Thursday gets 2. On Thursday it goes Mon, Thu,
  // Mon and Thursday gets 1.
  for (int day = 11; day <= 17; ++day) {  // Monday to Sunday
    SCOPED_TRACE(day);
    const LocalDateTime now(2024, 3, day, 12, 0);
    const Lnp::Reminder reminder = ParseWhen("every monday and thursday at 9:00 for 3 times", now);
    // Records come in the order the weekdays were named, Monday first.
    ASSERT_EQ(reminder.triggers.size(), 2u);
    const int monday = reminder.triggers[0]["count"];
    const int thursday = reminder.triggers[1]["count"];
    // From Monday noon to Wednesday the next one is a Thursday, else a Monday.
    EXPECT_EQ(thursday, day <= 13 ? 2 : 1);
    // However the count is split, the two records together make the three deliveries asked for.
    EXPECT_EQ(monday + thursday, 3);
  }
}

}  // namespace
