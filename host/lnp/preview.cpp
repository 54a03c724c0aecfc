#include "preview.h"
#include "json_fields.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "cli.h"
#include "json_records.h"
#include "platform/clock/clock.h"
#include "rehearsal.h"
#include "table.h"

namespace Lnp {

namespace {

// The rehearsal's waiting toasts, in the order added, one line each; each toast's id and
// occurrence read from its content by the component (Options.Parse).
void PrintSchedule(const Projection::Component& component, const Rehearsal& rehearsal, bool table) {
  std::vector<std::vector<std::string>> rows;
  for (const Projection::RehearsedToast& toast : rehearsal.Scheduled()) {
    const Notification::Options options = Notification::Options::Parse(component, toast.content);
    const Toast::Trigger trigger = options.Trigger();
    const nlohmann::ordered_json line = {
        {Field::Id, options.Id()},
        {Field::Occurrence, trigger ? trigger.Occurrence() : 0},
        {Field::Tag, toast.tag},
        {Field::DeliveryTime, DateTimeText(Platform::Instant(Platform::Ticks(toast.deliveryTicks)))},
    };
    if (table) {
      rows.push_back({std::to_string(options.Id()), std::to_string(trigger ? trigger.Occurrence() : 0), toast.tag,
                      ReadableTime(Platform::Instant(Platform::Ticks(toast.deliveryTicks)), true, true)});
      continue;
    }
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  if (table) PrintTable({"ID", "OCCURRENCE", "TAG", "DELIVERY"}, rows);
  std::cout << std::flush;
}

int Preview(const GlobalOptions& global, const std::optional<Platform::Instant>& at, const std::string& file) {
  try {
    const nlohmann::json document = ParseJson(ReadInput(file));
    const Platform::Instant now = at.value_or(Platform::SystemClock().Now());
    const Projection::Component loaded(ComponentLibrary(global));
    const auto records = RecordReader<ProjectionRecords>(ProjectionRecords{loaded}, RecordUse::Schedule).Read(document);
    Rehearsal rehearsal(loaded, now);
    std::exception_ptr failure;
    try {
      for (const ProjectionRecord& record : records) rehearsal.Schedule(record);
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    PrintSchedule(loaded, rehearsal, TableWanted(global));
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
  const auto declare = [&lnp, now, file](CLI::App& preview) {
    lnp.OutputFlags(preview);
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
          "print when each toast of the records would be delivered (a table at\n"
          "a terminal, else one JSON object per line), without touching the store",
          declare, [&lnp, now, file] { return Preview(lnp.Global(), *now, *file); });
}

}  // namespace Lnp
