// lnp: local notifications from the command line. Each command adds itself to the one parser
// (command_line.h); the order here is the order of `lnp help`.

#include <memory>

#include "command_line.h"
#include "commands.h"
#include "preview.h"
#include "status.h"
#include "watch.h"

namespace {

// `lnp watch` reads its own arguments: everything after the command word is handed to it as is.
void AddWatch(Lnp::CommandLine& lnp) {
  auto self = std::make_shared<CLI::App*>(nullptr);
  CLI::App& watch = lnp.Add("watch", "watch [--once] [--until-empty] [--interval MS]",
                            "show the toasts as they fall due", [self] { return Lnp::Watch((*self)->remaining()); });
  *self = &watch;
  watch.prefix_command();
  watch.footer(
      "  --once          one poll, then exit\n"
      "  --until-empty   exit at the first poll that finds the schedule empty\n"
      "  --interval MS   milliseconds between polls (default 200)");
}

}  // namespace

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
  AddWatch(lnp);
  Lnp::AddStatus(lnp);
  lnp.Section("Help");
  lnp.AddHelp();
  return lnp.Run(argc, argv);
}
