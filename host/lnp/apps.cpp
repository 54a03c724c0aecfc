/*
 * Manages the desktop entries behind `lnp app register`, `list` and `remove`. RegistrationFolder
 * picks the folder from XDG_DATA_HOME or HOME. RegisterApplication checks the id and texts, then
 * writes the entry to a temporary file and renames it into place. Registered and Remove read
 * entries back through ReadEntry and act only on those the parsed entry marks as lnp's own.
 * Neither register nor remove touches an entry lnp did not mark. AddApps declares the three
 * subcommands, which share one Arguments, and dispatches on whichever was parsed.
 */
#include "apps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "platform/error.h"
#include "platform/failure_codes.h"
#include "platform/text/utf8.h"
#include "table.h"

namespace Lnp {
namespace {

using Lnp::Agent::DesktopEntry;

// Every failure raised here is a PlatformError with code E_FAIL and the given message.
[[noreturn]] void Fail(const std::string& message) {
  throw Platform::PlatformError(Platform::Failure::E_FAIL, message);
}

// A text a desktop entry can hold: UTF-8 without control characters.
void RequireEntryText(const std::string& what, const std::string& text) {
  // Bytes below 0x20 and the DEL byte 0x7F count as control characters. A newline in a name, for
  // example, would start a new line in the line-based entry. Text that Utf16Length does not accept
  // is refused as well.
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (control || !Platform::Text::Utf16Length(text)) {
    throw Platform::ArgumentError("the " + what + " must be UTF-8 text without control characters");
  }
}

// Returns nullopt when the file cannot be opened. Otherwise it returns whatever ParseDesktopEntry
// makes of the whole file's bytes.
std::optional<DesktopEntry> ReadEntry(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Lnp::Agent::ParseDesktopEntry(text, file);
}

// The entries lnp registered in the folder, by id.
std::vector<std::pair<std::string, DesktopEntry>> Registered(const std::filesystem::path& folder) {
  // Errors go into error instead of being thrown, so a missing or unreadable folder yields no
  // entries or only those read so far.
  std::vector<std::pair<std::string, DesktopEntry>> entries;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::path& file = item.path();
    // A file is kept only when it is a regular ".desktop" file whose stem is a valid application
    // id and which parses as an entry lnp registered.
    if (file.extension() != ".desktop" || !item.is_regular_file(error)) continue;
    const std::string id = file.stem().string();
    if (!Lnp::Agent::ValidApplicationId(id)) continue;
    if (auto entry = ReadEntry(file); entry && entry->lnpRegistered) entries.emplace_back(id, std::move(*entry));
  }
  // Sorted by id, so list output does not depend on directory order.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

// Register and remove need a folder and fail without one, whereas List treats a missing folder as
// no entries.
std::filesystem::path RequireFolder() {
  const std::filesystem::path folder = RegistrationFolder();
  if (folder.empty()) Fail("neither XDG_DATA_HOME nor HOME names a folder for desktop entries");
  return folder;
}

int Register(const std::string& id, const Lnp::Agent::Registration& registration, bool table) {
  try {
    const std::filesystem::path path = RegisterApplication(RequireFolder(), id, registration);
    if (table) {
      std::cout << "registered " << id << ": " << path.string() << std::endl;
    } else {
      PrintJson(nlohmann::ordered_json{{"id", id}, {"path", path.string()}});
    }
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure("app register", error);
  }
}

int List(bool table) {
  try {
    const std::filesystem::path folder = RegistrationFolder();
    // With no folder, the list is empty instead of a failure.
    const auto entries = folder.empty() ? decltype(Registered(folder))() : Registered(folder);
    if (table) {
      std::vector<std::vector<std::string>> rows;
      for (const auto& [id, entry] : entries) {
        // The OPENS WITH column shows "bus" for a D-Bus activatable entry, else its exec, else
        // "-".
        rows.push_back({id, entry.name, entry.dbusActivatable ? "bus" : entry.exec.empty() ? "-" : entry.exec});
      }
      PrintTable({"ID", "NAME", "OPENS WITH"}, rows);
    } else {
      nlohmann::ordered_json list = nlohmann::ordered_json::array();
      for (const auto& [id, entry] : entries) {
        list.push_back({{"id", id},
                        {"name", entry.name},
                        {"icon", entry.icon},
                        {"exec", entry.exec},
                        {"dbusActivatable", entry.dbusActivatable},
                        {"path", entry.path.string()}});
      }
      PrintJson(list);
    }
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure("app list", error);
  }
}

// The id is checked before it is joined into a path. A file that is missing, unparsable or not
// marked as lnp's is left in place and reported as a failure. On success nothing is printed.
int Remove(const std::string& id) {
  try {
    if (!Lnp::Agent::ValidApplicationId(id)) throw Platform::ArgumentError("'" + id + "' is no application id");
    const std::filesystem::path file = RequireFolder() / (id + ".desktop");
    const auto entry = ReadEntry(file);
    if (!entry) Fail("no desktop entry " + file.string());
    if (!entry->lnpRegistered) Fail(file.string() + " was not registered by lnp: left alone");
    std::filesystem::remove(file);
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure("app remove", error);
  }
}

}  // namespace

// Each variable is used only when it starts with '/'. XDG_DATA_HOME="/data" gives
// /data/applications. An unset or relative XDG_DATA_HOME falls back to HOME, so HOME="/home/u"
// gives /home/u/.local/share/applications. When neither variable is absolute, the path is empty.
std::filesystem::path RegistrationFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::filesystem::path(data) / "applications";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".local/share/applications";
  return {};
}

