#pragma once

// The delivery agent as a process: the delivery core (delivery_core.h) over the store's ledger,
// the desktop session, the output and the activation runner, in one loop that sleeps until
// something is due (wakeups.h).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/delivery_core.h"
#include "agent/event_sinks.h"
#include "platform/clock/tz_file.h"

namespace Lnp::Agent {

struct AgentOptions {
  bool once = false;               // one pass, then end
  bool untilEmpty = false;         // end at the first pass that finds every served schedule empty
  bool json = false;               // one JSON object per event
  std::optional<std::string> app;  // nothing: every application in the store
  MissedPolicy missed = MissedPolicy::Latest;
  std::vector<std::string> onActivate;         // the command's words; empty: none
  std::chrono::seconds onActivateTimeout{30};  // a command running longer is ended
  std::filesystem::path componentFolder;       // where the desktop module is looked for first
  Formats formats;
  std::function<std::string(NotificationSetting)> settingWord;
  ActionIdReader actionId;  // as CoreOptions::actionId
  AppLookReader appLook;    // how the desktop presents each application (none: DefaultAppLook)
  // The zone file watched for a change of time zone (zone_watch.h).
  std::filesystem::path zoneFile = Platform::TzFile::DefaultZoneFile;
  // Runs before every delivery pass (the refill of reminders without end, series_refill.h); what
  // it throws is logged as a warning and the pass goes on.
  std::function<void()> beforePass;
  // Runs after the zone file changed or local records moved (the series' windows planned again in
  // the new zone, series_refill.h); what it throws is logged as a warning.
  std::function<void()> afterZoneChange;
};

// Runs the agent on the store until a stop signal (0), after one pass with once, or at the first
// empty pass with untilEmpty. A store busy for long is waited out; any other failure of the store
// (or of the process's descriptors) is thrown as Platform::Error.
int RunAgent(std::shared_ptr<Lnp::Storage::SqliteToastStore> store, const AgentOptions& options);

}  // namespace Lnp::Agent
