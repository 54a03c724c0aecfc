// lnp: local notifications from the command line. Each command adds itself to the one parser
// (command_line.h); the order here is the order of `lnp help`.

#include "activations.h"
#include "command_line.h"
#include "commands.h"
#include "preview.h"
#include "status.h"
#include "watch.h"

int main(int argc, char** argv) {
  Lnp::CommandLine lnp;
  lnp.Section("Scheduling");
  Lnp::AddScheduling(lnp);
  Lnp::AddPreview(lnp);
  lnp.Section("Listing");
  Lnp::AddListing(lnp);
  lnp.Section("Removing");
  Lnp::AddRemoving(lnp);
  lnp.Section("Delivery");
  Lnp::AddWatch(lnp);
  Lnp::AddActivations(lnp);
  Lnp::AddStatus(lnp);
  lnp.Section("Help");
  lnp.AddHelp();
  return lnp.Run(argc, argv);
}
