#pragma once

// `lnp activations [--take] [--all-apps]`: the clicks on shown toasts that the delivery agent
// (`lnp watch`) recorded and no one has taken yet, oldest first, one JSON object per line:
//   {"app":"LocalNotificationProxy.App","id":3,"occurrence":1,"action":"done","inputs":{},
//    "options":{...},"time":"2026-12-14T18:30:02+01:00"}
// "id" and "occurrence" are the notification's (occurrence null when the options carry no trigger),
// "action" the pressed button's id ("" for a click on the toast itself), "inputs" the text typed
// into the toast's inputs by input id, "options" the notification's record as `lnp list` prints it
// (null when the component cannot be loaded or the stored text is damaged), "time" when it
// happened, local time with its UTC offset. --take removes what it printed, so each activation is
// printed by exactly one `lnp activations --take`, in whichever process. Works on the
// application lnp works on (LNP_APP_ID), or every application with --all-apps.

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "platform/clock/clock.h"
#include "projection/component.h"
#include "toaststore/activation_queue.h"

namespace Lnp {

// The activation as the JSON object above; component, when given, reads the stored options.
nlohmann::ordered_json ActivationJson(const Lnp::Storage::ActivationRecord& record,
                                      const Projection::Component* component);

// The notification id a toast's tag holds (every toast the component schedules carries one), or
// null for another tag.
nlohmann::ordered_json TagId(const std::string& tag);

// The instant as DateTimeText gives it (local, with its UTC offset); a placeholder outside years 1
// to 9999, where a line that reports an event must still be printed.
std::string TimeWithOffset(Platform::Instant instant);

// Adds `activations`. It ends with 0 after printing, 1 when the store fails (the failure on
// standard error, nothing taken).
void AddActivations(CommandLine& lnp);

}  // namespace Lnp
