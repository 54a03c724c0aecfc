#include "status.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "platform/toast/toast_platform.h"

namespace Lnp {

namespace Notifications = Windows::UI::Notifications;

namespace {

constexpr const char* USAGE = "usage: lnp status [--set-permission enabled|disabled]\n";

// The setting --set-permission names; nothing for any other word.
std::optional<Notifications::NotificationSetting> PermissionWord(std::string_view word) {
  if (word == "enabled") return Notifications::NotificationSetting::Enabled;
  if (word == "disabled") return Notifications::NotificationSetting::DisabledForApplication;
  return std::nullopt;
}

// Writes "lnp status: <message>" and the usage line to standard error and returns ExitUsage.
int BadArguments(const std::string& message) {
  std::cerr << "lnp status: " << message << "\n" << USAGE;
  return ExitUsage;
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

int Status(const std::vector<std::string>& args) {
  std::optional<Notifications::NotificationSetting> newSetting;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> word;
    if (arg == "--set-permission") {
      if (i + 1 == args.size()) return BadArguments("--set-permission needs enabled or disabled");
      word = args[++i];
    } else if (arg.starts_with("--set-permission=")) {
      word = arg.substr(std::string_view("--set-permission=").size());
    } else {
      return BadArguments("unknown argument '" + std::string(arg) + "'");
    }
    newSetting = PermissionWord(*word);
    if (!newSetting) {
      return BadArguments("--set-permission takes enabled or disabled, not '" + std::string(*word) + "'");
    }
  }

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
        {"limits", {{"maxScheduled", limits.maxScheduled}, {"maxHistory", limits.maxHistory}}},
    };
    std::cout << status.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
    return 0;
  } catch (const Platform::Error& error) {
    std::cerr << FailureMessage("status", error) << "\n";
    return 1;
  }
}

}  // namespace Lnp
