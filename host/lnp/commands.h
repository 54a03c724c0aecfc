#pragma once

// The lnp commands that work through the component's binary boundary, as an app would: the
// component is loaded from the --component library, records are made and read through the
// projection, and results are printed as JSON on standard output. Input errors are reported
// before the first operation is called.
//
//   schedule [FILE|-]   the records of the input (one options object or an array of them),
//                       rehearsed first (rehearsal.h) so that an input the component refuses
//                       schedules nothing; a failure while scheduling for real (a full schedule,
//                       a full disk) removes what this run added. Prints, per record, the id,
//                       how many toasts it scheduled and the first and last delivery time:
//                         [{"id":1,"toasts":2,"firstDeliveryTime":"2026-12-15T08:30:00+01:00",
//                           "lastDeliveryTime":"2026-12-16T08:30:00+01:00"}]
//                       and notes on standard error each record that scheduled nothing.
//   update [FILE|-]     records with a progress bar each, pushed into their shown toasts; notes
//                       on standard error each record whose data no shown toast took.
//   ids, list, get, type, permission, cancel, clear, cancel-all, clear-all: see `lnp help`.
//   list and get take --times: each record gets "deliveryTime", when its toast is due (or, for a
//   shown one, when it was delivered), as a local date-time with its UTC offset, which schedule
//   accepts (and ignores) so that a listing can be fed back.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "platform/clock/clock.h"
#include "projection/records.h"
#include "rehearsal.h"

namespace Lnp {

// Adds schedule and update.
void AddScheduling(CommandLine& lnp);
// Adds ids, list, get, type and permission.
void AddListing(CommandLine& lnp);
// Adds cancel, clear, cancel-all and clear-all.
void AddRemoving(CommandLine& lnp);

// What scheduling a document did: the rehearsal's outcome per record (calendar sets expanded), and
// the delivery times the store holds for them, in the same order, when they could be told apart
// from those of another process.
struct ScheduleOutcome {
  std::vector<RecordOutcome> planned;
  std::optional<std::vector<Platform::Instant>> real;
};

// Schedules the records of document (one options object or an array of them) as `schedule` does:
// rehearsed first, so that a document the component refuses schedules nothing, then all in one
// component call (one commit of the store); a failure while scheduling for real removes what this
// run added (notes on standard error as "lnp: <command>:") and is thrown again with the record's
// place when what the store kept tells it. An id that has waiting toasts already is warned of,
// or with replace has them cancelled first (and put back should the run fail).
ScheduleOutcome ScheduleDocument(const GlobalOptions& global, const nlohmann::json& document, std::string_view command,
                                 bool replace = false);
// `schedule`'s output: per record its id, number of toasts and first and last delivery time, as a
// table or as JSON; a record that scheduled nothing noted on standard error as "lnp: <command>: ...".
void PrintScheduled(const ScheduleOutcome& outcome, std::string_view command, bool table);

// A record in the shape of `schedule`'s input, fields in the input's order, as `lnp list` prints
// it; null for a null record.
nlohmann::ordered_json OptionsJson(const Projection::LocalNotificationProxy::LocalNotification::Options& record);

}  // namespace Lnp
