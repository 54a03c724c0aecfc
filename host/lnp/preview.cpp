/*
 * Runs `lnp preview`: builds records from a JSON input or from `remind` words, rehearses them
 * against the loaded component at a chosen moment and prints the toasts that would wait.
 * AddPreview declares the options into shared holders that the run callback reads later. Preview
 * reads the input, notes any series, schedules each record in one Rehearsal and hands it to
 * PrintSchedule. A failing record stops the scheduling, but the toasts added before it are still
 * printed before the failure is reported.
 */
#include "preview.h"
#include "json_fields.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "json_records.h"
#include "platform/clock/clock.h"
#include "platform/error.h"
#include "rehearsal.h"
#include "series.h"
#include "table.h"
#include "toaststore/toast_platform.h"
#include "when.h"

namespace Lnp {

namespace {

// The rehearsal's waiting toasts, in the order added, one line each; each toast's id and
// occurrence read from its content by the component (Options.Parse).
void PrintSchedule(const Projection::Component& component, const Rehearsal& rehearsal, bool table) {
  std::vector<std::vector<std::string>> rows;
  for (const Projection::RehearsedToast& toast : rehearsal.Scheduled()) {
    // The id and occurrence come from each toast's stored content as the component wrote it, not
    // from the input record; a toast without a trigger shows occurrence 0.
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
    // The replace handler writes invalid UTF-8 in a tag as a replacement character instead of
    // letting dump throw.
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  if (table) PrintTable({"ID", "OCCURRENCE", "TAG", "DELIVERY"}, rows);
  std::cout << std::flush;
}

// The records of `remind WHEN` (id 1) read at now; a WHEN the grammar refuses is a usage error.
std::optional<nlohmann::json> WhenRecords(const CommandLine& lnp, const CLI::App& command, const std::string& when,
                                          Platform::Instant now) {
  Reminder reminder;
  try {
    // WHEN is read against now as the device zone's local reading, so with --now the words are
    // taken relative to that moment rather than the real present.
    reminder = ParseWhen(when, Platform::DeviceTimeZone()->ToLocal(now));
  } catch (const Platform::ArgumentError& error) {
    lnp.UsageError(command, error.what());
    return std::nullopt;
  }
  std::cerr << "lnp: preview: " << reminder.normalized << std::endl;
  nlohmann::json records = nlohmann::json::array();
  // Each trigger becomes a record of its own, all with id 1, so a set of weekdays yields one
  // record per day.
  for (const auto& trigger : reminder.triggers) records.push_back({{Field::Id, 1}, {Field::Trigger, trigger}});
  return records;
}

int Preview(const CommandLine& lnp, const CLI::App& command, const std::optional<Platform::Instant>& at,
            const std::string& file, const std::optional<std::string>& when) {
  try {
    const Platform::Instant now = at.value_or(Platform::SystemClock().Now());
    nlohmann::json document;
    if (when) {
      std::optional<nlohmann::json> records = WhenRecords(lnp, command, *when, now);
      // A refused WHEN has already been reported as a usage error, so only the exit status is
      // left.
      if (!records) return ExitUsage;
      document = std::move(*records);
    } else {
      document = ParseJson(ReadInput(file));
    }
    const Projection::Component loaded(ComponentLibrary(lnp.Global()));
    // A series shows its first window, and says that it goes on.
    const std::map<std::string, SeriesMark> marks = TakeSeriesMarks(document, now);
    // Records are read only after the series marks have been taken from the document;
    // MakeSeriesRows then joins the two, using the current app id and now.
    const auto records = RecordReader<ProjectionRecords>(ProjectionRecords{loaded}, RecordUse::Schedule).Read(document);
    MakeSeriesRows(records, marks, Lnp::Storage::CurrentApplicationId(), now);
    for (const auto& [path, mark] : marks) {
      std::cerr << "lnp: preview: " << path << " is a series: these are its first occurrences; it goes on "
                << (mark.untilMs ? "until " + DateTimeText(Platform::Instant(std::chrono::milliseconds(*mark.untilMs)))
                                 : std::string("without end"))
                << std::endl;
    }
    Rehearsal rehearsal(loaded, now);
    // The first exception from scheduling is held rather than let through, so the toasts of the
    // records before it are still printed; records after the failing one are never scheduled. It
    // is rethrown after printing and reported by the outer catch.
    std::exception_ptr failure;
    try {
      for (const ProjectionRecord& record : records) rehearsal.Schedule(record);
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    PrintSchedule(loaded, rehearsal, TableWanted(lnp.Global()));
    if (failure) std::rethrow_exception(failure);
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure("preview", error);
  }
}

}  // namespace

void AddPreview(CommandLine& lnp) {
  // The option values live in shared holders because both lambdas keep copies and run after
  // AddPreview returns. app stays null until declare runs, so the run callback relies on the
  // command having been declared first.
  auto now = std::make_shared<std::optional<Platform::Instant>>();
  auto file = std::make_shared<std::string>("-");
  auto when = std::make_shared<std::optional<std::string>>();
  auto app = std::make_shared<CLI::App*>(nullptr);
  const auto declare = [&lnp, now, file, when, app](CLI::App& preview) {
    *app = &preview;
    lnp.OutputFlags(preview);
    preview
        .add_option_function<std::string>(
            "--now", [now](const std::string& text) { *now = ParseDateTime(text); },
            "the moment to schedule at, e.g. 2026-12-24T18:00:00 (default: the present moment)")
        ->check(CLI::Validator(
            [](const std::string& text) {
              // The check only tries the parse: an empty string accepts the text, and the parse
              // error's message refuses it.
              try {
                (void)ParseDateTime(text);
                return std::string();
              } catch (const std::exception& error) {
                return std::string(error.what());
              }
            },
            "ISO"));
    CLI::Option* input = preview.add_option("FILE", *file, "the JSON input; - or none for standard input");
    preview
        .add_option_function<std::string>(
            "--when", [when](const std::string& text) { *when = text; },
            "the records of `lnp remind WHEN` (id 1) instead of FILE, e.g. 'every weekday at 9:00'")
        ->excludes(input);
    preview.footer(
        "--when takes the words of `lnp remind` (see `lnp help remind`), read at --now, and prints\n"
        "the toasts that reminder would get, each weekday of a set as a record of its own.");
  };
  lnp.Add("preview", "preview [--now ISO] [FILE|-|--when WHEN]",
          "print when each toast of the records would be delivered (a table at\n"
          "a terminal, else one JSON object per line), without touching the store",
          declare, [&lnp, now, file, when, app] { return Preview(lnp, **app, *now, *file, *when); });
}

}  // namespace Lnp
