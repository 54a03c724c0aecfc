#pragma once

// `lnp app register ID --name NAME [--icon ICON] [--exec CMD] [--dbus-activatable]`: writes the
// application's desktop entry, $XDG_DATA_HOME/applications/ID.desktop (default
// ~/.local/share/applications), so that `lnp watch` can start it when one of its toasts is clicked
// and desktops show its name and icon. The entry is marked as lnp's (X-Lnp-Registered=true) and
// written atomically; an entry of the same id that lnp did not write is left alone (exit 1).
// `lnp app list`: the entries lnp registered there (a table at a terminal, else JSON).
// `lnp app remove ID`: removes an entry lnp registered; exit 1 when there is none.

#include <filesystem>

#include "agent/desktop_entry.h"
#include "command_line.h"

namespace Lnp {

// Where lnp registers entries: $XDG_DATA_HOME/applications, else $HOME/.local/share/applications;
// empty when neither variable names an absolute folder.
std::filesystem::path RegistrationFolder();

// Writes the entry for the id into folder, replacing one lnp wrote before. Throws ArgumentError for
// an invalid id, an empty name, no Exec without DBusActivatable, or a text that is not valid UTF-8;
// PlatformError when another program's entry is there or the file cannot be written (nothing is
// left half-written).
std::filesystem::path RegisterApplication(const std::filesystem::path& folder, const std::string& id,
                                          const Lnp::Agent::Registration& registration);

// Adds `app`.
void AddApps(CommandLine& lnp);

}  // namespace Lnp
