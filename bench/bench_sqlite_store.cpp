// The persistent toast store beside the in-memory one: adding a toast (one transaction each,
// on disk before the call returns) and listing a schedule of 100 toasts, as every query of the
// component does; and how long a listing waits while another process schedules many toasts.
// The SQLite files live in the system's temporary folder.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/error.h"
#include "support/store_testing.h"

namespace {

using namespace Windows::UI::Notifications;
using namespace Lnp::Storage;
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

// One process adds 2000 toasts to a store file, one call each as `lnp schedule` does, while this
// process lists the schedule through a store of its own, a millisecond apart, until the writer is
// done. The figures are the lister's waits (a listing that failed busy counts with its wait) and
// the writer's time from its first toast. With delivering:1 the lister lists at an instant when
// the writer's toasts are due, so every listing that follows an addition has toasts to deliver
// and needs the write lock; with 0 nothing is due.
void ListWhileAnotherProcessAdds(benchmark::State& state) {
  constexpr int added = 2000;
  const bool delivering = state.range(0) != 0;
  const Platform::Instant listedAt = delivering ? now + std::chrono::hours(24 * 7) : now;
  using Milliseconds = std::chrono::duration<double, std::milli>;
  std::vector<double> waits;
  Milliseconds writing{};
  std::int64_t busy = 0;
  for (auto _ : state) {
    Testing::TempFolder folder;
    const auto file = folder.File("toasts.db");
    SqliteToastStore lister(file);  // makes the file, so the writer only adds
    int started[2];
    if (::pipe(started) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t writer = ::fork();
    if (writer < 0) {
      state.SkipWithError("no fork");
      return;
    }
    if (writer == 0) {
      // The child leaves through _exit, so the parent's store is never closed here.
      ::close(started[0]);
      int exitCode = 0;
      try {
        SqliteToastStore store(file);
        for (int i = 0; i < added; ++i) {
          store.AddScheduled(app, Toast(i), now);
          if (i == 0 && ::write(started[1], "+", 1) != 1) {
            exitCode = 3;
            break;
          }
        }
      } catch (...) {
        exitCode = 2;
      }
      ::_exit(exitCode);
    }
    ::close(started[1]);
    char byte = 0;
    const bool began = ::read(started[0], &byte, 1) == 1;
    ::close(started[0]);
    const auto begin = std::chrono::steady_clock::now();
    int status = 0;
    while (began && ::waitpid(writer, &status, WNOHANG) == 0) {
      const auto asked = std::chrono::steady_clock::now();
      try {
        benchmark::DoNotOptimize(lister.Scheduled(app, listedAt));
      } catch (const Platform::PlatformError& error) {
        if (error.Code() != StoreBusyCode) {
          throw;
        }
        ++busy;
      }
      waits.push_back(Milliseconds(std::chrono::steady_clock::now() - asked).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writing += std::chrono::steady_clock::now() - begin;
    if (!began) {
      ::waitpid(writer, &status, 0);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the writer failed");
      return;
    }
  }
  std::sort(waits.begin(), waits.end());
  const auto percentile = [&](double p) {
    return waits.empty() ? 0.0 : waits[static_cast<std::size_t>(p * static_cast<double>(waits.size() - 1))];
  };
  state.counters["wait_max_ms"] = waits.empty() ? 0.0 : waits.back();
  state.counters["wait_p99_ms"] = percentile(0.99);
  state.counters["wait_median_ms"] = percentile(0.5);
  state.counters["listings"] = static_cast<double>(waits.size());
  state.counters["busy_failures"] = static_cast<double>(busy);
  state.counters["writer_ms"] = writing.count() / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(AddScheduled, InMemory, StoreKind::InMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AddScheduled, Sqlite, StoreKind::Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ListScheduled, InMemory, StoreKind::InMemory)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ListScheduled, Sqlite, StoreKind::Sqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(ListWhileAnotherProcessAdds)
    ->ArgName("delivering")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
