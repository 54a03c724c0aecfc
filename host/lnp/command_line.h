#pragma once

// lnp's command line: one parser (CLI11) for every command, one form of help and one form of
// usage error.
//
// A command is added with CommandLine::Add: its declare function puts its options and positionals
// on the command's own parser, bound to variables its run function captures, and the run function
// is called once the whole command line was read without error:
//
//   void AddGreet(CommandLine& lnp) {
//     auto name = std::make_shared<std::string>();
//     lnp.Add("greet", "greet NAME", "say hello",
//             [name](CLI::App& greet) { greet.add_option("NAME", *name, "who is greeted")->required(); },
//             [name] { return Hello(*name); });
//   }
//
// A parser is made only for the commands a command line can reach: when it names one command and
// no other word of it is a command's name, that one alone (a start of lnp pays for one command's
// parser, not for all of them); otherwise every command's, as for help.
//
// CLI11 then gives `lnp greet --help`, `lnp help greet`, the line in `lnp help`, and a usage
// error (exit status 2) for anything the declarations do not take; a run function that finds more
// wrong reports it with CommandLine::UsageError, so every usage error has the same form:
//   lnp greet: <what is wrong>
//   usage: lnp greet NAME
//   Run 'lnp help greet' for more.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace Lnp {

// The options before the command, as given; resolved by each command when it runs.
struct GlobalOptions {
  std::optional<std::string> store;
  std::optional<std::string> component;
  // --table (true) or --json (false), before the command or after it; nothing: as standard output
  // is a terminal or not (table.h).
  std::optional<bool> table;
};

// The component library the options name: --component, else Projection::LocateComponent's (from
// $LNP_COMPONENT or lnp's own folder); throws its ComponentError when it finds none.
std::filesystem::path ComponentLibrary(const GlobalOptions& global);

class CommandLine {
 public:
  // The parser of "lnp" with --store, --component, --json, --table, --version and `help [COMMAND]`.
  CommandLine();
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // Starts a group of commands under heading in `lnp help`.
  void Section(std::string heading);
  // Adds command `name`: synopsis is its usage after "lnp " ("get ID"), summary the text of its
  // line in `lnp help` and the start of its own help; declare puts its options on its parser when
  // Run makes that; run returns the exit status.
  void Add(std::string name, std::string synopsis, std::string summary, std::function<void(CLI::App&)> declare,
           std::function<int()> run);
  // Puts --json and --table on a command that prints either (table.h).
  void OutputFlags(CLI::App& command);
  // The options before the command, filled in by Run's parse.
  const GlobalOptions& Global() const { return global_; }

  // Adds `help [COMMAND]`: the overview, or the help of one command.
  void AddHelp();

  // Parses the arguments and runs the chosen command, returning its exit status; 0 after help or
  // the version (on standard output), 2 after a usage error (on standard error). Before the
  // command runs, LNP_TOAST_STORE is set to --store (or to "default" when neither names a store),
  // ahead of anything that loads the toast platform: an lnp command never works on a store that
  // dies with the process.
  int Run(int argc, char** argv);
  // Writes the usage error of the command in the one form (above) and returns ExitUsage.
  int UsageError(const CLI::App& command, std::string_view message) const;
  // The overview `lnp help` prints.
  std::string Overview() const;

 private:
  struct Entry {
    std::string name;
    std::string synopsis;
    std::string summary;
    std::function<void(CLI::App&)> declare;
    std::function<int()> run;
    CLI::App* app = nullptr;  // the command's parser, once made
  };
  class Formatter;

  const Entry* Find(const CLI::App* app) const;
  // Makes the parser of each command the arguments can reach (see above), in the order added.
  void MakeParsers(int argc, char** argv);

  CLI::App app_;
  std::shared_ptr<Formatter> formatter_;
  GlobalOptions global_;
  std::vector<std::pair<std::string, std::vector<Entry>>> sections_;
};

}  // namespace Lnp
