#include "preview.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "cli.h"
#include "json_records.h"
#include "options/options.h"
#include "platform/clock/clock.h"
#include "platform/toast/in_memory_toast_store.h"
#include "platform/toast/toast_notification_manager.h"
#include "platform/toast/toast_platform.h"
#include "store/notification.h"
#include "surface/local_notification_proxy.h"

namespace Lnp {

namespace {

namespace Component = ::LocalNotificationProxy;
namespace Records = ::LocalNotificationProxy::LocalNotification;
namespace Toasts = ::Windows::UI::Notifications;

// The component's C++ classes, for the JSON conversion.
struct CoreRecords {
  using Options = std::shared_ptr<Records::Options>;
  using Trigger = std::shared_ptr<Records::Toast::Trigger>;
  using Every = std::shared_ptr<Records::Toast::Every>;
  using ProgressBar = std::shared_ptr<Records::Toast::ProgressBar>;
  using Button = std::shared_ptr<Records::Toast::Button>;
  using Input = std::shared_ptr<Records::Toast::Input>;
  using Action = std::shared_ptr<Records::Toast::IAction>;

  Options MakeOptions() const { return std::make_shared<Records::Options>(); }
  Trigger MakeTrigger() const { return std::make_shared<Records::Toast::Trigger>(); }
  Every MakeEvery() const { return std::make_shared<Records::Toast::Every>(); }
  ProgressBar MakeProgressBar() const { return std::make_shared<Records::Toast::ProgressBar>(); }
  Button MakeButton() const { return std::make_shared<Records::Toast::Button>(); }
  Input MakeInput() const { return std::make_shared<Records::Toast::Input>(); }
};

// The waiting toasts, in the order added, one line each.
void PrintSchedule() {
  const auto toasts = Toasts::ToastNotificationManager::CreateToastNotifier().GetScheduledToastNotifications();
  for (const auto& toast : toasts) {
    const Records::Notification notification(*toast);
    const auto& options = notification.Options();
    const nlohmann::ordered_json line = {
        {"id", options->Id()},
        {"occurrence", options->Trigger()->Occurrence()},
        {"tag", toast->Tag()},
        {"deliveryTime", Platform::DeviceTimeZone()->ToLocal(toast->DeliveryTime()).ToString()},
    };
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  std::cout << std::flush;
}

}  // namespace

int Preview(const std::vector<std::string>& args) {
  std::optional<std::string> nowText;
  std::optional<std::string> file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--now") {
      if (i + 1 == args.size()) return UsageError("preview: --now needs a date-time, e.g. 2026-12-24T18:00:00");
      nowText = args[++i];
    } else if (arg.starts_with("--now=")) {
      nowText = arg.substr(6);
    } else if (arg.size() > 1 && arg.front() == '-') {
      return UsageError("preview: unknown option '" + arg + "'");
    } else if (file) {
      return UsageError("preview: one input file at most");
    } else {
      file = arg;
    }
  }
  Platform::Instant now;
  try {
    now = nowText ? ParseDateTime(*nowText) : Platform::SystemClock().Now();
  } catch (const Platform::Error& error) {
    return UsageError("preview: --now: " + std::string(error.what()));
  }

  try {
    const nlohmann::json document = ParseJson(ReadInput(file.value_or("-")));
    // The device stands still at now, and the toasts go to a store of this run alone; delivery
    // follows the device clock, so none of them falls due while they are listed.
    Platform::DeviceClock(std::make_shared<Platform::ManualClock>(now));
    Lnp::Storage::DeliveryClock(nullptr);
    Lnp::Storage::CurrentToastStore(std::make_shared<Lnp::Storage::InMemoryToastStore>());

    const CoreRecords model;
    const std::vector<CoreRecords::Options> records =
        RecordReader<CoreRecords>(model, RecordUse::Schedule).Read(document);
    std::exception_ptr failure;
    try {
      Component::LocalNotificationProxy proxy;
      proxy.Schedule(records);
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    PrintSchedule();
    if (failure) std::rethrow_exception(failure);
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure("preview", error);
  }
}

}  // namespace Lnp
