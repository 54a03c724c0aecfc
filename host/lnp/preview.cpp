#include "preview.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "cli.h"
#include "json_records.h"
#include "platform/clock/clock.h"
#include "platform/toast/toast_notification_manager.h"
#include "rehearsal.h"
#include "store/notification.h"

namespace Lnp {

namespace {

namespace Toasts = ::Windows::UI::Notifications;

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
        {"deliveryTime", DateTimeText(toast->DeliveryTime())},
    };
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  std::cout << std::flush;
}

int Preview(const std::optional<Platform::Instant>& at, const std::string& file) {
  try {
    const nlohmann::json document = ParseJson(ReadInput(file));
    const Platform::Instant now = at.value_or(Platform::SystemClock().Now());
    const auto records = RecordReader<CoreRecords>(CoreRecords(), RecordUse::Schedule).Read(document);
    Rehearsal rehearsal(now);
    std::exception_ptr failure;
    try {
      for (const CoreRecord& record : records) rehearsal.Schedule(record);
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

}  // namespace

void AddPreview(CommandLine& lnp) {
  auto now = std::make_shared<std::optional<Platform::Instant>>();
  auto file = std::make_shared<std::string>("-");
  const auto declare = [now, file](CLI::App& preview) {
    preview
        .add_option_function<std::string>(
            "--now", [now](const std::string& text) { *now = ParseDateTime(text); },
            "the moment to schedule at, e.g. 2026-12-24T18:00:00 (default: the present moment)")
        ->check(CLI::Validator(
            [](const std::string& text) {
              try {
                (void)ParseDateTime(text);
                return std::string();
              } catch (const std::exception& error) {
                return std::string(error.what());
              }
            },
            "ISO"));
    preview.add_option("FILE", *file, "the JSON input; - or none for standard input");
  };
  lnp.Add("preview", "preview [--now ISO] [FILE|-]",
          "print when each toast of the records would be delivered, one JSON\n"
          "object per line, without touching the store",
          declare, [now, file] { return Preview(*now, *file); });
}

}  // namespace Lnp
