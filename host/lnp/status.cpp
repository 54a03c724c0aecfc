#include "status.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "toaststore/toast_platform.h"

namespace Lnp {

namespace Notifications = Windows::UI::Notifications;

namespace {

// The setting --set-permission names; nothing for any other word.
std::optional<Notifications::NotificationSetting> PermissionWord(std::string_view word) {
  if (word == "enabled") return Notifications::NotificationSetting::Enabled;
  if (word == "disabled") return Notifications::NotificationSetting::DisabledForApplication;
  return std::nullopt;
}

int Status(const std::optional<Notifications::NotificationSetting>& newSetting) {
  try {
    const auto store = OpenToastStore();
    const std::string app = Lnp::Storage::CurrentApplicationId();
    if (newSetting) store->Setting(app, *newSetting);
    // One instant for both counts, so a toast falling due between them is not counted twice.
    const Platform::Instant now = Lnp::Storage::DeliveryClock()->Now();
    const std::size_t scheduled = store->Scheduled(app, now).size();
    const std::size_t shown = store->History(app, now).size();
    const Lnp::Storage::ToastLimits limits = store->Limits();
    const nlohmann::ordered_json status = {
        {"store", store->Path().string()},
        {"applicationId", app},
        {"setting", SettingWord(store->Setting(app))},
        {"scheduled", scheduled},
        {"shown", shown},
        {"limits",
         {{"maxScheduled", limits.maxScheduled},
          {"maxHistory", limits.maxHistory},
          {"maxContentBytes", limits.maxContentBytes}}},
    };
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
  if (!setting || !*setting || std::string_view(setting) == "default") {
    return std::make_shared<Lnp::Storage::SqliteToastStore>(Lnp::Storage::SqliteToastStore::DefaultPath());
  }
  return std::make_shared<Lnp::Storage::SqliteToastStore>(setting);
}

std::string SettingWord(Notifications::NotificationSetting setting) {
  switch (setting) {
    case Notifications::NotificationSetting::Enabled: return "enabled";
    case Notifications::NotificationSetting::DisabledForApplication: return "disabledForApplication";
    case Notifications::NotificationSetting::DisabledForUser: return "disabledForUser";
    case Notifications::NotificationSetting::DisabledByGroupPolicy: return "disabledByGroupPolicy";
    case Notifications::NotificationSetting::DisabledByManifest: return "disabledByManifest";
  }
  return "unknown";
}

void AddStatus(CommandLine& lnp) {
  auto setting = std::make_shared<std::optional<Notifications::NotificationSetting>>();
  const auto declare = [setting](CLI::App& status) {
    status
        .add_option_function<std::string>(
            "--set-permission", [setting](const std::string& word) { *setting = PermissionWord(word); },
            "record the application's setting: enabled or disabled")
        ->check(CLI::Validator(
            [](const std::string& word) {
              return PermissionWord(word) ? std::string() : "takes enabled or disabled, not '" + word + "'";
            },
            "enabled|disabled"));
  };
  lnp.Add("status", "status [--set-permission enabled|disabled]", "the store's state as JSON; switch toasts off and on",
          declare, [setting] { return Status(*setting); });
}

}  // namespace Lnp
