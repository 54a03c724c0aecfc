#pragma once

// `lnp watch [--once] [--until-empty] [--interval MS] [--json] [--all-apps] [--on-activate CMD]`:
// the delivery agent. It plays the operating system's part for the toast store lnp works on
// (status.h): it polls the store every MS milliseconds (default 200), so each toast is delivered
// and shown within a poll of its delivery time, whichever process scheduled it, and shows it:
//
//   - on standard output, one line per shown toast, flushed at once:
//       2026-12-14T18:30:02  id=1  "Tea"  "The tea is ready"
//     the delivery time as local time to the second, the toast's tag, its title and its text as
//     JSON strings (so quotes, backslashes and line breaks are escaped; "" when absent); a toast with
//     a progress bar gets a further field, its progress line:
//       2026-12-14T18:30:02  id=7  "Backup"  "Copying files"  "Copying 25%"
//     and a toast that fell due while no agent ran (more than LateAfterSeconds before this agent
//     started) ends in "  (late)". A later progress update of a shown toast prints, with the
//     moment it was seen:
//       2026-12-14T18:30:09  id=7  progress  "Copying 50%"
//     A progress line is [bar title ": "] status " " (description, or else the value as a percentage),
//     leaving out the parts that are empty. Each activation (below) prints as one JSON line (see
//     activations.h). With --json every event is one JSON object per line instead, with "event"
//     first: "shown" (app, id, tag, title, text, progress, deliveryTime with UTC offset, late),
//     "progress" (app, id, tag, progress, time) and "activated" (the activation's fields).
//   - on the desktop, when a session bus with a notification service is there: summary = title,
//     body = text (and the progress line below it), icon = the toast's logo image when it is a
//     readable local file, a "default" action for a click on the toast, one action per button
//     (key = the button's action id, label = its caption), and for an input either the server's
//     reply field (where it offers "inline-reply") or a button saying the answer needs the app.
//     A progress update replaces the toast's notification in place, also one shown by an earlier
//     run (its id is kept in the store); a toast removed or cleared from the history while shown,
//     by any process, is closed on the desktop. A click, a button or a reply is recorded as an
//     activation of the toast's application in the store (`lnp activations`), printed, and handed
//     to --on-activate: CMD is split into words at white space (no shell) and run, one at a time
//     in the order of the activations, with the activation's JSON on its standard input (its
//     output going to standard error); the watcher waits for those still to run before it ends.
//
// Delivery is at least once: a toast (and a progress update) counts as shown only after it was
// printed and sent, so an agent killed half-way shows it again when restarted, and the desktop id
// kept in the store makes that a replacement, not a second notification. Only a kill between the
// server making the notification and the store keeping its id (a few milliseconds) can leave one
// behind; the toast is marked while being sent, so the next agent knows and says so on standard
// error. Toasts the history quota pushed out before the agent took them are shown all the same.
//
// What is shown is read from the toast's content as the platform shows any toast (toast_reader.h).
// Only the toasts of the application lnp works on (LNP_APP_ID) are this watcher's, or every
// application's with --all-apps. While an application's setting is not "enabled" (lnp status
// --set-permission), its due toasts are delivered but not shown: each is noted on standard error
// instead and stays unshown when toasts are switched on again.
//
// Messages go to standard error, one line each, "lnp watch: <level>: <message>", or, when
// standard error is the stream JOURNAL_STREAM names (as in a systemd service), "<priority>lnp
// watch: <message>" with the syslog priority (3 error, 4 warning, 5 notice, 6 info).
//
// It ends with status 0 on SIGINT or SIGTERM (after the poll under way), after one poll with --once,
// and with --until-empty at the first poll that finds the schedule empty, once everything delivered
// up to then is shown. Status 1 when the store cannot be opened or fails (other than being busy, which
// it waits out), 2 for arguments it does not know (an --interval outside 1 to 3600000, an empty
// --on-activate).

#include "command_line.h"

namespace Lnp {

// How long before the agent started a toast must have fallen due to be shown as late.
inline constexpr int LateAfterSeconds = 5;

// Adds `watch`; the component (--component, else the one found beside lnp) is read only for the
// records that activations print, so none found is no failure.
void AddWatch(CommandLine& lnp);

}  // namespace Lnp
