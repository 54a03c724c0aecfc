#pragma once

// `lnp preview [--now ISO] [FILE|-]`: when the toasts of the records would be delivered. The
// records are scheduled by the component's own C++ classes against a fresh in-memory store, with
// the device clock standing at --now (the present moment by default) in the process's time zone,
// so nothing of the user's store is read or changed. Prints one JSON object per toast and line, in
// schedule order:
//   {"id":1,"occurrence":1,"tag":"1","deliveryTime":"2024-03-14T08:30:00"}
// the delivery time as a local reading (fractions of a second only when there are any). When a
// record fails, the toasts added before it are printed, then the failure; the status is 1.

#include <string>
#include <vector>

namespace Lnp {

// Runs `lnp preview` with the arguments after the command word; returns the exit status (cli.h).
int Preview(const std::vector<std::string>& args);

}  // namespace Lnp
