#include "status.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "table.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/toast_platform.h"

namespace Lnp {

namespace Notifications = Windows::UI::Notifications;

namespace {

// The setting --set-permission names; nothing for any other word.
std::optional<Notifications::NotificationSetting> PermissionWord(std::string_view word) {
  // "disabled" records DisabledForApplication; the other disabled settings cannot be set from
  // here.
  if (word == "enabled") return Notifications::NotificationSetting::Enabled;
  if (word == "disabled") return Notifications::NotificationSetting::DisabledForApplication;
  return std::nullopt;
}

// Prints what the check of the whole store found, as a table or JSON, and the failure on
// standard error; returns ExitFailure.
int ReportDamage(const std::string& path, const std::vector<std::string>& findings, bool table) {
  // The same findings appear in the table or JSON on standard output and as a count in the message
  // on standard error, e.g. "1 finding" or "3 findings".
  if (table) {
    std::vector<std::vector<std::string>> rows = {{"store", path}, {"integrity", "damaged"}};
    for (const std::string& finding : findings) rows.push_back({"finding", finding});
    PrintTable({"WHAT", "VALUE"}, rows);
  } else {
    const nlohmann::ordered_json report = {{"store", path}, {"integrity", "damaged"}, {"findings", findings}};
    // The replace handler puts a replacement character where the path or a finding is not valid
    // UTF-8, instead of the dump throwing.
    std::cout << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
  }
  const Platform::PlatformError error(Lnp::Storage::StoreCorruptCode,
                                      "the toast store " + path + " is damaged: " + std::to_string(findings.size()) +
                                          (findings.size() == 1 ? " finding" : " findings") +
                                          "; move it aside (a new store is made at the next write) or restore it "
                                          "from a backup; the sqlite3 shell's .recover may save its toasts");
  std::cerr << FailureMessage("status", error) << "\n";
  return ExitFailure;
}

int Status(const std::optional<Notifications::NotificationSetting>& newSetting, bool check, bool table) {
  try {
    // Only --set-permission writes, so any other run opens existing stores only and never creates
    // one.
    if (!newSetting) ReadOnlyRun();
    // A first run reads the default store as empty, making nothing.
    std::shared_ptr<Lnp::Storage::ToastStore> store;
    std::filesystem::path path;
    // A missing default store is reported as empty with the default path; a write
    // (--set-permission) always opens the file, so that the setting is stored.
    if (!newSetting && DefaultStoreMissing()) {
      store = std::make_shared<Lnp::Storage::InMemoryToastStore>();
      path = Lnp::Storage::SqliteToastStore::DefaultPath();
    } else {
      const auto file = OpenToastStore();
      path = file->Path();
      store = file;
      // Checked before anything is read or written, which a damaged page could fail.
      if (check) {
        // The check runs before any other read or write, so damage is reported before an ordinary
        // read could fail on it.
        const std::vector<std::string> findings = file->CheckIntegrity();
        if (!findings.empty()) return ReportDamage(path.string(), findings, table);
      }
    }
    const std::string app = Lnp::Storage::CurrentApplicationId();
    // Written before anything is read, so the report shows the new setting.
    if (newSetting) store->Setting(app, *newSetting);
    // One instant for both counts, so a toast falling due between them is not counted twice.
    const Platform::Instant now = Lnp::Storage::DeliveryClock()->Now();
    const std::size_t scheduled = store->Scheduled(app, now).size();
    const std::size_t shown = store->History(app, now).size();
    const Lnp::Storage::ToastLimits limits = store->Limits();
    nlohmann::ordered_json status = {
        {"store", path.string()},
        {"applicationId", app},
        {"setting", SettingWord(store->Setting(app))},
        {"scheduled", scheduled},
        {"shown", shown},
        {"limits",
         {{"maxScheduled", limits.maxScheduled},
          {"maxHistory", limits.maxHistory},
          {"maxContentBytes", limits.maxContentBytes}}},
    };
    // "integrity" appears only when --check ran.
    if (check) status["integrity"] = "ok";
    if (table) {
      const auto number = [](std::size_t value) { return std::to_string(value); };
      std::vector<std::vector<std::string>> rows = {{"store", path.string()},
                                                    {"application", app},
                                                    {"setting", SettingWord(store->Setting(app))},
                                                    {"scheduled", number(scheduled)},
                                                    {"shown", number(shown)},
                                                    {"max scheduled", number(limits.maxScheduled)},
                                                    {"max history", number(limits.maxHistory)},
                                                    {"max content bytes", number(limits.maxContentBytes)}};
      if (check) rows.push_back({"integrity", "ok"});
      PrintTable({"WHAT", "VALUE"}, rows);
      return ExitSuccess;
    }
    std::cout << status.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
    return ExitSuccess;
  } catch (const Platform::Error& error) {
    std::cerr << FailureMessage("status", error) << "\n";
    return ExitFailure;
  }
}

}  // namespace

std::shared_ptr<Lnp::Storage::SqliteToastStore> OpenToastStore() {
  const char* setting = std::getenv("LNP_TOAST_STORE");
  const char* modeSetting = std::getenv("LNP_TOAST_STORE_MODE");
  // Only the exact word "existing" selects ExistingOnly; any other value, or none, creates the
  // store if missing.
  const auto mode = modeSetting && std::string_view(modeSetting) == "existing"
                        ? Lnp::Storage::SqliteToastStore::OpenMode::ExistingOnly
                        : Lnp::Storage::SqliteToastStore::OpenMode::CreateIfMissing;
  // Unset, empty or "default" all mean the default path; any other value is used as the path
  // itself.
  if (!setting || !*setting || std::string_view(setting) == "default") {
    return std::make_shared<Lnp::Storage::SqliteToastStore>(Lnp::Storage::SqliteToastStore::DefaultPath(), mode);
  }
  return std::make_shared<Lnp::Storage::SqliteToastStore>(setting, mode);
}

// Overwrites any earlier value and lasts for the rest of the process, so every later
// OpenToastStore call is existing-only.
void ReadOnlyRun() { ::setenv("LNP_TOAST_STORE_MODE", "existing", 1); }

bool DefaultStoreMissing() {
  const char* setting = std::getenv("LNP_TOAST_STORE");
  // A store named by LNP_TOAST_STORE is never reported missing, even when its file does not exist.
  if (setting && *setting && std::string_view(setting) != "default") return false;
  std::error_code error;
  // An error from the existence check counts as not missing, so the store is opened and the error
  // that opening meets is the one reported.
  return !std::filesystem::exists(Lnp::Storage::SqliteToastStore::DefaultPath(), error) && !error;
}

std::string SettingWord(Notifications::NotificationSetting setting) {
  switch (setting) {
    case Notifications::NotificationSetting::Enabled: return "enabled";
    case Notifications::NotificationSetting::DisabledForApplication: return "disabledForApplication";
    case Notifications::NotificationSetting::DisabledForUser: return "disabledForUser";
    case Notifications::NotificationSetting::DisabledByGroupPolicy: return "disabledByGroupPolicy";
    case Notifications::NotificationSetting::DisabledByManifest: return "disabledByManifest";
  }
  // Reached for any value outside the five cases.
  return "unknown";
}

void AddStatus(CommandLine& lnp) {
  // Shared with both lambdas; it stays empty unless --set-permission is given, which selects the
  // read-only run in Status.
  auto setting = std::make_shared<std::optional<Notifications::NotificationSetting>>();
  auto check = std::make_shared<bool>(false);
  const auto declare = [&lnp, setting, check](CLI::App& status) {
    lnp.OutputFlags(status);
    status.add_flag("--check", *check,
                    "first check the whole store for damage (SQLite's integrity check, which reads every page); "
                    "exit 1 listing what it found when the store is damaged");
    status
        .add_option_function<std::string>(
            "--set-permission", [setting](const std::string& word) { *setting = PermissionWord(word); },
            "record the application's setting: enabled or disabled")
        ->check(CLI::Validator(
            [](const std::string& word) {
              // The same words PermissionWord accepts, so the validator and the option agree on
              // what is accepted.
              return PermissionWord(word) ? std::string() : "takes enabled or disabled, not '" + word + "'";
            },
            "enabled|disabled"));
  };
  lnp.Add("status", "status [--check] [--set-permission enabled|disabled]",
          "the store's state; check it for damage; switch toasts off and on", declare,
          [&lnp, setting, check] { return Status(*setting, *check, TableWanted(lnp.Global())); });
}

}  // namespace Lnp
