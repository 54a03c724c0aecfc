#pragma once

// `lnp watch [--once] [--until-empty] [--interval MS]`: the delivery agent. It plays the operating
// system's part for the toast store lnp works on (status.h): it polls the store every MS
// milliseconds (default 200), so each toast is delivered and shown within a poll of its delivery
// time, whichever process scheduled it, and shows it:
//
//   - on standard output, one line per shown toast, flushed at once:
//       2026-12-14T18:30:02  id=1  "Tea"  "The tea is ready"
//     the delivery time as local time to the second, the toast's tag, its title and its text as
//     JSON strings (so quotes, backslashes and line breaks are escaped; "" when absent); a toast with
//     a progress bar gets a fifth field, its progress line:
//       2026-12-14T18:30:02  id=7  "Backup"  "Copying files"  "Copying 25%"
//     and a later progress update of a shown toast prints, with the moment it was seen:
//       2026-12-14T18:30:09  id=7  progress  "Copying 50%"
//     A progress line is [bar title ": "] status " " (description, or else the value as a percentage),
//     leaving out the parts that are empty.
//   - on the desktop, when a session bus with a notification service is there: summary = title,
//     body = text (and the progress line below it), icon = the toast's logo image, one action per
//     button (key = the button's action id, label = its caption). A progress update replaces in place
//     the notification this watcher showed for the toast (a toast shown by an earlier run gets a
//     new one).
//
// What is shown is read from the toast's content as the platform shows any toast: the binding's
// first text is the title, the further texts are the text, the logo is the image placed as
// appLogoOverride, the progress bar's values are resolved from the toast's data. Only the toasts
// of the application lnp works on (LNP_APP_ID) are this watcher's. While the application's setting
// is not "enabled" (lnp status --set-permission), due toasts are delivered but not shown: each is
// noted on standard error instead and stays unshown when toasts are switched on again.
//
// It ends with status 0 on SIGINT or SIGTERM (after the poll under way), after one poll with --once,
// and with --until-empty at the first poll that finds the schedule empty, once everything delivered
// up to then is shown. Status 1 when the store cannot be opened or fails (other than being busy, which
// it waits out), 2 for arguments it does not know.

#include <string>
#include <vector>

namespace Lnp {

// Runs `lnp watch` with the arguments after the command word; returns the exit status above.
int Watch(const std::vector<std::string>& args);

}  // namespace Lnp
