/*
 * Turns a reminder said in words into the records `lnp schedule` takes, then prints or schedules
 * them. Remind reads WHEN with ParseWhen at the device's local time, builds button actions from
 * --button and --snooze, and echoes the normalized WHEN on standard error. It then picks the id
 * (the given one or NextFreeId) and makes one record per trigger the parse produced. It either
 * prints those records or passes them to ScheduleDocument, then reports the result through
 * PrintHuman at a terminal or PrintScheduled otherwise. AddRemind's declare lambda fills a shared
 * RemindArguments and stores the CLI::App pointer, which the run callback dereferences, so declare
 * must run first.
 */
#include "remind.h"
#include "json_fields.h"
#include "record_extras.h"
#include "table.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "platform/clock/clock.h"
#include "platform/error.h"
#include "projection/component.h"
#include "projection/local_notification_proxy.h"
#include "when.h"

namespace Lnp {

namespace {

using OrderedJson = nlohmann::ordered_json;

// The help footer for `remind`: the WHEN grammar, the bounds an 'every' rule may take, what is
// echoed and printed, and examples.
constexpr const char* RemindFooter =
    "WHEN, in words (quote it; case does not matter):\n"
    "  in 10 minutes, in 2h, in 90s, in 1h30m     once, that long from now (s, m, h, d, w, months, years)\n"
    "  at 18:30                                   once, today, or tomorrow once 18:30 has passed\n"
    "  today 18:30, tomorrow 9:00                 once, that day\n"
    "  monday 9:00                                once, the next Monday whose 9:00 lies ahead\n"
    "  2026-12-24 18:00                           once, that date\n"
    "  every hour, every 15 minutes, every 2 days from now on, one step at a time\n"
    "  every day at 9:00                          every day at that time\n"
    "  every weekday at 9:00                      Monday to Friday (every weekend: Saturday, Sunday)\n"
    "  every monday and thursday at 18:00         those weekdays (a comma may stand for 'and')\n"
    "  every month on the 1st at 8:00             that day of every month\n"

