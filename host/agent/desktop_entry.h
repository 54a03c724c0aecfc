#pragma once

// Applications' desktop entries (ID.desktop in the XDG data folders): found, read and written as
// the Desktop Entry format has them, so that a click can start an application that is not running
// and lnp can register one. Pure but for FindDesktopEntry, which reads the files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Lnp::Agent {

// What the agent needs of an application's [Desktop Entry] group; texts unescaped, unlocalised.
struct DesktopEntry {
  std::string name;
  std::string icon;
  std::string exec;  // as the file has it, quoting and field codes included
  bool dbusActivatable = false;
  bool hidden = false;
  bool lnpRegistered = false;  // written by `lnp app register` (X-Lnp-Registered=true)
  std::filesystem::path path;

  friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The key that marks the entries lnp wrote, so that it removes no other.
inline constexpr const char* LnpRegisteredKey = "X-Lnp-Registered";

// The [Desktop Entry] group of a file's text; nothing when the text has none. Other groups,
// comments, localised keys ("Name[de]") and keys it does not need are skipped; a line that is no
// "key=value" is ignored rather than refused, as desktops do.
std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text, std::filesystem::path path);

// The "applications" folders searched, first match winning: $XDG_DATA_HOME (default
// $HOME/.local/share), then each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share). Relative
// folders are skipped, as the base directory rules say.
std::vector<std::filesystem::path> ApplicationFolders(const char* dataHome, const char* dataDirs, const char* home);
// The same from this process's environment.
std::vector<std::filesystem::path> ApplicationFolders();

// The entry of the application: the first readable ID.desktop in the folders. Nothing when there
// is none, the file has no [Desktop Entry] group, or it says Hidden=true (the entry was deleted);
// an application id that is no valid desktop file id finds nothing.
std::optional<DesktopEntry> FindDesktopEntry(std::string_view app, const std::vector<std::filesystem::path>& folders);

// Whether the id can name a desktop file and a bus name: at most 255 bytes, two or more
// '.'-separated non-empty segments of [A-Za-z0-9_-], none starting with a digit.
bool ValidApplicationId(std::string_view id);

// The object path of an application's bus name: "/" + the id, '.' becoming '/' and '-' '_'.
std::string ApplicationObjectPath(std::string_view id);

// Whether the text is a valid action name for org.freedesktop.Application: 1 to 255 bytes of
// [A-Za-z0-9.-].
bool ValidActionName(std::string_view name);

// The program and its arguments the entry's Exec stands for: split at unquoted spaces, quoted
// arguments unescaped, field codes expanded (%f %F %u %U and the deprecated ones dropped, %i as
// "--icon ICON" when there is an icon, %c the name, %k the entry's path, %% a '%'). Nothing when
// Exec is empty, has an unterminated quote, or names no program.
std::optional<std::vector<std::string>> ExecArguments(const DesktopEntry& entry);

// A word as one quoted Exec argument (quotes added, '"', '`', '$', '\' escaped, '%' doubled).
std::string QuotedExecArgument(std::string_view word);

// What `lnp app register` writes.
struct Registration {
  std::string name;
  std::string icon;  // empty: no Icon key
  std::string exec;  // an Exec value as the file holds it; empty: no Exec key
  bool dbusActivatable = false;
};

// The text of a desktop entry for the registration: Type=Application, Name, Icon and Exec when
// given, NoDisplay=true (it is no menu item), DBusActivatable=true when asked, and the lnp mark.
// Texts are escaped as string values are (\n, \t, \r, \\).
std::string DesktopEntryText(const Registration& registration);

}  // namespace Lnp::Agent
