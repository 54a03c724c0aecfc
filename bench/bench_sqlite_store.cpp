// The persistent toast store beside the in-memory one: adding a toast (one transaction each,
// on disk before the call returns) and listing a schedule of 100 toasts, as every query of the
// component does. The SQLite file lives in the system's temporary folder.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/clock/clock.h"
#include "platform/toast/store_testing.h"

namespace {

using namespace Windows::UI::Notifications;
using Testing::StoreKind;

constexpr std::string_view app = "LocalNotificationProxy.App";
constexpr int toasts = 100;

const Platform::Instant now = Platform::FromUnixMilliseconds(1'709'283'600'000);  // 2024-03-01T09:00Z

// A toast of the size the component schedules: content with the options text, tag, own id.
ToastRecord Toast(int number) {
  ToastRecord record;
  const std::string tag = std::to_string(number);
  record.content = "<toast launch=\"" + tag + "\" options=\"&lt;options id=&quot;" + tag +
                   "&quot; title=&quot;Reminder&quot; text=&quot;Time to stretch your legs&quot; "
                   "badge=&quot;0&quot; sound=&quot;true&quot;&gt;&lt;trigger every=&quot;day&quot; "
                   "count=&quot;1&quot;/&gt;&lt;/options&gt;\"><visual><binding template=\"ToastGeneric\">"
                   "<text>Reminder</text><text>Time to stretch your legs</text></binding></visual></toast>";
  record.deliveryTicks = (now + std::chrono::hours(1) + std::chrono::minutes(number)).time_since_epoch().count();
  record.tag = tag;
  record.id = tag + "#0";
  return record;
}

void AddScheduled(benchmark::State& state, StoreKind kind) {
  Testing::StoreMaker makeStore(kind);
  for (auto _ : state) {
    state.PauseTiming();
    const auto store = makeStore();
    state.ResumeTiming();
    for (int i = 0; i < toasts; ++i) {
      benchmark::DoNotOptimize(store->AddScheduled(app, Toast(i), now));
    }
  }
  state.SetItemsProcessed(state.iterations() * toasts);
}

void ListScheduled(benchmark::State& state, StoreKind kind) {
  Testing::StoreMaker makeStore(kind);
  const auto store = makeStore();
  for (int i = 0; i < toasts; ++i) {
    store->AddScheduled(app, Toast(i), now);
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(store->Scheduled(app, now));
  }
  state.SetItemsProcessed(state.iterations() * toasts);
}

BENCHMARK_CAPTURE(AddScheduled, InMemory, StoreKind::InMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AddScheduled, Sqlite, StoreKind::Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ListScheduled, InMemory, StoreKind::InMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ListScheduled, Sqlite, StoreKind::Sqlite)->Unit(benchmark::kMicrosecond);

}  // namespace
