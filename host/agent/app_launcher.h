#pragma once

// Brings an application up when its toast is clicked, even when it is not running, by its desktop
// entry: one that says DBusActivatable=true is handed the activation over the session bus
// (org.freedesktop.Application.ActivateAction, the bus starting it); otherwise its Exec is started
// apart from the agent, with the desktop's activation token. Either way the activation stays in
// the application's queue, where it reads it (once) when it runs. An application without an entry
// is left alone. Also shows each application's badge on its launcher.

#include <functional>
#include <optional>
#include <string>

#include "agent/desktop_entry.h"
#include "agent/ports.h"

namespace Lnp::Agent {

class DesktopSession;

class AppLauncher final : public Launcher {
 public:
  // The application's entry, nothing when it has none.
  using EntryFinder = std::function<std::optional<DesktopEntry>(const std::string& app)>;

  AppLauncher(EntryFinder entries, ApplicationBus& bus, ProcessStarter& starter, EventSink& log)
      : entries_(std::move(entries)), bus_(bus), starter_(starter), log_(log) {}

  // Over the bus when the entry says so; when that fails (logged), or the entry is not bus
  // activatable, through Exec; an entry with neither, or an Exec that cannot be read or started,
  // is logged as a warning.
  void Open(const ActivationRecord& record, const std::string& token) override;
  // Told to the bus; a failure is logged as a notice.
  void Badge(const std::string& app, std::int64_t count) override;

  // The action name an activation is handed over with: "default" for the toast itself, else its
  // action id when that is a valid action name, else "default" (the parameter names the action
  // either way).
  static std::string ActionName(const ActivationRecord& record);

 private:
  EntryFinder entries_;
  ApplicationBus& bus_;
  ProcessStarter& starter_;
  EventSink& log_;
};

// The ApplicationBus of the agent's desktop session: its connection, when there is one.
class SessionApplicationBus final : public ApplicationBus {
 public:
  explicit SessionApplicationBus(DesktopSession& session) : session_(session) {}
  // Throw PlatformError when the session has no connection.
  void Activate(const ApplicationActivation& activation) override;
  void LauncherCount(const std::string& app, std::int64_t count) override;

 private:
  DesktopSession& session_;
};

// Starts programs in a session of their own through an intermediate child that the agent reaps at
// once, so that they are reparented and never waited for; XDG_ACTIVATION_TOKEN and
// DESKTOP_STARTUP_ID are taken from the variables given, never inherited.
class DetachedStarter final : public ProcessStarter {
 public:
  void Start(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& variables) override;
};

}  // namespace Lnp::Agent
