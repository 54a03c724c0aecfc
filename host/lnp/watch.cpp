#include "watch.h"

#include <charconv>
#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "activations.h"
#include "agent/agent.h"
#include "agent/agent_lock.h"
#include "agent/journal.h"
#include "cli.h"
#include "platform/error.h"
#include "projection/component.h"
#include "projection/component_location.h"
#include "projection/records.h"
#include "series.h"
#include "status.h"
#include "toaststore/sqlite_toast_store.h"
#include "toaststore/toast_platform.h"

namespace Lnp {

namespace {

// An hour: the longest --interval scripts may still pass.
constexpr int MAX_INTERVAL_MS = 3'600'000;
// A day: the longest an --on-activate command may run.
constexpr int MAX_TIMEOUT_S = 86'400;

struct WatchOptions {
  bool once = false;
  bool untilEmpty = false;
  bool json = false;
  bool allApps = false;
  int intervalMs = 200;
  std::string app;
  std::string missed = "latest";
  std::vector<std::string> onActivate;
  int onActivateTimeout = 30;
};

// The words of a command line, split at white space; no quoting, no shell.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// The failure that ends the agent, in lnp's one form ("lnp: watch failed: ..."), as an error line
// of the journal when standard error is the journal.
void Fatal(const std::exception& error) {
  std::cerr << (Agent::ToJournal() ? "<3>" : "") << FailureMessage("watch", error) << "\n" << std::flush;
}

// The component, loaded on first use: for the options an activation's record prints and the action
// ids of buttons. Null when there is none; an activation that needs it then says so, once.
class LazyComponent {
 public:
  explicit LazyComponent(std::filesystem::path path) : path_(std::move(path)) {}

  // The component, or null; quiet leaves the warning to a later call that is not.
  const Projection::Component* Get(bool quiet = false) {
    if (!component_ && why_.empty()) {
      if (path_.empty()) {
        why_ = "no component library found";
      } else {
        try {
          component_ = std::make_unique<Projection::Component>(path_);
        } catch (const std::exception& error) {
          why_ = error.what();
        }
      }
    }
    if (!component_ && !quiet && !warned_) {
      warned_ = true;
      Agent::Log(Agent::Level::Warning, "activations are printed without their options: " + why_);
    }
    return component_.get();
  }