    "A time of day is H:MM (24 hours), 6:30pm, noon or midnight. A one-time reminder whose moment\n"
    "has passed is refused.\n"
    "\n"
    "An 'every' rule may end in\n"
    "  for 10 times (or: 10 times)                that many toasts in all\n"
    "  until 2027-06-30                           none after the end of that day\n"
    "e.g. 'every weekday at 9:00 for 20 times until 2027-06-30'. Without 'for N times' a rule is a\n"
    "series: it goes on without end (or through its 'until' date), and only its next 32 occurrences\n"
    "wait in the schedule at a time; lnp's writing commands and `lnp watch` schedule the next ones\n"
    "as they go (see `lnp help schedule`). Cancelling or clearing the id ends it.\n"
    "\n"
    "WHEN is echoed on standard error as it was read, e.g. 'lnp: remind: every weekday at 09:00, 5\n"
    "times'. A weekday set becomes one record per weekday (with the same id), its count shared out\n"
    "so that together they make the first N occurrences. Scheduling is that of `lnp schedule`,\n"
    "checked first, all or nothing. Prints the id and the first delivery times: a short line at a\n"
    "terminal, schedule's JSON otherwise. --print prints the records schedule takes instead.\n"
    "\n"
    "Examples:\n"
    "  lnp remind 'in 10 minutes' Tea\n"
    "  lnp remind 'every weekday at 9:00' 'Stand up' 'Stretch your legs' --button done:Done\n"
    "  lnp remind 'every month on the 1st at 8:00 for 12 times' Rent --id 40\n"
    "  lnp remind --print 'tomorrow 9:00' Dentist | lnp schedule";

// Filled by the option callbacks in AddRemind; snooze and id stay empty unless their options
// appear, so Remind can tell a given --id from the default one.
struct RemindArguments {
  std::string when;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;
  std::optional<std::string> snooze;
  std::optional<std::int32_t> id;
  bool print = false;
};

// One more than the greatest id of the application's toasts, 1 when it has none; throws
// OverflowError when the greatest is the largest id there is.
std::int32_t NextFreeId(const GlobalOptions& global) {
  // Loads the component named by the global options and reads the ids of the application's toasts
  // through its proxy.
  const Projection::Component loaded(ComponentLibrary(global));
  const Projection::LocalNotificationProxy::LocalNotificationProxy proxy(loaded);
  const std::vector<std::int32_t> ids = proxy.Ids();
  if (ids.empty()) return 1;
  // The overflow case is thrown before greatest + 1 is computed, so the addition cannot overflow.
  const std::int32_t greatest = *std::max_element(ids.begin(), ids.end());
  if (greatest == std::numeric_limits<std::int32_t>::max()) {
    throw Platform::OverflowError("no id after " + std::to_string(greatest) + " is free; give one with --id");
  }
  // The max with 1 keeps the id positive when every id in use is zero or negative, e.g. greatest
  // -5 gives max(-4, 1) = 1.
  return std::max(greatest + 1, 1);
}

// "thu 2024-03-14 09:00", seconds only when there are any.
std::string HumanTime(Platform::Instant instant) {
  // Indexed by DayOfWeek, so this table needs it to return 0 for Sunday through 6 for Saturday.
  static constexpr const char* Days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  const Platform::LocalDateTime local = Platform::DeviceTimeZone()->ToLocal(instant);
  const auto f = local.Civil();
  char text[64];
  // Seconds appear only when they are not zero: 09:00:30 prints "thu 2024-03-14 09:00:30", while
  // 09:00:00 prints "thu 2024-03-14 09:00".
  if (f.second != 0) {
    std::snprintf(text, sizeof text, "%s %04d-%02d-%02d %02d:%02d:%02d", Days[local.DayOfWeek()], f.year, f.month,
                  f.day, f.hour, f.minute, f.second);
  } else {
    std::snprintf(text, sizeof text, "%s %04d-%02d-%02d %02d:%02d", Days[local.DayOfWeek()], f.year, f.month, f.day,
                  f.hour, f.minute);
  }
  return text;
}

// "reminder 3: 5 toasts, thu 2024-03-14 09:00, fri 2024-03-15 09:00, mon 2024-03-18 09:00 ...
// last wed 2024-03-20 09:00".
void PrintHuman(std::int32_t id, const ScheduleOutcome& outcome) {
  // outcome.real, when present, is read as one flat list laid out record after record in planned's
  // order; next steps through it by each record's count of planned times.
  std::vector<Platform::Instant> times;
  std::size_t next = 0;
  for (const RecordOutcome& record : outcome.planned) {
    const std::size_t count = record.deliveryTimes.size();
    if (outcome.real) {
      times.insert(times.end(), outcome.real->begin() + static_cast<std::ptrdiff_t>(next),
                   outcome.real->begin() + static_cast<std::ptrdiff_t>(next + count));
    } else {
      times.insert(times.end(), record.deliveryTimes.begin(), record.deliveryTimes.end());
    }
    next += count;
  }
  // Sorted because a weekday set makes several records whose times interleave, e.g. the Monday and
  // Thursday records of one reminder.
  std::sort(times.begin(), times.end());
  // Nothing due is noted on standard error only; standard output stays empty and Remind still
  // returns success.
  if (times.empty()) {
    std::cerr << "lnp: remind: reminder " << id
              << " scheduled nothing: every time it names has passed or lies outside its bounds" << std::endl;
    return;
  }
  // With 5 times the line shows the first three, then " ... last " and the fifth. With 4 it shows
  // all four, the fourth after ", ". With 3 or fewer it shows just those.
  constexpr std::size_t shown = 3;
  std::string line = "reminder " + std::to_string(id) + ": " + std::to_string(times.size()) +
                     (times.size() == 1 ? " toast, " : " toasts, ");
  for (std::size_t i = 0; i < std::min(shown, times.size()); ++i) line += (i > 0 ? ", " : "") + HumanTime(times[i]);
  if (times.size() > shown) line += (times.size() > shown + 1 ? " ... last " : ", ") + HumanTime(times.back());
  std::cout << line << std::endl;
}

int Remind(const CommandLine& lnp, const CLI::App& command, const RemindArguments& arguments) {
  Reminder reminder;
  try {
    // A WHEN the grammar refuses becomes a usage error before anything is loaded or scheduled.
    reminder = ParseWhen(arguments.when, Platform::LocalNow());
  } catch (const Platform::ArgumentError& error) {
    return lnp.UsageError(command, error.what());
  }
  OrderedJson actions = OrderedJson::array();
  for (const std::string& button : arguments.buttons) {
    // Split at the first colon only. The split is refused when there is no colon, an empty id or
    // an empty label. "done:Done: now" gives id done and label "Done: now".
    const std::size_t colon = button.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == button.size()) {
      return lnp.UsageError(command, "--button takes ID:LABEL, e.g. done:Done, not '" + button + "'");
    }
    actions.push_back(
        {{Field::Type, "button"}, {Field::Id, button.substr(0, colon)}, {Field::Title, button.substr(colon + 1)}});
  }
  if (arguments.snooze) {
    try {
      // Called only to check the duration, with "--snooze" as the path of its error; the value it
      // returns is not used.
      SnoozeDelay(*arguments.snooze, JsonPath().Field("--snooze"));
    } catch (const Platform::ArgumentError& error) {
      return lnp.UsageError(command, error.what());
    }
    // The snooze button comes after every --button, so it is the last action.
    actions.push_back({{Field::Type, "button"},
                       {Field::Id, "snooze"},
                       {Field::Title, "Snooze " + *arguments.snooze},
                       {Field::Snooze, *arguments.snooze}});
  }
  // Echoed before the id is chosen and before scheduling, so a failed schedule and --print still
  // show how WHEN was read.
  std::cerr << "lnp: remind: " << reminder.normalized << std::endl;
  try {
    // NextFreeId loads the component and reads the store, and only when --id is absent; being
    // inside the try, its OverflowError goes to ReportFailure rather than a usage error.
    const std::int32_t id = arguments.id ? *arguments.id : NextFreeId(lnp.Global());
    OrderedJson records = OrderedJson::array();
    // Every record shares the id, title, text and actions and differs only in its trigger; an
    // empty TEXT leaves the text field out, the same as giving none.
    for (const OrderedJson& trigger : reminder.triggers) {
      OrderedJson record = {{Field::Id, id}, {Field::Title, arguments.title}};
      if (!arguments.text.empty()) record[Field::Text] = arguments.text;
      if (!actions.empty()) record[Field::Actions] = actions;
      record[Field::Trigger] = trigger;
      records.push_back(std::move(record));
    }
    // --print returns before scheduling, but the printed records already carry the chosen id,
    // which without --id came from the store.
    if (arguments.print) {
      PrintJson(records);
      return ExitSuccess;
    }
    // Scheduling is that of `lnp schedule`, with "remind" as the command name in its messages.
    const ScheduleOutcome outcome = ScheduleDocument(lnp.Global(), records, "remind");
    if (TableWanted(lnp.Global())) {
      PrintHuman(id, outcome);
    } else {
      PrintScheduled(outcome, "remind", false);
    }
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure("remind", error);
  }
}

}  // namespace

