/*
 * Tests the platform time layer. This covers conversion between ticks (10,000 per millisecond) and
 * Unix milliseconds, the text form of UTC offsets, and ManualClock, which moves only when set or
 * advanced and stops at the ends of the tick range. It also covers ProcessTimeZone in both
 * directions around clock changes, with its rules for skipped and repeated local readings, and its
 * Lookup, which reports both candidate instants. Most tests pin a device clock and TZ through
 * PinnedDevice and rely on it restoring what it replaced. The remembered offsets of
 * ForOneOperation are checked against the zone that asks the C library on every call.
 */
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "platform/error.h"
#include "support/pinned_device.h"
#include "support/utc.h"

namespace {

using Platform::FromUnixMilliseconds;
using Platform::Instant;
using Platform::LocalDateTime;
using Platform::ProcessTimeZone;
using Platform::Ticks;
using Platform::ToUnixMilliseconds;

// Stands in the expected column wherever a conversion must raise OutOfRangeError, so one table can
// mix readings and refusals.
constexpr const char* OutOfRange = "OutOfRangeError";

using Testing::Iso;
using Testing::UnixEpochTicks;
using Testing::Utc;

// Only OutOfRangeError is turned into text; any other error propagates and fails the test.
std::string LocalText(const ProcessTimeZone& zone, Instant instant) {
  try {
    return zone.ToLocal(instant).ToString();
  } catch (const Platform::OutOfRangeError&) {
    return OutOfRange;
  }
}

// Division rounds towards minus infinity, not towards zero: -1 tick is -1 ms and -10,001 ticks is
// -2 ms. The minimum, about -922,337,203,685,477.58 ms, therefore ends at ...478.
TEST(UnixMilliseconds, DropsTheFractionTowardsThePast) {
  const struct {
    std::int64_t ticks;
    std::int64_t milliseconds;
  } cases[] = {
      {0, 0},
      {9'999, 0},
      {10'000, 1},
      {-1, -1},
      {-10'000, -1},
      {-10'001, -2},
      {std::numeric_limits<std::int64_t>::min(), -922'337'203'685'478},
      {std::numeric_limits<std::int64_t>::max(), 922'337'203'685'477},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    EXPECT_EQ(ToUnixMilliseconds(Instant{Ticks{c.ticks}}), c.milliseconds);
  }
  EXPECT_EQ(ToUnixMilliseconds(FromUnixMilliseconds(-1'234'567)), -1'234'567);
  EXPECT_EQ(Iso(FromUnixMilliseconds(1'711'846'799'000)), "2024-03-31T00:59:59");
}

// Seconds appear only when not zero, and a negative sign is kept even when hours and minutes are
// zero, as in -00:00:01. An offset of a whole day or more is refused either way.
TEST(UtcOffset, TextHasSecondsOnlyWhenTheOffsetHasThemAndReadsBack) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "+00:00"},          {3'600, "+01:00"},     {-18'000, "-05:00"},
      {19'800, "+05:30"},     {24'124, "+06:42:04"},  // Bangkok mean time until 1920
      {-17'762, "-04:56:02"},                         // New York mean time until 1883
      {-1, "-00:00:01"},      {86'399, "+23:59:59"}, {-86'399, "-23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Platform::OffsetText(c.seconds), c.text);
    EXPECT_EQ(Platform::ParseOffset(c.text), c.seconds);
  }
  EXPECT_THROW(Platform::OffsetText(86'400), Platform::OutOfRangeError);
  EXPECT_THROW(Platform::OffsetText(-86'400), Platform::OutOfRangeError);
}

// Each field must have exactly two digits, in range (hours below 24, minutes and seconds below
// 60), separated by colons, after a sign. "Z", an empty text and trailing parts are all refused.
TEST(UtcOffset, RefusesTextsThatAreNoOffset) {
  for (const char* text : {"+06:42:4", "+06:60", "+24:00", "+06:42:60", "+06:4", "+6:42", "+0642", "+064204", "06:42",
                           "+06:42:", "+06:42:04:00", "+06-42", "Z", "", "+", "+ 6:42"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Platform::ParseOffset(text), Platform::FormatError);
  }
}

// InstantAtOffset subtracts the offset from the local reading: 23:30:00 minus 6:42:04 gives
// 16:47:56. OffsetSeconds recovers the offset as the local reading minus the instant.
TEST(UtcOffset, InstantAtOffsetAndOffsetSecondsAreInverse) {
  const struct {
    const char* local;
    std::int64_t offset;
    const char* utc;
  } cases[] = {
      {"1920-03-31T23:30:00", 24'124, "1920-03-31T16:47:56"},
      {"1883-11-18T11:00:00.5", -17'762, "1883-11-18T15:56:02.5"},
      {"2024-10-27T02:10:00", 3'600, "2024-10-27T01:10:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    const LocalDateTime local = LocalDateTime::Parse(c.local);
    const Instant instant = Platform::InstantAtOffset(local, c.offset);
    EXPECT_EQ(Iso(instant), c.utc);
    EXPECT_EQ(Platform::OffsetSeconds(local, instant), c.offset);
  }
  EXPECT_THROW(Platform::InstantAtOffset(LocalDateTime(2024, 1, 1), 86'400), Platform::OutOfRangeError);
}

// Now returns the same instant until Set or Advance. Advancing by -5 ticks, half a microsecond,
// moves it back. After the Set, half a second before the epoch reads as -500 ms.
TEST(ManualClock, StandsStillUntilSetOrAdvanced) {
  Platform::ManualClock clock(Utc("2024-03-31T00:59:59"));
  EXPECT_EQ(Iso(clock.Now()), "2024-03-31T00:59:59");
  EXPECT_EQ(Iso(clock.Now()), "2024-03-31T00:59:59");
  clock.Advance(std::chrono::seconds(1));
  EXPECT_EQ(Iso(clock.Now()), "2024-03-31T01:00:00");
  clock.Advance(Ticks{-5});
  EXPECT_EQ(Iso(clock.Now()), "2024-03-31T00:59:59.9999995");
  clock.Set(Utc("1969-12-31T23:59:59.5"));
  EXPECT_EQ(ToUnixMilliseconds(clock.Now()), -500);
}

// Advance stops at the limit instead of overflowing: max-1 plus 10 stays at max, and min+1 plus
// min stays at min.
TEST(ManualClock, AdvanceStopsAtTheEndsOfTimeInsteadOfWrapping) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  Platform::ManualClock clock(Instant{Ticks{max - 1}});
  clock.Advance(Ticks{10});
  EXPECT_EQ(clock.Now().time_since_epoch().count(), max);
  clock.Set(Instant{Ticks{min + 1}});
  clock.Advance(Ticks{min});
  EXPECT_EQ(clock.Now().time_since_epoch().count(), min);
}

// Berlin reads one hour ahead of UTC in winter and two in summer. The cases sit on each side of
// every change, down to the last tick before it. The final case would read in year 10000 and is
// therefore refused.
TEST(ProcessTimeZone, ToLocalOnBothSidesOfBerlinChanges) {
  const Testing::PinnedDevice device("2024-01-01T00:00", "Europe/Berlin");
  const ProcessTimeZone zone;
  const struct {
    const char* utc;
    const char* local;
  } cases[] = {
      {"2024-01-15T11:00", "2024-01-15T12:00:00"},
      {"2024-03-31T00:59:59.9999999", "2024-03-31T01:59:59.9999999"},  // last CET tick
      {"2024-03-31T01:00", "2024-03-31T03:00:00"},                     // first CEST instant
      {"2024-07-01T10:00:00.1234567", "2024-07-01T12:00:00.1234567"},
      {"2024-10-27T00:59:59", "2024-10-27T02:59:59"},  // last CEST second
      {"2024-10-27T01:00", "2024-10-27T02:00:00"},     // first CET instant reads 02:00 again
      {"1969-12-31T23:59:59.999", "1970-01-01T00:59:59.999"},
      // Before 1970, where a fraction must not round the instant towards the next offset.
      {"1916-04-30T21:59:59.9999999", "1916-04-30T22:59:59.9999999"},
      {"1916-04-30T22:00", "1916-05-01T00:00:00"},
      {"0001-01-01T00:00", "0001-01-01T00:53:28"},  // local mean time before standard time
      {"9999-12-31T22:59:59.9999999", "9999-12-31T23:59:59.9999999"},
      {"9999-12-31T23:00", OutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utc);
    EXPECT_EQ(LocalText(zone, Utc(c.utc)), c.local);
  }
  // One millisecond before the epoch still reads in 1970 locally, because the offset is +1.
  EXPECT_EQ(zone.ToLocal(FromUnixMilliseconds(-1)).ToString(), "1970-01-01T00:59:59.999");
}

// In UTC, local readings equal instants, so the bounds show the range exactly: from 0001-01-01 to
// the last tick of 9999, with one tick beyond either end refused.
TEST(ProcessTimeZone, ToLocalCoversYearsOneTo9999AndRefusesTheRest) {
  const Testing::PinnedDevice device("2024-01-01T00:00", "UTC");
  const ProcessTimeZone zone;
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::int64_t unixTicks;
    const char* local;
  } cases[] = {
      {-UnixEpochTicks, "0001-01-01T00:00:00"},
      {LocalDateTime::MaxTicks - UnixEpochTicks, "9999-12-31T23:59:59.9999999"},
      {-UnixEpochTicks - 1, OutOfRange},
      {LocalDateTime::MaxTicks - UnixEpochTicks + 1, OutOfRange},
      {-10'000, "1969-12-31T23:59:59.999"},
      {-1, "1969-12-31T23:59:59.9999999"},
      {std::int64_t{-(1LL << 31)} * 10'000'000, "1901-12-13T20:45:52"},  // before 32-bit time_t
      {std::int64_t{1LL << 31} * 10'000'000, "2038-01-19T03:14:08"},     // after 32-bit time_t
      {min, OutOfRange},
      {max, OutOfRange},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unixTicks);
    EXPECT_EQ(LocalText(zone, Instant{Ticks{c.unixTicks}}), c.local);
  }
}

// A reading in the spring gap is taken at the offset before the change, so 02:00 and 03:00 both
// map to 01:00 UTC. A reading in the autumn overlap takes the earlier of its two instants.
TEST(ProcessTimeZone, ToInstantTakesGapsBeforeTheChangeAndOverlapsAtTheEarlierInstant) {
  const struct {
    const char* zone;
    const char* local;
    const char* utc;
  } cases[] = {
      {"Europe/Berlin", "2024-01-15T12:00", "2024-01-15T11:00:00"},
      {"Europe/Berlin", "2024-07-01T12:00:00.1234567", "2024-07-01T10:00:00.1234567"},
      // Spring gap 02:00-03:00: read at CET (+1), so 02:30 is delivered when clocks show 03:30.
      {"Europe/Berlin", "2024-03-31T01:59:59", "2024-03-31T00:59:59"},
      {"Europe/Berlin", "2024-03-31T02:00", "2024-03-31T01:00:00"},
      {"Europe/Berlin", "2024-03-31T02:30:00.5", "2024-03-31T01:30:00.5"},
      {"Europe/Berlin", "2024-03-31T03:00", "2024-03-31T01:00:00"},
      // Autumn overlap 02:00-03:00 happens twice: the first pass, still CEST (+2), is taken.
      {"Europe/Berlin", "2024-10-27T01:59:59", "2024-10-26T23:59:59"},
      {"Europe/Berlin", "2024-10-27T02:00", "2024-10-27T00:00:00"},
      {"Europe/Berlin", "2024-10-27T02:30", "2024-10-27T00:30:00"},
      {"Europe/Berlin", "2024-10-27T02:59:59.9999999", "2024-10-27T00:59:59.9999999"},
      {"Europe/Berlin", "2024-10-27T03:00", "2024-10-27T02:00:00"},
      // West of Greenwich.
      {"America/New_York", "2024-03-10T02:30", "2024-03-10T07:30:00"},
      {"America/New_York", "2024-11-03T01:30", "2024-11-03T05:30:00"},
      // Southern hemisphere: the overlap is in April, the gap in October.
      {"Australia/Sydney", "2024-04-07T02:30", "2024-04-06T15:30:00"},
      {"Australia/Sydney", "2024-10-06T02:30", "2024-10-05T16:30:00"},
      // The ends of the range.
      {"UTC", "0001-01-01T00:00", "0001-01-01T00:00:00"},
      {"UTC", "9999-12-31T23:59:59.9999999", "9999-12-31T23:59:59.9999999"},
      {"Europe/Berlin", "0001-01-01T00:53:28", "0001-01-01T00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.local);
    // The pin is made per case, before the zone is built, so each conversion runs in that case's
    // zone.
    const Testing::PinnedDevice device("2024-01-01T00:00", c.zone);
    EXPECT_EQ(Iso(ProcessTimeZone().ToInstant(LocalDateTime::Parse(c.local))), c.utc);
  }
}

// Every quarter hour of 2024 in Berlin, both ways: a local reading survives the round trip unless
// the spring gap skips it, and an instant does unless it is the second pass of the autumn overlap.
TEST(ProcessTimeZone, RoundTripsEveryQuarterHourOfAYearExceptAroundTheChanges) {
  const Testing::PinnedDevice device("2024-01-01T00:00", "Europe/Berlin");
  const ProcessTimeZone zone;
  const LocalDateTime gapStart = LocalDateTime::Parse("2024-03-31T02:00");
  const LocalDateTime gapEnd = LocalDateTime::Parse("2024-03-31T03:00");
  const Instant repeatStart = Utc("2024-10-27T01:00");
  const Instant repeatEnd = Utc("2024-10-27T02:00");
  constexpr auto quarter = 15 * LocalDateTime::TicksPerMinute;
  int failures = 0;
  for (LocalDateTime local = LocalDateTime::Parse("2024-01-01T00:00");
       local < LocalDateTime::Parse("2025-01-01T00:00") && failures < 5; local = local.AddTicks(quarter)) {
    // A reading in the gap comes back an hour later: 02:30 goes to 01:30 UTC, which reads as
    // 03:30.
    const bool skipped = gapStart <= local && local < gapEnd;
    const LocalDateTime expected = skipped ? local.AddHours(1) : local;
    const std::string back = zone.ToLocal(zone.ToInstant(local)).ToString();
    if (back != expected.ToString()) {
      ADD_FAILURE() << local.ToString() << " came back as " << back;
      ++failures;
    }
  }
  for (Instant instant = Utc("2024-01-01T00:00"); instant < Utc("2025-01-01T00:00") && failures < 5;
       instant += Ticks{quarter}) {
    // An instant in the second pass of the overlap reads as a repeated local time, which maps back
    // to the first pass one hour earlier. The failure cap is shared by both loops.
    const bool repeated = repeatStart <= instant && instant < repeatEnd;
    const Instant expected = repeated ? instant - std::chrono::hours(1) : instant;
    const Instant back = zone.ToInstant(zone.ToLocal(instant));
    if (back != expected) {
      ADD_FAILURE() << Iso(instant) << "Z came back as " << Iso(back) << "Z";
      ++failures;
    }
  }
}

// The zone reads TZ on each call instead of caching it at construction. With TZ unset, it reports
// its name as "localtime".
TEST(ProcessTimeZone, FollowsAChangeOfTzAtOnce) {
  const Testing::PinnedDevice device("2024-01-01T00:00", "Europe/Berlin");
  const ProcessTimeZone zone;
  const Instant instant = Utc("2024-07-01T10:00");
  EXPECT_EQ(zone.ToLocal(instant).ToString(), "2024-07-01T12:00:00");
  EXPECT_EQ(zone.Name(), "Europe/Berlin");
  // No tzset() here: the zone has to notice the change by itself. The pin restores TZ after.
  ::setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(zone.ToLocal(instant).ToString(), "2024-07-01T06:00:00");
  ::setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(Iso(zone.ToInstant(LocalDateTime::Parse("2024-07-01T06:00"))), "2024-07-01T04:00:00");
  ::setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(Iso(zone.ToInstant(LocalDateTime::Parse("2024-07-01T06:00"))), "2024-07-01T10:00:00");
  EXPECT_EQ(zone.Name(), "America/New_York");
  ::unsetenv("TZ");
  EXPECT_EQ(zone.Name(), "localtime");
}

TEST(LocalNow, ReadsThePinnedClockInThePinnedZone) {
  // The pinned local reading is converted to a UTC instant on the device clock. Advancing one
  // second from 01:59:59 crosses the gap to 03:00, and SetLocal in the overlap picks the earlier
  // instant. Advancing an hour from there lands on the second pass, which shows the same local
  // reading.
  Testing::PinnedDevice device("2024-03-31T01:59:59", "Europe/Berlin");
  EXPECT_EQ(Platform::LocalNow().ToString(), "2024-03-31T01:59:59");
  EXPECT_EQ(Iso(Platform::DeviceClock()->Now()), "2024-03-31T00:59:59");
  device.Advance(std::chrono::seconds(1));
  EXPECT_EQ(device.LocalNowText(), "2024-03-31T03:00:00");
  device.SetLocal("2024-10-27T02:30:00.25");
  EXPECT_EQ(Iso(device.Clock().Now()), "2024-10-27T00:30:00.25");
  device.Advance(std::chrono::hours(1));
  EXPECT_EQ(device.LocalNowText(), "2024-10-27T02:30:00.25");
}

// Pins nest and restore in reverse order. A pin whose text is not a date-time throws before it
// replaces anything, so the outer pin stays in force.
TEST(PinnedDevice, RestoresTheDeviceAndTzItReplaced) {
  const char* outerTz = std::getenv("TZ");
  const std::string tzBefore = outerTz != nullptr ? outerTz : "(unset)";
  const auto clockBefore = Platform::DeviceClock();
  const auto zoneBefore = Platform::DeviceTimeZone();
  {
    const Testing::PinnedDevice outer("2024-06-01T08:00", "Europe/Berlin");
    {
      const Testing::PinnedDevice inner("2024-06-01T08:00", "America/New_York");
      EXPECT_EQ(Platform::LocalNow().ToString(), "2024-06-01T08:00:00");
      // The same local 08:00 is 12:00 UTC in New York; under the outer Berlin pin it is 06:00 UTC.
      EXPECT_EQ(Iso(Platform::DeviceClock()->Now()), "2024-06-01T12:00:00");
    }
    EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
    EXPECT_EQ(Iso(Platform::DeviceClock()->Now()), "2024-06-01T06:00:00");
    // A text that is no date-time throws before anything is replaced.
    EXPECT_THROW(Testing::PinnedDevice("2024-06-01", "UTC"), Platform::FormatError);
    EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
    EXPECT_EQ(Platform::LocalNow().ToString(), "2024-06-01T08:00:00");
  }
  const char* tzAfter = std::getenv("TZ");
  EXPECT_EQ(tzAfter != nullptr ? tzAfter : "(unset)", tzBefore);
  EXPECT_EQ(Platform::DeviceClock(), clockBefore);
  EXPECT_EQ(Platform::DeviceTimeZone(), zoneBefore);
}

// Setting either to nullptr installs SystemClock or ProcessTimeZone; LocalNow then reads the real
// clock, which lies past 2024-01-01. The previous objects are put back so later tests are not
// affected.
TEST(DeviceClock, AnEmptyClockOrZoneRestoresTheDefaults) {
  const auto clockBefore = Platform::DeviceClock();
  const auto zoneBefore = Platform::DeviceTimeZone();
  Platform::DeviceClock(std::make_shared<Platform::ManualClock>(Utc("2024-01-01T00:00")));
  Platform::DeviceClock(nullptr);
  Platform::DeviceTimeZone(nullptr);
  EXPECT_NE(dynamic_cast<const Platform::SystemClock*>(Platform::DeviceClock().get()), nullptr);
  EXPECT_NE(dynamic_cast<const Platform::ProcessTimeZone*>(Platform::DeviceTimeZone().get()), nullptr);
  EXPECT_GT(Platform::LocalNow(), LocalDateTime::Parse("2024-01-01T00:00"));
  Platform::DeviceClock(clockBefore);
  Platform::DeviceTimeZone(zoneBefore);
}

}  // namespace

namespace {

std::string Kind(Platform::LocalLookup::Kind kind) {
  switch (kind) {
    case Platform::LocalLookup::Kind::Unique: return "unique";
    case Platform::LocalLookup::Kind::Skipped: return "skipped";
    case Platform::LocalLookup::Kind::Repeated: return "repeated";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

// "kind earlier later" of a lookup, instants as UTC texts.
std::string LookupText(const Platform::TimeZone& zone, std::string_view local) {
  // Both instants are printed even for a unique reading, where the two are equal.
  const Platform::LocalLookup found = zone.Lookup(LocalDateTime::Parse(local));
  return Kind(found.kind) + " " + Iso(found.earlier) + " " + Iso(found.later);
}

}  // namespace

// For a gap, earlier is the reading at the offset after the change and later at the offset before
// it; ToInstant returns the later one. For an overlap, ToInstant returns the earlier one. A zone
// without changes, such as Kolkata, always reports unique. The instance from ForOneOperation must
// agree with the zone itself.
TEST(ProcessTimeZone, LookupReportsGapsAndOverlapsWithBothInstants) {
  const struct {
    const char* zone;
    const char* local;
    std::string expected;
  } cases[] = {
      {"Europe/Berlin", "2024-07-01T12:00", "unique 2024-07-01T10:00:00 2024-07-01T10:00:00"},
      // The gap: the reading at the offset after the change (+2), then at the one before it (+1).
      {"Europe/Berlin", "2024-03-31T02:30", "skipped 2024-03-31T00:30:00 2024-03-31T01:30:00"},
      {"Europe/Berlin", "2024-10-27T02:30", "repeated 2024-10-27T00:30:00 2024-10-27T01:30:00"},
      {"America/New_York", "2024-11-03T01:30", "repeated 2024-11-03T05:30:00 2024-11-03T06:30:00"},
      // Lord Howe moves its clocks by half an hour.
      {"Australia/Lord_Howe", "2024-04-07T01:45", "repeated 2024-04-06T14:45:00 2024-04-06T15:15:00"},
      {"Australia/Lord_Howe", "2024-10-06T02:15", "skipped 2024-10-05T15:15:00 2024-10-05T15:45:00"},
      {"Asia/Kolkata", "2024-03-31T02:30", "unique 2024-03-30T21:00:00 2024-03-30T21:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.local);
    const Testing::PinnedDevice device("2024-01-01T00:00", c.zone);
    const auto zone = std::make_shared<ProcessTimeZone>();
    EXPECT_EQ(LookupText(*zone, c.local), c.expected);
    EXPECT_EQ(LookupText(*zone->ForOneOperation(), c.local), c.expected);
  }
}

// The remembered offsets of one operation against the zone that asks the C library every time: a
// walk back and forth over random dates, near and far, in zones with and without changes, TZ unset
// included, both before and after 2038 (where the C library works from the zone's rule).
TEST(ProcessTimeZone, OneOperationGivesWhatAskingEveryTimeGives) {
  // The null entry pins with TZ unset.
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "UTC", nullptr};
  std::mt19937_64 random(88172645463325252);
  const auto next = [&random](std::int64_t below) {
    return std::uniform_int_distribution<std::int64_t>(0, below - 1)(random);
  };
  for (const char* tz : zones) {
    SCOPED_TRACE(tz ? tz : "TZ unset");
    const Testing::PinnedDevice device("2024-01-01T00:00", tz);
    const auto direct = std::make_shared<ProcessTimeZone>();
    const auto remembered = direct->ForOneOperation();
    LocalDateTime local(2020, 1, 1);
    int mismatches = 0;
    for (int i = 0; i < 20'000 && mismatches < 5; ++i) {
      // Mostly steps of up to a few days, now and then a jump of years, in either direction.
      const std::int64_t seconds = next(20) == 0 ? next(2'000'000'000) - 1'000'000'000 : next(700'000) - 200'000;
      const LocalDateTime moved = local.AddSeconds(seconds);
      local = moved.Year() < 1990 || moved.Year() > 2090 ? LocalDateTime(2020, 1, 1) : moved;
      const Instant instant = direct->ToInstant(local);
      // Each local reading is compared through ToInstant, ToLocal and Lookup. A mismatch in any of
      // them counts, and five mismatches end the walk for that zone.
      if (remembered->ToInstant(local) != instant || remembered->ToLocal(instant) != direct->ToLocal(instant) ||
          LookupText(*remembered, local.ToString()) != LookupText(*direct, local.ToString())) {
        ADD_FAILURE() << local.ToString() << " differs";
        ++mismatches;
      }
    }
  }
}
