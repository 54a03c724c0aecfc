// lnp: local notifications from the command line. Reads the options before the command, chooses
// the toast store and the component library, and hands the rest of the command line to the
// command.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "preview.h"
#include "projection/component_location.h"
#include "status.h"
#include "watch.h"

namespace {

using Lnp::Arguments;

// The value of "--name VALUE" or "--name=VALUE" at args[i] (moving i past it); nothing when
// args[i] is another argument. A missing or empty value is a usage error, reported here.
std::optional<std::string> OptionValue(const Arguments& args, std::size_t& i, std::string_view name, bool& failed) {
  const std::string& arg = args[i];
  std::optional<std::string> value;
  if (arg == name) {
    if (i + 1 < args.size()) value = args[++i];
  } else if (arg.starts_with(std::string(name) + "=")) {
    value = arg.substr(name.size() + 1);
  } else {
    return std::nullopt;
  }
  if (!value || value->empty()) {
    Lnp::UsageError(std::string(name) + " needs a path");
    failed = true;
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args(argv + 1, argv + argc);
  std::optional<std::string> store;
  std::optional<std::string> component;
  std::size_t at = 0;
  for (; at < args.size(); ++at) {
    bool failed = false;
    if (auto value = OptionValue(args, at, "--store", failed); value || failed) {
      if (failed) return Lnp::ExitUsage;
      store = std::move(value);
    } else if (auto path = OptionValue(args, at, "--component", failed); path || failed) {
      if (failed) return Lnp::ExitUsage;
      component = std::move(path);
    } else if (args[at] == "--help" || args[at] == "-h") {
      std::cout << Lnp::UsageText();
      return Lnp::ExitSuccess;
    } else if (args[at].starts_with("-")) {
      return Lnp::UsageError("unknown option '" + args[at] + "'");
    } else {
      break;
    }
  }
  if (at == args.size()) {
    std::cerr << Lnp::UsageText();
    return Lnp::ExitUsage;
  }
  const std::string command = args[at];
  const Arguments rest(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());

  // Chosen before anything loads the toast platform, which reads LNP_TOAST_STORE once. An lnp
  // command never works on a store that dies with the process, so the default is the user's file.
  if (store) {
    ::setenv("LNP_TOAST_STORE", store->c_str(), 1);
  } else if (const char* inherited = std::getenv("LNP_TOAST_STORE"); inherited == nullptr || *inherited == '\0') {
    ::setenv("LNP_TOAST_STORE", "default", 1);
  }

  using ComponentCommand = int (*)(const std::filesystem::path&, const Arguments&);
  struct Entry {
    std::string_view name;
    ComponentCommand run;
  };
  static constexpr Entry COMMANDS[] = {
      {"schedule", &Lnp::Schedule},
      {"update", &Lnp::Update},
      {"ids", &Lnp::Ids},
      {"list", &Lnp::List},
      {"get", &Lnp::Get},
      {"type", &Lnp::Type},
      {"cancel", &Lnp::Cancel},
      {"clear", &Lnp::Clear},
      {"cancel-all", &Lnp::CancelAll},
      {"clear-all", &Lnp::ClearAll},
      {"permission", &Lnp::Permission},
  };
  for (const Entry& entry : COMMANDS) {
    if (entry.name != command) continue;
    if (!component) {
      try {
        component = Projection::LocateComponent("--component PATH").string();
      } catch (const std::exception& error) {
        return Lnp::ReportFailure(command, error);
      }
    }
    return entry.run(*component, rest);
  }
  if (command == "preview") return Lnp::Preview(rest);
  if (command == "watch") return Lnp::Watch(rest);
  if (command == "status") return Lnp::Status(rest);
  if (command == "help") {
    std::cout << Lnp::UsageText();
    return Lnp::ExitSuccess;
  }
  return Lnp::UsageError("unknown command '" + command + "'");
}
