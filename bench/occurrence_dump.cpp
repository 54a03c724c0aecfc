// Differential driver for the occurrence walk: the same random rules (interval and calendar match,
// every unit, random Every components, counts, At/FirstAt/Before/After) in several zones (Berlin,
// New York, Lord Howe, Kolkata, UTC, TZ unset), each walked by Builder::BuildAll into an in-memory
// store with the clock pinned at a random moment; prints every toast's occurrence number and
// delivery instant, or the error that ended the walk. Build it against two trees and diff the
// outputs, e.g. from each tree's root:
//   printf 'add_executable(dump bench/occurrence_dump.cpp)\n'\
//     'target_include_directories(dump PRIVATE src tests)\n'\
//     'target_link_libraries(dump PRIVATE lnp_component_core lnp_test_support)\n' >> CMakeLists.txt
//   cmake -S . -B b -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build b --target dump
//   b/bin/dump 1500 > dates.txt
// Not built by default.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <typeinfo>

#include "builder/builder.h"
#include "options/options.h"
#include "platform/clock/clock.h"
#include "platform/error.h"
#include "platform/toast/toast_notification_manager.h"
#include "scheduling/request.h"
#include "support/pinned_device.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/toast_platform.h"

using namespace LocalNotificationProxy::LocalNotification;
namespace Toasts = Windows::UI::Notifications;

int main(int argc, char** argv) {
  const int rules = argc > 1 ? std::atoi(argv[1]) : 1000;
  const char* zones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "UTC", nullptr};
  std::mt19937_64 rng(12345);
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  long dates = 0, errors = 0;
  for (const char* tz : zones) {
    for (int i = 0; i < rules; ++i) {
      const int year = static_cast<int>(pick(0, 4) == 0 ? pick(2038, 2060) : pick(1995, 2036));
      char now[64];
      std::snprintf(now, sizeof now, "%04d-%02ld-%02ldT%02ld:%02ld:%02ld", year, pick(1, 12), pick(1, 28), pick(0, 23),
                    pick(0, 59), pick(0, 59));
      Testing::PinnedDevice device(now, tz);
      auto store = std::make_shared<Lnp::Storage::InMemoryToastStore>();
      Lnp::Storage::CurrentToastStore(store);
      Lnp::Storage::DeliveryClock(nullptr);
      const std::int64_t nowMs = Platform::ToUnixMilliseconds(device.Clock().Now());
      auto record = std::make_shared<Options>();
      record->Id(i);
      auto trigger = std::make_shared<Toast::Trigger>();
      const long day = 86'400'000;
      auto around = [&](long spanDays) { return nowMs + pick(-spanDays * day, spanDays * day); };
      std::string desc;
      switch (pick(0, 4)) {
        case 0:
          trigger->At(around(3));
          desc += " at";
          break;
        case 1:
          trigger->FirstAt(around(pick(0, 1) ? 2 : 400));
          desc += " firstAt";
          break;
        case 2:
          trigger->After(around(60));
          desc += " after";
          break;
        default: break;
      }
      if (pick(0, 2) == 0) {
        trigger->Before(nowMs + pick(-day, 200 * day));
        desc += " before";
      }
      const long countKind = pick(0, 9);
      trigger->Count(static_cast<std::int32_t>(countKind == 0  ? pick(-2, 0)
                                               : countKind < 8 ? pick(1, 40)
                                                               : pick(100, 3000)));
      if (pick(0, 1) == 0) {
        auto every = std::make_shared<Toast::Every>();
        if (pick(0, 3)) every->Minute(static_cast<std::int32_t>(pick(0, 59)));
        if (pick(0, 2)) every->Hour(static_cast<std::int32_t>(pick(0, 23)));
        if (pick(0, 3) == 0) every->Day(static_cast<std::int32_t>(pick(1, 31)));
        if (pick(0, 4) == 0) every->Month(static_cast<std::int32_t>(pick(1, 12)));
        if (pick(0, 8) == 0) every->Year(year + static_cast<std::int32_t>(pick(-1, 2)));
        if (pick(0, 3) == 0) every->Weekday(static_cast<std::int32_t>(pick(1, 7)));
        if (pick(0, 5) == 0) every->WeekOfMonth(static_cast<std::int32_t>(pick(1, 6)));
        trigger->Every(every);
        desc += " calendar";
      } else {
        static const char* words[] = {"second", "minute", "hour", "day", "week", "month", "quarter", "year", "0", "9"};
        const long kind = pick(0, 3);
        if (kind == 0) trigger->Every(std::string(words[pick(0, 9)]));
        if (kind == 1) {
          trigger->Every(static_cast<double>(pick(-3, 40)));
          trigger->Unit(std::string(words[pick(0, 7)]));
        }
        if (kind == 2) {
          trigger->In(static_cast<std::int32_t>(pick(-5, 90)));
          trigger->Unit(std::string(words[pick(0, 7)]));
        }
        desc += " interval";
      }
      record->Trigger(trigger);
      std::string out;
      try {
        auto request = std::make_shared<Request>(record);
        Builder builder(request);
        builder.BuildAll(Toasts::ToastNotificationManager::CreateToastNotifier());
      } catch (const std::exception& e) {
        out += std::string(" error:") + typeid(e).name();
        ++errors;
      }
      static const std::regex occurrence("occurrence=&quot;(-?[0-9]+)&quot;");
      for (const auto& toast :
           Toasts::ToastNotificationManager::CreateToastNotifier().GetScheduledToastNotifications()) {
        std::smatch m;
        const std::string xml = toast->Content().GetXml();
        std::regex_search(xml, m, occurrence);
        out += " " + m[1].str() + "@" + std::to_string(toast->DeliveryTime().time_since_epoch().count());
        ++dates;
      }
      std::printf("%s %d now=%s%s %s ->%s\n", tz ? tz : "unset", i, now, desc.c_str(),
                  argc > 2 ? record->GetXml().c_str() : "", out.c_str());
    }
  }
  std::fprintf(stderr, "records %d, dates %ld, errors %ld\n", rules * 6, dates, errors);
}
