#pragma once

// The seams of the delivery agent: what its core (delivery_core.h) speaks to. The core does no I/O
// of its own; the store, the desktop, the output and the clock come in through these.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/journal.h"
#include "agent/toast_view.h"
#include "desktop/notifier.h"
#include "platform/clock/clock.h"
#include "toaststore/activation_queue.h"
#include "toaststore/delivery_ledger.h"
#include "toaststore/sqlite_toast_store.h"

namespace Lnp::Agent {

using Lnp::Storage::ActivationRecord;
using Lnp::Storage::NotificationSetting;
using Lnp::Storage::PendingToast;
using Lnp::Storage::ToastRecord;
using Lnp::Storage::UpdatedToast;

// The store's delivery bookkeeping (see SqliteToastStore for each call's behaviour). Every call may
// throw PlatformError as the store does; the core lets it pass to the loop.
class Ledger {
 public:
  virtual ~Ledger() = default;
  // Every application with anything in the store, sorted.
  virtual std::vector<std::string> Applications() = 0;
  virtual NotificationSetting Setting(std::string_view app) = 0;
  // Whether the application has no toast waiting at now (after delivery).
  virtual bool ScheduleEmpty(std::string_view app, Platform::Instant now) = 0;
  // The earliest delivery time of a waiting toast of the application, or of any application when
  // app is nothing; nothing when none waits.
  virtual std::optional<Platform::Instant> NextDue(std::optional<std::string_view> app) = 0;
  virtual std::vector<PendingToast> PendingShown(std::string_view app, Platform::Instant now) = 0;
  virtual void Sending(std::string_view app, std::uint64_t key) = 0;
  virtual void Acknowledge(std::string_view app, std::uint64_t key, std::uint32_t desktopId) = 0;
  virtual std::vector<UpdatedToast> PendingUpdated(std::string_view app) = 0;
  virtual void AcknowledgeUpdate(std::string_view app, std::uint64_t key, std::int64_t update,
                                 std::uint32_t desktopId) = 0;
  virtual std::vector<std::uint32_t> TakeClosing(std::string_view app) = 0;
  virtual void ForgetDesktopId(std::string_view app, std::optional<std::uint32_t> desktopId) = 0;
  virtual std::optional<ToastRecord> ShownWithDesktopId(std::string_view app, std::uint32_t desktopId) = 0;
  // Keeps the activation and returns its key; *dropped counts the application's oldest untaken
  // activations dropped to make room (see ActivationQueue::AddActivation).
  virtual std::uint64_t AddActivation(std::string_view app, ActivationRecord record, std::size_t* dropped) = 0;
  // The application's most recently shown toast still in its history (after delivery at now);
  // nothing when the history is empty.
  virtual std::optional<ToastRecord> LatestShown(std::string_view app, Platform::Instant now) = 0;
};

// How the desktop presents an application: the name and icon its notifications go out under (an
// icon theme name or an absolute path; empty for none), and whether a click on one of them can
// bring the application up.
struct AppLook {
  std::string name;
  std::string icon;
  bool activatable = false;
};

// The look of an application by its id; it never throws (a look it cannot tell is DefaultAppLook).
using AppLookReader = std::function<AppLook(const std::string& app)>;

// The look without anything known of the application: its id as the name, no icon, no activation.
inline AppLook DefaultAppLook(const std::string& app) { return AppLook{app, {}, false}; }

// Where the desktop stands: no session bus (or no desktop module) at all, so toasts are printed
// only; a bus without a notification service, so toasts wait for one; a service that answers.
enum class DesktopState { Absent, Away, Ready };

// The desktop's notification service.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual DesktopState State() const = 0;
  // What the service offers; none while it is not Ready.
  virtual ::Desktop::Capabilities Capabilities() const = 0;
  // Shows the notification under the application's name, with what the view holds beyond the
  // texts (sound, images, progress value) as the service takes it, and returns the desktop's id: 0
  // when the service refused this one notification (said on the log), nothing when the service or
  // the bus failed (the presenter is then Away or Absent and says so).
  virtual std::optional<std::uint32_t> Show(const std::string& app, const std::string& tag,
                                            const ::Desktop::DesktopToast& toast, const ToastView& view) = 0;
  // Closes the notification; a failure is logged and otherwise ignored.
  virtual void Close(std::uint32_t id) = 0;
};

// A toast as the agent reports it.
struct ShownEvent {
  std::string app;
  std::string tag;
  const ToastView* view = nullptr;
  Platform::Instant due;
  bool late = false;
  // Set when the toast stands for several overdue occurrences of its notification.
  std::optional<Missed> missed;
};

// The agent's output: one report per event, and its log.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Shown(const ShownEvent& event) = 0;
  virtual void Progress(const std::string& app, const std::string& tag, const std::string& progress,
                        Platform::Instant when) = 0;
  virtual void Activated(const ActivationRecord& record) = 0;
  virtual void Log(Level level, const std::string& message) = 0;
};

// An activation as the application is handed it over the session bus (org.freedesktop.Application).
struct ApplicationActivation {
  std::string app;         // the bus name, which is the desktop file id
  std::string actionName;  // a valid action name (ValidActionName)
  ActivationRecord record;
  std::string activationToken;  // the desktop's token for focusing the app; empty when none came
};

// What the session bus does for applications. Both throw Platform::Error when the bus refuses or
// cannot be reached; the caller logs it.
class ApplicationBus {
 public:
  virtual ~ApplicationBus() = default;
  // Calls ActivateAction on the application's bus name without waiting for it to answer; the bus
  // starts the application when it is not running. Throws when no one owns the name and the bus
  // cannot start anyone for it.
  virtual void Activate(const ApplicationActivation& activation) = 0;
  // Announces the application's launcher badge (com.canonical.Unity.LauncherEntry); 0 hides it.
  virtual void LauncherCount(const std::string& app, std::int64_t count) = 0;
};

// Starts programs apart from the agent.
class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  // Starts argv (argv[0] looked up in PATH, no shell) with the variables set on top of the agent's
  // environment, in a session and process group of its own, and does not wait for it; throws
  // PlatformError when it cannot be started.
  virtual void Start(const std::vector<std::string>& argv,
                     const std::vector<std::pair<std::string, std::string>>& variables) = 0;
};

// Brings applications up on a click and shows their badges; see AppLauncher.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens the application for the activation just recorded; token: the desktop's activation token,
  // empty when none came. Failures are logged, never thrown.
  virtual void Open(const ActivationRecord& record, const std::string& token) = 0;
  // The application's badge changed to count (0: none shown); failures are logged, never thrown.
  virtual void Badge(const std::string& app, std::int64_t count) = 0;
};

}  // namespace Lnp::Agent
