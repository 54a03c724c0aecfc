#pragma once

// The delivery protocol of the agent, with no I/O of its own: what falls due in the ledger is
// reported to the event sink and shown by the presenter, then acknowledged; progress replaces a
// shown notification; what left the store is closed; clicks become activations. The loop around
// it (agent.h) decides when to call it.
//
// Each toast is reported once per agent. It counts as shown (acknowledged) only once the desktop
// has it, or at once when there is no desktop at all (printing only); while a bus has no
// notification service answering, it is reported and kept waiting, and sent, marked late where it
// is, as soon as a service is Ready. Several overdue occurrences of one notification (same tag and
// group) found late are one toast: the latest, marked with how many were missed; the earlier ones
// count as shown. With MissedPolicy::All each is shown, marked late.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/ports.h"
#include "agent/snooze.h"
#include "agent/toast_view.h"

namespace Lnp::Agent {

// How long before the agent started (or the machine resumed) a toast must have fallen due to be
// late; also how long after its time a toast must be shown (the agent stopped, held up) to be late.
inline constexpr int LateAfterSeconds = 5;

enum class MissedPolicy { Latest, All };

struct CoreOptions {
  // The one application served; nothing serves every application in the ledger.
  std::optional<std::string> app;
  // Whether Deliver reports an empty schedule (a read per application; only --until-empty asks).
  bool reportEmpty = false;
  MissedPolicy missed = MissedPolicy::Latest;
  // The setting as the log names it ("toasts are <word> for <app>").
  std::function<std::string(NotificationSetting)> settingWord;
  // How a button's arguments become its action id (none: as they are).
  ActionIdReader actionId;
  // Where a click on a snooze button puts the toast back (snooze.h); none: no button snoozes.
  Snoozer* snoozer = nullptr;
  // Opens applications on a click and shows their badges; none: neither is done.
  Launcher* launcher = nullptr;
};

class DeliveryCore {
 public:
  DeliveryCore(Ledger& ledger, Presenter& presenter, EventSink& sink, const Platform::Clock& clock,
               CoreOptions options);

  // One pass: reports and shows what fell due, the progress that changed, and closes what left the
  // store. Returns whether every served schedule was empty before the toasts due were taken (true
  // unless reportEmpty). Ledger failures pass on; what was acknowledged before stays so.
  bool Deliver();
  // When the next served toast falls due; nothing when none waits. A time not after the last
  // Deliver's means the ledger cannot deliver it (the loop must not spin on it).
  std::optional<Platform::Instant> NextDue();
  // The instant of the last Deliver.
  Platform::Instant LastPass() const { return lastPass_; }
  // Handles what the desktop said; true when a delivery pass is due (a service appeared).
  bool Handle(const ::Desktop::DesktopEvent& event);
  // The presenter lost its connection: the notifications it showed mean nothing now.
  void DesktopLost();
  // The clock was set or the machine resumed: toasts due before now are late from here on.
  void Resumed();
  // How many toasts were reported and wait for a notification service.
  std::size_t Waiting() const { return waiting_.size(); }

 private:
  struct ShownNotification {
    std::string app;
    std::string tag;
    ToastView view;
  };
  using ToastKey = std::pair<std::string, std::uint64_t>;

  std::vector<std::string> Applications();
  bool DeliverApplication(const std::string& app, Platform::Instant now);
  void DeliverToast(const std::string& app, const PendingToast& pending, Platform::Instant now,
                    const std::optional<Missed>& missed);
  // Whether a toast due then and shown at now is late: it fell due before the agent started or the
  // machine resumed, or more than LateAfterSeconds before now.
  bool Late(Platform::Instant due, Platform::Instant now) const;
  void Remember(std::uint32_t id, ShownNotification notification);
  std::optional<ShownNotification> Find(std::uint32_t id);
  void Activated(const ::Desktop::DesktopEvent& event);
  // Schedules the toast shown as desktop notification id once more when the button snoozes; a
  // failure is logged. True when it was put back.
  bool Snooze(const ActivationRecord& record, std::uint32_t id);
  // Tells the launcher the application's badge (that of its latest shown toast) when it changed.
  void PublishBadge(const std::string& app, Platform::Instant now);

  Ledger& ledger_;
  Presenter& presenter_;
  EventSink& sink_;
  const Platform::Clock& clock_;
  CoreOptions options_;
  Platform::Instant lateBefore_;
  Platform::Instant lastPass_;
  // Reported toasts waiting for a notification service, with what they stand for.
  std::map<ToastKey, std::optional<Missed>> waiting_;
  std::size_t waitingReported_ = 0;
  std::map<std::uint32_t, ShownNotification> shown_;
  // The desktop's activation tokens by notification id, until that notification's action comes.
  std::map<std::uint32_t, std::string> tokens_;
  // The badges told to the launcher; an application not here has none shown.
  std::map<std::string, std::int64_t> badges_;
};

}  // namespace Lnp::Agent
