// Cost of one occurrence of the trigger calculators: each run walks 10,000 occurrences, each from
// the previous raw date, as the occurrence walk does. The counters report nanoseconds and heap
// allocations per occurrence; the walk is meant to stay well under a microsecond and allocate
// nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>

#include "platform/clock/local_date_time.h"
#include "scheduling/trigger/interval_trigger.h"
#include "scheduling/trigger/match_trigger.h"

namespace {

std::atomic<std::int64_t> allocations{0};

}  // namespace

// Counting every heap allocation of the program shows whether a step allocates. GCC pairs the
// replaced operator new with the free() inside the replaced operator delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using LocalNotificationProxy::LocalNotification::Trigger::DateTrigger;
using LocalNotificationProxy::LocalNotification::Trigger::IntervalTrigger;
using LocalNotificationProxy::LocalNotification::Trigger::MatchTrigger;

constexpr std::int64_t Occurrences = 10'000;

// Walks a fresh calculator per run from a Wednesday morning and reports the cost per occurrence.
template <typename MakeTrigger>
void Walk(benchmark::State& state, MakeTrigger makeTrigger) {
  const Platform::LocalDateTime start(2024, 3, 13, 10, 20, 30);
  std::int64_t allocationsBefore = 0;
  std::int64_t allocationsDuring = 0;
  for (auto _ : state) {
    auto trigger = makeTrigger();
    Platform::LocalDateTime date = start;
    allocationsBefore = allocations.load(std::memory_order_relaxed);
    for (std::int64_t i = 0; i < Occurrences; ++i) {
      const std::optional<Platform::LocalDateTime> next = trigger.GetNextTriggerDate(date);
      if (!next) {
        state.SkipWithError("the rule ran out of dates");
        return;
      }
      date = *next;
    }
    allocationsDuring += allocations.load(std::memory_order_relaxed) - allocationsBefore;
    benchmark::DoNotOptimize(date);
  }
  const auto occurrences = static_cast<double>(state.iterations()) * static_cast<double>(Occurrences);
  state.SetItemsProcessed(state.iterations() * Occurrences);
  // An inverted rate prints as time per occurrence ("55.0n" is 55 ns).
  state.counters["time_per_occurrence"] =
      benchmark::Counter(occurrences, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_occurrence"] = static_cast<double>(allocationsDuring) / occurrences;
}

void IntervalEveryHour(benchmark::State& state) {
  Walk(state, [] { return IntervalTrigger(1, DateTrigger::Unit::HOUR); });
}

void DailyAt0830(benchmark::State& state) {
  Walk(state, [] { return MatchTrigger({30, 8, std::nullopt, std::nullopt, std::nullopt}, {}); });
}

void MondaysAt0900(benchmark::State& state) {
  Walk(state, [] {
    return MatchTrigger({0, 9, std::nullopt, std::nullopt, std::nullopt},
                        {1, std::nullopt, std::nullopt, std::nullopt});
  });
}

void FifteenthAt0900(benchmark::State& state) {
  Walk(state, [] { return MatchTrigger({0, 9, 15, std::nullopt, std::nullopt}, {}); });
}

BENCHMARK(IntervalEveryHour)->Unit(benchmark::kMicrosecond);
BENCHMARK(DailyAt0830)->Unit(benchmark::kMicrosecond);
BENCHMARK(MondaysAt0900)->Unit(benchmark::kMicrosecond);
BENCHMARK(FifteenthAt0900)->Unit(benchmark::kMicrosecond);

}  // namespace
