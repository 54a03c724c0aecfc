#include "cli.h"

#include <charconv>
#include <iostream>
#include <new>

#include "platform/error.h"
#include "platform/runtime/abi.h"
#include "projection/component.h"

namespace Lnp {

std::int32_t FailureCode(const std::exception& error) { return Platform::FailureCodeOf(error); }

std::string FailureMessage(std::string_view doing, const std::exception& error) {
  return "lnp: " + std::string(doing) + " failed: " + Projection::FailureText(FailureCode(error)) + ": " + error.what();
}

int ReportFailure(std::string_view doing, const std::exception& error) {
  std::cerr << FailureMessage(doing, error) << std::endl;
  return ExitFailure;
}

int UsageError(std::string_view message) {
  std::cerr << "lnp: " << message << "\nTry 'lnp help' for the commands and their arguments." << std::endl;
  return ExitUsage;
}

std::string UsageText() {
  return R"(usage: lnp [--store PATH] [--component PATH] COMMAND [ARGUMENTS]

Local notifications from the command line: JSON in, JSON out.

Scheduling
  schedule [FILE|-]        schedule the notifications of FILE (standard input by default):
                           one options object or an array of them
  update [FILE|-]          push the progress bars of the records into their shown toasts
  preview [--now ISO] [FILE|-]
                           print when each toast of the records would be delivered, one JSON
                           object per line, without touching the store (now: the present moment)

Listing
  ids [--scheduled|--triggered]     the ids of the notifications, scheduled ones first
  list [--scheduled|--triggered]    the notifications' records
  list ID...                        the records of these ids
  get ID                            one record, or null
  type ID                           "scheduled", "triggered" or "unknown"
  permission                        whether toasts may be shown: true or false

Removing
  cancel ID...             take the ids' notifications out of the schedule (or the history)
  clear ID...              take the ids' shown notifications out of the history
  cancel-all               empty the schedule and the history
  clear-all                empty the history

Delivery
  watch [--once] [--until-empty] [--interval MS]
                           show the toasts as they fall due (see the README)
  status [--set-permission enabled|disabled]
                           the store's state as JSON; switch toasts off and on

  help                     this text

Options, before the command
  --store PATH      the toast store file; default $LNP_TOAST_STORE, else "default":
                    $XDG_DATA_HOME/localnotification/toasts.db
  --component PATH  the component library; default $LNP_COMPONENT, else found from lnp's
                    own folder (../lib/localnotificationproxy/ installed, ../lib/ built)

Time fields (at, firstAt, before, after) take milliseconds since 1970 or an ISO 8601 date-time,
local unless it ends in Z or an offset such as +01:00.

Exit status: 0 done, 1 the operation failed (the reason and its failure code on standard error),
2 the command line was not understood.
)";
}

std::optional<std::int32_t> ParseId(std::string_view text) {
  std::int32_t id = 0;
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

std::optional<std::vector<std::int32_t>> ParseIds(std::string_view command, const std::vector<std::string>& args) {
  std::vector<std::int32_t> ids;
  for (const std::string& arg : args) {
    const auto id = ParseId(arg);
    if (!id) {
      UsageError(std::string(command) + ": not a notification id (a 32-bit integer): '" + arg + "'");
      return std::nullopt;
    }
    ids.push_back(*id);
  }
  return ids;
}

void PrintJson(const nlohmann::ordered_json& document) {
  std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

}  // namespace Lnp