// The order is: validate the id, name, exec requirement and texts; refuse to replace a foreign
// entry; create the folder; write and rename. Nothing is written until every check has passed.
std::filesystem::path RegisterApplication(const std::filesystem::path& folder, const std::string& id,
                                          const Lnp::Agent::Registration& registration) {
  if (!Lnp::Agent::ValidApplicationId(id)) {
    throw Platform::ArgumentError("'" + id +
                                  "' is no application id: two or more '.'-separated parts of letters, digits, '_' "
                                  "and '-', none starting with a digit, at most 255 bytes");
  }
  if (registration.name.empty()) throw Platform::ArgumentError("the name must not be empty");
  if (registration.exec.empty() && !registration.dbusActivatable) {
    throw Platform::ArgumentError("an entry needs --exec unless the application is D-Bus activatable");
  }
  RequireEntryText("name", registration.name);
  RequireEntryText("icon", registration.icon);
  RequireEntryText("exec", registration.exec);
  const std::filesystem::path file = folder / (id + ".desktop");
  // Only an existing entry that parses and lacks lnp's mark blocks the write. An absent or
  // unreadable file is replaced.
  if (const auto existing = ReadEntry(file); existing && !existing->lnpRegistered) {
    Fail(file.string() + " exists and was not registered by lnp: left alone");
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) Fail("cannot create " + folder.string() + ": " + error.message());
  // Written beside it and renamed over it, so a reader sees the old entry or the new one.
  std::string temporary = (folder / ("." + id + ".desktop.XXXXXX")).string();
  // mkstemp replaces the XXXXXX in place, which is why it gets the string's mutable buffer. The
  // leading dot keeps the temporary file hidden, and its ".XXXXXX" suffix keeps it out of
  // Registered.
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) Fail("cannot write in " + folder.string() + ": " + std::generic_category().message(errno));
  const std::string text = Lnp::Agent::DesktopEntryText(registration);
  // Steps short-circuit in order. fchmod sets 0644, since mkstemp creates the file as 0600. The
  // whole text must go out in one write. fsync runs before the rename so that the renamed file has
  // its contents on disk.
  bool written = ::fchmod(descriptor, 0644) == 0 &&
                 ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                 ::fsync(descriptor) == 0;
  // errno from a failed step is saved before close can overwrite it.
  const int why = errno;
  // The descriptor is always closed, and a failing close also counts as a failed write.
  written = ::close(descriptor) == 0 && written;
  if (!written || std::rename(temporary.c_str(), file.c_str()) != 0) {
    // When the write succeeded, the failure was the rename, so errno is the rename's. Otherwise it
    // is the saved errno. The temporary file is removed in both cases.
    const int reason = written ? errno : why;
    ::unlink(temporary.c_str());
    Fail("cannot write " + file.string() + ": " + std::generic_category().message(reason));
  }
  return file;
}

void AddApps(CommandLine& lnp) {
  struct Arguments {
    std::string id;
    Lnp::Agent::Registration registration;
    CLI::App* registerCommand = nullptr;
    CLI::App* listCommand = nullptr;
    CLI::App* removeCommand = nullptr;
  };
  // One Arguments object is shared by the declare and run lambdas. id serves both register and
  // remove, because exactly one subcommand is required per run.
  auto arguments = std::make_shared<Arguments>();
  const auto declare = [&lnp, arguments](CLI::App& app) {
    app.require_subcommand(1, 1);
    CLI::App* add = app.add_subcommand("register", "write the application's desktop entry");
    add->add_option("ID", arguments->id, "the application id (reverse-DNS, as org.example.App)")->required();
    add->add_option("--name", arguments->registration.name, "the name shown for it")->required();
    add->add_option("--icon", arguments->registration.icon, "an icon name or an absolute path");
    add->add_option("--exec", arguments->registration.exec,
                    "the command that starts it, as a desktop entry's Exec (quoted words, %% for %)");
    add->add_flag("--dbus-activatable", arguments->registration.dbusActivatable,
                  "the session bus starts it under its id (org.freedesktop.Application)");
    // Output flags go to register and list only, since remove prints nothing on success.
    lnp.OutputFlags(*add);
    arguments->registerCommand = add;
    CLI::App* list = app.add_subcommand("list", "the entries lnp registered");
    lnp.OutputFlags(*list);
    arguments->listCommand = list;
    CLI::App* remove = app.add_subcommand("remove", "remove an entry lnp registered");
    remove->add_option("ID", arguments->id, "the application id")->required();
    arguments->removeCommand = remove;
  };
  lnp.Add("app", "app register ID --name NAME [--icon ICON] [--exec CMD] [--dbus-activatable] | list | remove ID",
          "the desktop entries by which lnp watch starts an application\non a click", declare, [&lnp, arguments] {
            const bool table = TableWanted(lnp.Global());
            // Dispatch follows whichever subcommand CLI11 marked parsed. Anything other than
            // register or list falls to remove, because require_subcommand(1, 1) allows exactly
            // one.
            if (arguments->registerCommand->parsed()) return Register(arguments->id, arguments->registration, table);
            if (arguments->listCommand->parsed()) return List(table);
            return Remove(arguments->id);
          });
}

}  // namespace Lnp