void AddRemind(CommandLine& lnp) {
  // Held by shared pointers so the declare and run lambdas, which outlive this call, share one set
  // of parsed values.
  auto arguments = std::make_shared<RemindArguments>();
  // Set when declare runs; the run lambda dereferences it twice, so declare must have run before
  // the command runs.
  auto app = std::make_shared<CLI::App*>(nullptr);
  const auto declare = [arguments, app](CLI::App& remind) {
    *app = &remind;
    // WHEN and TITLE are positional and required; TEXT is positional and optional.
    remind.add_option("WHEN", arguments->when, "when, in words: 'in 10 minutes', 'every weekday at 9:00' (below)")
        ->required();
    remind.add_option("TITLE", arguments->title, "the toast's title")->required();
    remind.add_option("TEXT", arguments->text, "the toast's text");
    // One ID:LABEL per --button, so that TITLE and TEXT may follow it.
    remind.add_option("--button", arguments->buttons, "a button, its id and label: done:Done (again for more buttons)")
        ->type_name("ID:LABEL")
        ->allow_extra_args(false)
        ->take_all();
    // add_option_function sets the optional only when --snooze is given.
    remind
        .add_option_function<std::string>(
            "--snooze", [arguments](const std::string& delay) { arguments->snooze = delay; },
            "a button \"Snooze DURATION\" (id snooze) that lnp watch answers by showing the reminder again that "
            "much later: '10 minutes'")
        ->type_name("DURATION");
    // Likewise sets id only when --id is given, so NextFreeId is used otherwise.
    remind
        .add_option_function<std::int32_t>(
            "--id", [arguments](std::int32_t id) { arguments->id = id; },
            "the notification's id (default: one more than the greatest id in use, 1 in an empty store)")
        ->type_name("N");
    remind.add_flag("--print", arguments->print, "print the records `lnp schedule` takes instead of scheduling them");
    remind.footer(RemindFooter);
  };
  // The run lambda captures lnp by reference, so the CommandLine must outlive the command's run.
  lnp.Add("remind", "remind WHEN TITLE [TEXT] [--button ID:LABEL]... [--snooze DURATION] [--id N] [--print]",
          "schedule a reminder said in words: 'in 10 minutes',\n'every weekday at 9:00 for 20 times'", declare,
          [&lnp, arguments, app] { return Remind(lnp, **app, *arguments); });
}

}  // namespace Lnp
