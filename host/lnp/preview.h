#pragma once

// `lnp preview [--now ISO] [FILE|-|--when WHEN]`: when the toasts of the records would be delivered. The
// records are rehearsed (rehearsal.h): scheduled by the loaded component, through its boundary,
// against a fresh in-memory store of its platform layer, with the device clock standing at --now (the present moment by
// default) in the process's time zone, so nothing of the user's store is read or changed. Prints one JSON object per
// toast and line, in schedule order:
//   {"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-14T08:30:00+01:00"}
// the delivery time as a local reading with its UTC offset (fractions of a second only when there
// are any), so the repeated hour of autumn is unambiguous. When a record fails, the toasts added
// before it are printed, then the failure with the record's place; the status is 1. --when reads
// the words of `lnp remind` (when.h) at --now instead of FILE, its records with id 1.

#include "command_line.h"

namespace Lnp {

// Adds `preview`.
void AddPreview(CommandLine& lnp);

}  // namespace Lnp