 private:
  std::filesystem::path path_;
  std::unique_ptr<Projection::Component> component_;
  std::string why_;  // why it could not be loaded; empty until then
  bool warned_ = false;
};

// The action id a button's arguments (an options text) name, read by the component (Options.Parse);
// the arguments themselves when they name none or no component is loaded.
std::string ActionId(const std::string& arguments, const Projection::Component* component) {
  if (component == nullptr) return arguments;
  try {
    const std::string action =
        Projection::LocalNotificationProxy::LocalNotification::Options::Parse(*component, arguments).Action();
    if (!action.empty()) return action;
  } catch (const Platform::Error&) {
  }
  return arguments;
}

int Watch(const std::filesystem::path& component, const WatchOptions& options) {
  std::shared_ptr<Lnp::Storage::SqliteToastStore> store;
  try {
    store = OpenToastStore();
  } catch (const Platform::Error& error) {
    Fatal(error);
    return 1;
  }
  // Two agents on one store would show each toast twice.
  const Agent::AgentLock lock(store->Path());
  if (lock.Outcome() == Agent::AgentLock::State::Taken) {
    const std::string holder = lock.Holder() > 0 ? " (pid " + std::to_string(lock.Holder()) + ")" : "";
    Agent::Log(Agent::Level::Error, "another agent" + holder + " delivers the toasts of " + store->Path().string() +
                                        "; stop it first, or leave the delivery to it (the user unit stops with "
                                        "'systemctl --user stop lnp-watch')");
    return 1;
  }
  if (lock.Outcome() == Agent::AgentLock::State::Unlocked) {
    Agent::Log(Agent::Level::Warning, "cannot make the lock file " + lock.File().string() + " (" + lock.Why() +
                                          "): a second agent on this store would show each toast again");
  }
  auto loaded = std::make_shared<LazyComponent>(component);
  Agent::AgentOptions agent;
  agent.once = options.once;
  agent.untilEmpty = options.untilEmpty;
  agent.json = options.json;
  if (!options.app.empty()) agent.app = options.app;
  agent.missed = options.missed == "all" ? Agent::MissedPolicy::All : Agent::MissedPolicy::Latest;
  agent.onActivate = options.onActivate;
  agent.onActivateTimeout = std::chrono::seconds(options.onActivateTimeout);
  if (const auto found = Projection::FindComponent().found; found.has_parent_path()) {
    agent.componentFolder = found.parent_path();
  }
  agent.formats.tagId = [](const std::string& tag) { return TagId(tag); };
  agent.formats.timeWithOffset = [](Platform::Instant instant) { return TimeWithOffset(instant); };
  agent.formats.activation = [loaded](const Lnp::Storage::ActivationRecord& record) {
    return ActivationJson(record, loaded->Get());
  };
  agent.settingWord = [](Lnp::Storage::NotificationSetting setting) { return SettingWord(setting); };
  agent.actionId = [loaded](const std::string& arguments) { return ActionId(arguments, loaded->Get(true)); };
  // The series of lnp's application (the component schedules for it) get their next window here.
  auto book = std::make_shared<Lnp::Storage::SeriesBook>(*store);
  agent.beforePass = [loaded, book] {
    const std::string app = Lnp::Storage::CurrentApplicationId();
    try {
      if (book->Series(app).empty()) return;
    } catch (const Platform::PlatformError&) {
      // A store opened read-only, made before series were kept, has none.
      return;
    }
    const Projection::Component* component = loaded->Get(true);
    if (component == nullptr) return;
    Agent::ProjectionSeries series(*component);
    Agent::RefillSeries(*book, series, app, Platform::SystemClock().Now());
  };
  // Their windows hold instants of the old zone: planned again from now in the new one.
  agent.afterZoneChange = [loaded, book] {
    const std::string app = Lnp::Storage::CurrentApplicationId();
    const Projection::Component* component = loaded->Get(true);
    if (component == nullptr) return;
    Agent::ProjectionSeries series(*component);
    std::set<std::int32_t> ids;
    for (const auto& row : book->Series(app)) ids.insert(row.id);
    for (const std::int32_t id : ids) Agent::ReplanSeries(*book, series, app, id, Platform::SystemClock().Now());
  };
  try {
    return Agent::RunAgent(store, agent);
  } catch (const Platform::Error& error) {
    Fatal(error);
    return 1;
  }
}

}  // namespace

void AddWatch(CommandLine& lnp) {
  auto options = std::make_shared<WatchOptions>();
  auto onActivate = std::make_shared<std::string>();
  const auto declare = [options, onActivate](CLI::App& watch) {
    watch.add_flag("--once", options->once, "one pass over what is due, then exit");
    watch.add_flag("--until-empty", options->untilEmpty, "exit at the first pass that finds the schedule empty");
    watch
        .add_option("--interval", options->intervalMs,
                    "accepted for scripts, no effect: the agent wakes when something is due (1 to 3600000)")
        ->check(CLI::Validator(
            [](const std::string& text) {
              int value = 0;
              const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
              const bool fits =
                  error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= MAX_INTERVAL_MS;
              return fits ? std::string() : "takes milliseconds from 1 to 3600000, not '" + text + "'";
            },
            ""))
        ->type_name("MS");
    watch.add_flag("--json", options->json, "one JSON object per event");
    watch.add_option("--app", options->app, "serve only this application (default: every application in the store)")
        ->check(CLI::Validator(
            [](const std::string& text) {
              return text.empty() ? std::string("needs an application id") : std::string();
            },
            ""))
        ->type_name("ID");
    watch.add_flag("--all-apps", options->allApps, "accepted for scripts: every application is served by default");
    watch
        .add_option("--missed", options->missed,
                    "overdue occurrences of one notification: 'latest' shows the latest, marked with how many were "
                    "missed (default); 'all' shows each, marked late")
        ->check(CLI::IsMember({"latest", "all"}))
        ->type_name("WHICH");
    watch
        .add_option("--on-activate", *onActivate,
                    "run CMD (split into words, no shell) with each activation as JSON on its standard input")
        ->check(CLI::Validator(
            [](const std::string& text) {
              return Words(text).empty() ? std::string("needs a command") : std::string();
            },
            ""))
        ->type_name("CMD");
    watch
        .add_option("--on-activate-timeout", options->onActivateTimeout,
                    "end a --on-activate command still running after SECONDS (1 to 86400, default 30)")
        ->check(CLI::Validator(
            [](const std::string& text) {
              int value = 0;
              const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
              const bool fits =
                  error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= MAX_TIMEOUT_S;
              return fits ? std::string() : "takes seconds from 1 to 86400, not '" + text + "'";
            },
            ""))
        ->type_name("SECONDS");
  };
  lnp.Add("watch",
          "watch [--once] [--until-empty] [--json] [--app ID] [--missed latest|all] [--on-activate CMD] "
          "[--on-activate-timeout SECONDS] [--interval MS] [--all-apps]",
          "show the toasts as they fall due", declare, [&lnp, options, onActivate] {
            options->onActivate = Words(*onActivate);
            std::filesystem::path component;
            try {
              component = ComponentLibrary(lnp.Global());
            } catch (const std::exception&) {
              // Activations are then printed without their records; the agent says so when one comes.
            }
            return Watch(component, *options);
          });
}

}  // namespace Lnp
