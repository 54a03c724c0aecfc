#include "status.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/toast/toast_platform.h"

namespace Lnp {

namespace Notifications = Windows::UI::Notifications;

namespace {

constexpr const char* USAGE = "usage: lnp status [--set-permission enabled|disabled]\n";

// The failure code a host would see for an error of this kind, as the component's boundary reports it.
std::int32_t CodeOf(const Platform::Error& error) {
  if (const auto* platform = dynamic_cast<const Platform::PlatformError*>(&error)) return platform->Code();
  switch (error.Kind()) {
    case Platform::ErrorKind::Argument: return static_cast<std::int32_t>(0x80070057u);
    case Platform::ErrorKind::Format: return static_cast<std::int32_t>(0x80131537u);
    case Platform::ErrorKind::Overflow: return static_cast<std::int32_t>(0x80131516u);
    case Platform::ErrorKind::OutOfRange: return static_cast<std::int32_t>(0x8000000Bu);
    case Platform::ErrorKind::AbsentValue: return static_cast<std::int32_t>(0x80004003u);
    case Platform::ErrorKind::Platform: break;
  }
  return Notifications::StoreFailureCode;
}

// The symbolic name of the codes lnp's own commands can meet; empty for others.
const char* CodeName(std::int32_t code) {
  switch (static_cast<std::uint32_t>(code)) {
    case 0x80070057u: return "E_INVALIDARG";
    case 0x80131537u: return "COR_E_FORMAT";
    case 0x80131516u: return "COR_E_OVERFLOW";
    case 0x8000000Bu: return "E_BOUNDS";
    case 0x80004003u: return "E_POINTER";
    case 0x80004005u: return "E_FAIL";
    case 0x80070005u: return "E_ACCESSDENIED";
    case 0x8007000Bu: return "ERROR_BAD_FORMAT";
    case 0x8007051Au: return "ERROR_REVISION_MISMATCH";
    case 0x80070570u: return "ERROR_FILE_CORRUPT";
    case 0x800700AAu: return "ERROR_BUSY";
    case 0x80070070u: return "ERROR_DISK_FULL";
    case 0x8007006Eu: return "ERROR_OPEN_FAILED";
    case 0x800700CBu: return "ERROR_ENVVAR_NOT_FOUND";
    case 0x80070718u: return "ERROR_NOT_ENOUGH_QUOTA";
    default: return "";
  }
}

// The setting --set-permission names; nothing for any other word.
std::optional<Notifications::NotificationSetting> PermissionWord(std::string_view word) {
  if (word == "enabled") return Notifications::NotificationSetting::Enabled;
  if (word == "disabled") return Notifications::NotificationSetting::DisabledForApplication;
  return std::nullopt;
}

int UsageError(const std::string& message) {
  std::cerr << "lnp status: " << message << "\n" << USAGE;
  return 2;
}

}  // namespace

std::shared_ptr<Notifications::SqliteToastStore> OpenToastStore() {
  const char* setting = std::getenv("LNP_TOAST_STORE");
  if (!setting || !*setting || std::string_view(setting) == "default") {
    return std::make_shared<Notifications::SqliteToastStore>(Notifications::SqliteToastStore::DefaultPath());
  }
  return std::make_shared<Notifications::SqliteToastStore>(setting);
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

std::string FailureText(std::string_view doing, const Platform::Error& error) {
  const std::int32_t code = CodeOf(error);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08" PRIX32, static_cast<std::uint32_t>(code));
  std::string text = "lnp: " + std::string(doing) + " failed: " + hex;
  if (const char* name = CodeName(code); *name) text += " (" + std::string(name) + ")";
  return text + ": " + error.what();
}

int Status(const std::vector<std::string>& args) {
  std::optional<Notifications::NotificationSetting> newSetting;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> word;
    if (arg == "--set-permission") {
      if (i + 1 == args.size()) return UsageError("--set-permission needs enabled or disabled");
      word = args[++i];
    } else if (arg.starts_with("--set-permission=")) {
      word = arg.substr(std::string_view("--set-permission=").size());
    } else {
      return UsageError("unknown argument '" + std::string(arg) + "'");
    }
    newSetting = PermissionWord(*word);
    if (!newSetting) return UsageError("--set-permission takes enabled or disabled, not '" + std::string(*word) + "'");
  }

  try {
    const auto store = OpenToastStore();
    const std::string app = Notifications::CurrentApplicationId();
    if (newSetting) store->Setting(app, *newSetting);
    // One instant for both counts, so a toast falling due between them is not counted twice.
    const Platform::Instant now = Notifications::DeliveryClock()->Now();
    const std::size_t scheduled = store->Scheduled(app, now).size();
    const std::size_t shown = store->History(app, now).size();
    const Notifications::ToastLimits limits = store->Limits();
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
    std::cerr << FailureText("status", error) << "\n";
    return 1;
  }
}

}  // namespace Lnp
