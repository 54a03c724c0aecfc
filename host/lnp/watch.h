#pragma once

// `lnp watch [--once] [--until-empty] [--json] [--app ID] [--missed latest|all] [--on-activate CMD]
// [--on-activate-timeout SECONDS] [--interval MS] [--all-apps]`: the delivery agent (host/agent). It plays the
// operating system's part for the toast store lnp works on (status.h), for every application in it, or only ID's with
// --app. It sleeps until something is due: a timer at the next delivery time (one query over the
// schedule of every application), a change of the store's files by any process (inotify), a clock
// set or a resume from suspend, the desktop bus; so each toast is shown as it falls due, whichever
// process scheduled it, and an idle agent does not wake at all. --interval and --all-apps are
// accepted for older scripts and change nothing. It shows each toast:
//
//   - on standard output, one line per shown toast, flushed at once:
//       2026-12-14T18:30:02  id=1  "Tea"  "The tea is ready"
//     the delivery time as local time to the second, the toast's tag, its title and its text as
//     JSON strings (so quotes, backslashes and line breaks are escaped; "" when absent); a toast with
//     a progress bar gets a further field, its progress line:
//       2026-12-14T18:30:02  id=7  "Backup"  "Copying files"  "Copying 25%"
//     and a toast that fell due while no agent ran (more than LateAfterSeconds before this agent
//     started, or before the clock was set or the machine resumed) ends in "  (late)". Several
//     such occurrences of one notification (one tag and group) show once: the latest, ending in
//     "  (missed N times since <local time of the first>)", the earlier ones counting as shown
//     (--missed all shows each, marked late). A later progress update of a shown toast prints,
//     with the moment it was seen:
//       2026-12-14T18:30:09  id=7  progress  "Copying 50%"
//     A progress line is [bar title ": "] status " " (description, or else the value as a percentage),
//     leaving out the parts that are empty. Each activation (below) prints as one JSON line (see
//     activations.h). With --json every event is one JSON object per line instead, with "event"
//     first: "shown" (app, id, tag, title, text, progress, deliveryTime with UTC offset, late, and
//     for a toast that stands for missed occurrences missed and missedSince),
//     "progress" (app, id, tag, progress, time) and "activated" (the activation's fields).
//   - on the desktop, when a session bus with a notification service is there: summary = title
//     (the application's id when the toast has none and every application is served),
//     body = text (and the progress line below it), icon = the toast's logo image when it is a
//     readable local file, a "default" action for a click on the toast, one action per button
//     (key = the button's action id, label = its caption), and for an input either the server's
//     reply field (where it offers "inline-reply") or a button saying the answer needs the app.
//     A progress update replaces the toast's notification in place, also one shown by an earlier
//     run (its id is kept in the store); a toast removed or cleared from the history while shown,
//     by any process, is closed on the desktop. A click, a button or a reply is recorded as an
//     activation of the toast's application in the store (`lnp activations`), printed, and handed
//     to --on-activate: CMD is split into words at white space (no shell) and run with the
//     activation's JSON on its standard input (its output going to standard error), started in
//     the order of the activations, at most 4 at a time (the others wait their turn), each in a
//     process group of its own. A command still running after --on-activate-timeout seconds
//     (default 30) is ended with its group, SIGTERM then SIGKILL half a second later, with a
//     warning; so are the commands still running when the agent ends, while activations still
//     waiting for a command then are dropped with a warning (they stay in `lnp activations`).
//
// A toast that falls due while the bus has no notification service answering is printed and kept
// waiting (a warning says how many wait); when a service appears, each is sent once, marked late
// where it is late by then; an agent that ends first leaves them to the next one, which prints them
// again. Without a session bus at all (the agent looks for it through DBUS_SESSION_BUS_ADDRESS,
// else $XDG_RUNTIME_DIR/bus, and says so in a warning) toasts are printed only, and the bus is
// looked for again after 1 s, doubling up to 5 minutes (never when neither variable names one).
//
// Delivery is at least once: a toast (and a progress update) counts as shown only after it was
// printed and sent, so an agent killed half-way shows it again when restarted, and the desktop id
// kept in the store makes that a replacement, not a second notification. Only a kill between the
// server making the notification and the store keeping its id (a few milliseconds) can leave one
// behind; the toast is marked while being sent, so the next agent knows and says so on standard
// error. Toasts the history quota pushed out before the agent took them are shown all the same.
//
// What is shown is read from the toast's content as the platform shows any toast (toast_reader.h).
// While an application's setting is not "enabled" (lnp status --set-permission), its due toasts
// are delivered but not shown: each is noted on standard error instead and stays unshown when
// toasts are switched on again.
//
// Messages go to standard error, one line each, "lnp watch: <level>: <message>", or, when
// standard error is the stream JOURNAL_STREAM names (as in a systemd service), "<priority>lnp
// watch: <message>" with the syslog priority (3 error, 4 warning, 5 notice, 6 info).
//
// One agent per store: the agent holds a lock (flock) on "<store>.agent.lock" beside the store for
// its life, the file (mode 0600, left in place) holding its pid. A second agent on the store, also
// with --once, says so and ends with status 1:
//   lnp watch: error: another agent (pid 4242) delivers the toasts of /home/u/.local/share/...
//   /toasts.db; stop it first, or leave the delivery to it (the user unit stops with 'systemctl
//   --user stop lnp-watch')
// A folder where the lock file cannot be made is warned about and no agent is kept out.
//
// It ends with status 0 on SIGINT or SIGTERM (after the pass under way, within a second), after one pass with --once,
// and with --until-empty at the first pass that finds the schedule empty, once everything delivered
// up to then is shown. Status 1 when the store cannot be opened or fails (other than being busy, which
// it waits out) or another agent holds it, 2 for arguments it does not know (an --interval outside
// 1 to 3600000, an --on-activate-timeout outside 1 to 86400, an empty --on-activate or --app, a
// --missed other than latest or all).

#include "command_line.h"

namespace Lnp {

// LateAfterSeconds: Lnp::Agent::LateAfterSeconds (host/agent/delivery_core.h).

// Adds `watch`; the component (--component, else the one found beside lnp) is read only for the
// records that activations print, so none found is no failure.
void AddWatch(CommandLine& lnp);

}  // namespace Lnp
