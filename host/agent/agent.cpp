#include "agent/agent.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "agent/activation_runner.h"
#include "agent/app_launcher.h"
#include "agent/desktop_entry.h"
#include "agent/desktop_session.h"
#include "agent/snooze.h"
#include "agent/store_ledger.h"
#include "agent/wakeups.h"
#include "agent/zone_watch.h"
#include "platform/error.h"
#include "toaststore/toast_platform.h"

namespace Lnp::Agent {
namespace {

using namespace std::chrono_literals;

// While the notifier gives no descriptor to wait on, the bus is looked at this often.
constexpr int DESKTOP_POLL_MS = 100;
// A store another process holds longer than its busy timeout is tried again after this.
constexpr auto BUSY_RETRY = 1s;

}  // namespace

namespace {

// An application's name, icon and whether a click can open it, from its desktop entry; without a
// readable entry, the look of its id.
AppLook DesktopEntryLook(const std::string& app) {
  AppLook look = DefaultAppLook(app);
  try {
    if (const std::optional<DesktopEntry> entry = FindDesktopEntry(app, ApplicationFolders())) {
      if (!entry->name.empty()) look.name = entry->name;
      look.icon = entry->icon;
      look.activatable = entry->dbusActivatable || !entry->exec.empty();
    }
  } catch (const std::exception&) {
    // An entry that cannot be read leaves the application as its id.
  }
  return look;
}

}  // namespace

int RunAgent(std::shared_ptr<Lnp::Storage::SqliteToastStore> store, const AgentOptions& options) {
  const std::shared_ptr<const Platform::Clock> clock = Lnp::Storage::DeliveryClock();
  StoreLedger ledger(store);
  ActivationLimits limits;
  limits.timeout = options.onActivateTimeout;
  ActivationRunner runner(options.onActivate, limits);
  Wakeups wakeups(runner.Enabled(), store->Path());
  // An activation the command handled (status 0) is taken: no app or later agent sees it again.
  const auto takeActivation = [&ledger](const std::string& app, std::uint64_t key) {
    try {
      ledger.TakeActivation(app, key);
    } catch (const Platform::Error& error) {
      Log(Level::Warning, std::string("a handled activation stays in the store: ") + error.what());
    }
  };
  OutputSink sink(std::cout, options.json, options.formats,
                  runner.Enabled()
                      ? OutputSink::HandActivation([&](const ActivationRecord& record, const std::string& line) {
                          runner.Run(line, ActivationRunner::Clock::now(),
                                     [=, app = record.app, key = record.key] { takeActivation(app, key); });
                        })
                      : nullptr);
  const AppLookReader appLook = options.appLook ? options.appLook : AppLookReader(DesktopEntryLook);
  ToastHints hints(ToastHints::CacheFolder(store->Path()), appLook, runner.Enabled(), sink);
  DesktopSession session(DesktopSession::FindModule(options.componentFolder), sink, *clock, &hints);
  session.Connect(clock->Now());
  // A click brings the application up by its desktop entry, and its launcher shows its badge.
  SessionApplicationBus applicationBus(session);
  DetachedStarter starter;
  AppLauncher launcher([](const std::string& app) { return FindDesktopEntry(app, ApplicationFolders()); },
                       applicationBus, starter, sink);
  StoreSnoozer snoozer(store);
  CoreOptions coreOptions{options.app, options.untilEmpty, options.missed, options.settingWord, options.actionId};
  coreOptions.snoozer = &snoozer;
  coreOptions.launcher = &launcher;
  DeliveryCore core(ledger, session, sink, *clock, std::move(coreOptions));
  ZoneWatch zoneWatch(options.zoneFile);
  wakeups.WatchZone(zoneWatch.Descriptor());
  // The zone may have changed while no agent ran: looked at once at the start, then on every change.
  bool replan = true;
  bool zoneChanged = false;

  // Hands what the desktop said to the core; true when a pass is due for it.
  const auto drainDesktop = [&] {
    bool deliver = false;
    for (const auto& event : session.ReadEvents(0)) deliver = core.Handle(event) || deliver;
    if (session.Lost()) core.DesktopLost();
    return deliver;
  };

  // A store deleted or moved away is waited for until a file is at its path again (a change of
  // the folder wakes the agent), told once.
  bool storeGone = false;
  const auto waitable = [&](const Platform::PlatformError& error) {
    if (error.Code() == Lnp::Storage::StoreNotFoundCode) {
      if (options.once) return false;
      if (!storeGone) sink.Log(Level::Warning, std::string(error.what()) + "; waiting for a store at its path");
      storeGone = true;
      return true;
    }
    return error.Code() == Lnp::Storage::StoreBusyCode;
  };

  bool deliver = true;
  std::optional<Platform::Instant> busyRetry;
  for (;;) {
    std::optional<Platform::Instant> armed;
    try {
      if (replan) {
        try {
          const std::size_t moved = ReplanForZone(*store, clock->Now());
          replan = false;
          if ((zoneChanged || moved > 0) && options.afterZoneChange) {
            try {
              options.afterZoneChange();
            } catch (const Platform::Error& error) {
              sink.Log(Level::Warning, std::string("series not planned again: ") + error.what());
            }
          }
          zoneChanged = false;
          if (moved > 0) {
            sink.Log(Level::Info, "the time zone changed: " + std::to_string(moved) +
                                      (moved == 1 ? " toast" : " toasts") + " of local records planned again");
          }
        } catch (const Platform::PlatformError& error) {
          // A busy store is tried again below; any other failure leaves the toasts as they were.
          if (error.Code() == Lnp::Storage::StoreBusyCode) throw;
          replan = false;
          sink.Log(Level::Warning, std::string("local records not planned again: ") + error.what());
        }
      }
      if (deliver) {
        deliver = false;
        busyRetry.reset();
        // What the desktop said since (a service that came or went) decides how toasts are shown now.
        drainDesktop();
        if (options.beforePass) {
          try {
            options.beforePass();
          } catch (const std::exception& error) {
            sink.Log(Level::Warning, error.what());
          }
        }
        const bool empty = core.Deliver();
        storeGone = false;
        if (options.once || (options.untilEmpty && empty)) {
          drainDesktop();
          return 0;
        }
      }
      std::optional<Platform::Instant> due = core.NextDue();
      // A toast still waiting that the last pass should have delivered cannot be: no spinning on it.
      if (due && *due <= core.LastPass()) due = core.LastPass() + 1s;
      armed = due;
    } catch (const Platform::PlatformError& error) {
      // Another process holding the store for long is no reason to stop watching it.
      if (!waitable(error)) throw;
      if (error.Code() == Lnp::Storage::StoreBusyCode) {
        sink.Log(Level::Warning, std::string(error.what()) + "; trying again");
        busyRetry = clock->Now() + BUSY_RETRY;
      }
    }
    for (const auto& other : {session.RetryAt(), busyRetry}) {
      if (other && (!armed || *other < *armed)) armed = other;
    }
    wakeups.Arm(armed);
    // Events the bus connection read already (during a call) make no descriptor ready: no wait then.
    int bound = session.EventsPending() ? 0 : session.NeedsPolling() ? DESKTOP_POLL_MS : -1;
    // A command's time limit (or its grace) runs on the steady clock: a bound on the wait.
    if (const auto limit = runner.NextDeadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - ActivationRunner::Clock::now()).count();
      const int until = static_cast<int>(std::clamp<decltype(left)>(left, 0, 3'600'000));
      bound = bound < 0 ? until : std::min(bound, until);
    }
    const Wakeups::Woken woken = wakeups.Wait(session.Descriptor(), session.WatchEvents(), bound);
    if (woken.child) runner.Reap();
    runner.Expire(ActivationRunner::Clock::now());
    const Platform::Instant now = clock->Now();
    if (woken.stop) {
      try {
        drainDesktop();
      } catch (const Platform::Error&) {
        // Ending all the same: what the desktop said is said again to the next agent or lost.
      }
      return 0;
    }
    // A clock set or a resume, or a timer that came far later than asked (a suspend): what fell
    // due meanwhile is late.
    if (woken.clockSet || (woken.timer && armed && now > *armed + std::chrono::seconds(LateAfterSeconds))) {
      core.Resumed();
    }
    // A resume looks again too: the zone may have changed while the watch could not tell.
    if (woken.zone && zoneWatch.Changed()) zoneChanged = replan = deliver = true;
    if (woken.clockSet) replan = deliver = true;
    deliver = deliver || woken.timer || woken.clockSet || woken.store;
    if (session.RetryAt() && now >= *session.RetryAt() && session.Connect(now)) deliver = true;
    if (woken.desktop || woken.timeout) {
      try {
        deliver = drainDesktop() || deliver;
      } catch (const Platform::PlatformError& error) {
        if (!waitable(error)) throw;
        if (error.Code() == Lnp::Storage::StoreBusyCode) {
          sink.Log(Level::Warning, std::string(error.what()) + "; trying again");
        }
      }
    }
  }
}

}  // namespace Lnp::Agent
