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

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "projection/records.h"

namespace Lnp {

// Adds schedule and update.
void AddScheduling(CommandLine& lnp);
// Adds ids, list, get, type and permission.
void AddListing(CommandLine& lnp);
// Adds cancel, clear, cancel-all and clear-all.
void AddRemoving(CommandLine& lnp);

// A record in the shape of `schedule`'s input, fields in the input's order, as `lnp list` prints
// it; null for a null record.
nlohmann::ordered_json OptionsJson(const Projection::LocalNotificationProxy::LocalNotification::Options& record);

}  // namespace Lnp
