#pragma once

// `lnp remind WHEN TITLE [TEXT] [--button ID:LABEL]... [--snooze DURATION] [--id N] [--print]`: a
// reminder in one line of words. WHEN is read by the grammar of when.h at the present moment of the
// device's clock and zone, echoed back in one form on standard error ("lnp: remind: every weekday
// at 09:00, 5 times"), and turned into the records `lnp schedule` takes (one per weekday of a
// weekday set), which are scheduled as schedule schedules them (commands.h ScheduleDocument:
// rehearsed first, all or nothing). Without --id the reminder takes the next free id: one more
// than the greatest id of the application's toasts, 1 in an empty store. --snooze adds a button
// "Snooze DURATION" (id snooze) that lnp watch answers by showing the reminder again that much
// later (record_extras.h). Prints the id and the first delivery times, as a short line at a
// terminal and as schedule's JSON otherwise; --print prints the records instead and schedules
// nothing. WHEN that the grammar refuses is a usage error (status 2) that lists the accepted forms.

#include "command_line.h"

namespace Lnp {

// Adds `remind`.
void AddRemind(CommandLine& lnp);

}  // namespace Lnp
