// One scheduled calendar occurrence: the step to the next date and the instant at which the local
// clock reads it, beside the floor of civil stepping with Howard Hinnant's public-domain
// days_from_civil / civil_from_days and one localtime_r per date, run in the same binary. The
// counter "ratio" is this code's time per occurrence over the floor's; "raw" benchmarks compare
// the step alone with Hinnant stepping alone. Rules: daily at 08:30, Mondays at 09:00, the 15th at
// 09:00; zones: Europe/Berlin with dates up to 2036, the same after 2040, and TZ unset.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/clock/clock.h"
#include "platform/clock/local_date_time.h"
#include "scheduling/trigger/match_trigger.h"
#include "support/pinned_device.h"

namespace {

using LocalNotificationProxy::LocalNotification::Trigger::MatchTrigger;
using Platform::LocalDateTime;

// Hinnant's algorithms, as published (days since 1970-01-01).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t y;
  unsigned m;
  unsigned d;
};

constexpr Civil CivilFromDays(std::int64_t z) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

enum class Rule { Daily, Mondays, Fifteenth };

// The next day (days since 1970) of the rule after `day`, the way a hand-written scheduler steps.
std::int64_t HinnantNext(Rule rule, std::int64_t day) noexcept {
  switch (rule) {
    case Rule::Daily: return day + 1;
    case Rule::Mondays: {
      // 1970-01-01 was a Thursday; Monday is 4 days on.
      const std::int64_t weekday = (day + 3) % 7;  // 0 = Monday
      return day + 7 - weekday;
    }
    case Rule::Fifteenth: {
      const Civil c = CivilFromDays(day);
      const unsigned m = c.m == 12 ? 1 : c.m + 1;
      return DaysFromCivil(c.m == 12 ? c.y + 1 : c.y, m, 15);
    }
  }
  return day;
}

MatchTrigger MakeTrigger(Rule rule) {
  switch (rule) {
    case Rule::Daily: return MatchTrigger({30, 8, std::nullopt, std::nullopt, std::nullopt}, {});
    case Rule::Mondays:
      return MatchTrigger({0, 9, std::nullopt, std::nullopt, std::nullopt},
                          {1, std::nullopt, std::nullopt, std::nullopt});
    case Rule::Fifteenth: break;
  }
  return MatchTrigger({0, 9, 15, std::nullopt, std::nullopt}, {});
}

// Occurrences per run: about eleven years of each rule, so dates from 2024 stay before 2037.
std::int64_t Occurrences(Rule rule) { return rule == Rule::Daily ? 4000 : rule == Rule::Mondays ? 570 : 130; }

// The floor: Hinnant stepping plus one localtime_r per date; nanoseconds per occurrence.
double FloorNanoseconds(Rule rule, int startYear, bool zoned) {
  const std::int64_t count = Occurrences(rule);
  const auto started = std::chrono::steady_clock::now();
  std::int64_t sink = 0;
  constexpr int Rounds = 200;
  for (int round = 0; round < Rounds; ++round) {
    std::int64_t day = DaysFromCivil(startYear, 3, 13);
    long offset = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      day = HinnantNext(rule, day);
      // Civil stepping yields the date's fields, as a scheduler shows or fits them.
      const Civil civil = CivilFromDays(day);
      sink += civil.y + civil.m + civil.d;
      const std::int64_t local = day * 86'400 + 9 * 3600;
      if (zoned) {
        const std::time_t guess = static_cast<std::time_t>(local - offset);
        std::tm fields{};
        ::localtime_r(&guess, &fields);
        offset = fields.tm_gmtoff;
      }
      sink += local - offset;
    }
  }
  benchmark::DoNotOptimize(sink);
  const double elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
  return elapsed / (static_cast<double>(count) * Rounds);
}

// This code: the calendar match's step, and with `zoned` the instant of each date in the zone.
void Occurrence(benchmark::State& state, Rule rule, int startYear, const char* tz, bool zoned) {
  const Testing::PinnedDevice device("2024-01-01T00:00", tz);
  const double floor = FloorNanoseconds(rule, startYear, zoned);
  const auto zone = std::make_shared<Platform::ProcessTimeZone>();
  const std::int64_t count = Occurrences(rule);
  double elapsed = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const auto operation = zone->ForOneOperation();
    MatchTrigger trigger = MakeTrigger(rule);
    LocalDateTime date(startYear, 3, 13, 10, 20, 30);
    std::int64_t sink = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      date = *trigger.GetNextTriggerDate(date);
      if (zoned) sink += operation->ToInstant(date).time_since_epoch().count();
    }
    benchmark::DoNotOptimize(sink);
    benchmark::DoNotOptimize(date);
    elapsed += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - started).count();
  }
  const double perOccurrence = elapsed / (static_cast<double>(state.iterations()) * static_cast<double>(count));
  state.counters["ns_per_occurrence"] = perOccurrence;
  state.counters["floor_ns"] = floor;
  state.counters["ratio"] = perOccurrence / floor;
}

BENCHMARK_CAPTURE(Occurrence, DailyBerlinTo2036, Rule::Daily, 2024, "Europe/Berlin", true);
BENCHMARK_CAPTURE(Occurrence, MondaysBerlinTo2036, Rule::Mondays, 2024, "Europe/Berlin", true);
BENCHMARK_CAPTURE(Occurrence, FifteenthBerlinTo2036, Rule::Fifteenth, 2024, "Europe/Berlin", true);
BENCHMARK_CAPTURE(Occurrence, DailyTzUnset, Rule::Daily, 2024, nullptr, true);
BENCHMARK_CAPTURE(Occurrence, MondaysTzUnset, Rule::Mondays, 2024, nullptr, true);
BENCHMARK_CAPTURE(Occurrence, FifteenthTzUnset, Rule::Fifteenth, 2024, nullptr, true);
BENCHMARK_CAPTURE(Occurrence, DailyBerlinAfter2040, Rule::Daily, 2040, "Europe/Berlin", true);
BENCHMARK_CAPTURE(Occurrence, MondaysBerlinAfter2040, Rule::Mondays, 2040, "Europe/Berlin", true);
BENCHMARK_CAPTURE(Occurrence, FifteenthBerlinAfter2040, Rule::Fifteenth, 2040, "Europe/Berlin", true);
BENCHMARK_CAPTURE(Occurrence, DailyRawStep, Rule::Daily, 2024, "UTC", false);
BENCHMARK_CAPTURE(Occurrence, MondaysRawStep, Rule::Mondays, 2024, "UTC", false);
BENCHMARK_CAPTURE(Occurrence, FifteenthRawStep, Rule::Fifteenth, 2024, "UTC", false);

}  // namespace
