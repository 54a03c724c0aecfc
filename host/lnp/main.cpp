// lnp: local notifications from the command line. Each command adds itself to the one parser
// (command_line.h); the order here is the order of `lnp help`.

#include <sqlite3.h>

#include "activations.h"
#include "apps.h"
#include "command_line.h"
#include "commands.h"
#include "preview.h"
#include "remind.h"
#include "status.h"
#include "watch.h"

int main(int argc, char** argv) {
  // lnp runs one command and ends, so SQLite is tuned for that before its first use: no memory
  // statistics (a mutex around every allocation) and page buffers taken as pages are read, not
  // twenty at the first read. Refused settings leave SQLite's defaults, which work as well.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  Lnp::CommandLine lnp;
  lnp.Section("Scheduling");
  Lnp::AddScheduling(lnp);
  Lnp::AddRemind(lnp);
  Lnp::AddPreview(lnp);
  lnp.Section("Listing");
  Lnp::AddListing(lnp);
  lnp.Section("Removing");
  Lnp::AddRemoving(lnp);
  lnp.Section("Delivery");
  Lnp::AddWatch(lnp);
  Lnp::AddActivations(lnp);
  Lnp::AddStatus(lnp);
  Lnp::AddApps(lnp);
  lnp.Section("Help");
  lnp.AddHelp();
  return lnp.Run(argc, argv);
}
