/*
 * Parses lnp's command line with one CLI11 App; commands registered through Add sit in headed
 * sections. Run first has MakeParsers turn only the entries the arguments can reach into
 * subcommand parsers, each filled by its declare. It then parses, maps CLI11's help, version and
 * parse exceptions to exit statuses, exports the store choice into the environment and calls the
 * parsed entry's run. Formatter and Overview read sections_, so every Add and AddHelp must come
 * before Run.
 */
#include "command_line.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "cli.h"
#include "projection/component_location.h"

#ifndef LNP_VERSION
// Used only when the build defines no LNP_VERSION; it ends up in the --version text.
#define LNP_VERSION "0.0.0"
#endif

namespace Lnp {

namespace {

constexpr const char* SYNOPSIS = "lnp [--store PATH] [--component PATH] [--json|--table] COMMAND [ARGUMENTS]";

constexpr const char* OVERVIEW_HEAD =
    "Local notifications from the command line: JSON in; tables out at a terminal, JSON otherwise.\n";

constexpr const char* OVERVIEW_TAIL = R"(
Options, before the command
  --store PATH      the toast store file; default $LNP_TOAST_STORE, else "default":
                    $XDG_DATA_HOME/localnotification/toasts.db
  --component PATH  the component library; default $LNP_COMPONENT, else found from lnp's
                    own folder (../lib/localnotificationproxy/ installed, ../lib/ built)
  --json            print JSON even at a terminal (also after the command)
  --table           print a table even when standard output is no terminal (also after
                    the command)
  --version         lnp's version
  --help            this text; `lnp help COMMAND` or `lnp COMMAND --help` for one command

Time fields (at, firstAt, before, after) take milliseconds since 1970 or an ISO 8601 date-time,
local unless it ends in Z or an offset such as +01:00. lnp reads at most 16 MiB of input.

Exit status: 0 done, 1 the operation failed (the reason and its failure code on standard error),
2 the command line was not understood.
)";

// A summary line of the overview: the synopsis, then the summary from column 27 (on a line of
// its own when the synopsis is longer).
std::string OverviewLine(const std::string& synopsis, const std::string& summary) {
  constexpr std::size_t column = 27;
  std::string line = "  " + synopsis;
  // The +1 keeps at least one space before the summary: "  get ID" (8 characters) is padded with
  // 19 spaces to column 27, while a line of 27 or more characters breaks, and the summary starts
  // on the next line at column 27.
  if (line.size() + 1 > column) {
    line += "\n" + std::string(column, ' ');
  } else {
    line += std::string(column - line.size(), ' ');
  }
  std::istringstream lines(summary);
  std::string text;
  bool first = true;
  // Each further line of a multi-line summary is indented to column 27, so schedule's two-line
  // summary forms an aligned block.
  while (std::getline(lines, text)) {
    line += (first ? "" : "\n" + std::string(column, ' ')) + text;
    first = false;
  }
  return line + "\n";
}

}  // namespace

std::filesystem::path ComponentLibrary(const GlobalOptions& global) {
  if (global.component) return *global.component;
  return Projection::LocateComponent("--component PATH");
}

// Help of a command: its usage line first, in the form of lnp's usage errors.
class CommandLine::Formatter : public CLI::Formatter {
 public:
  // Holds a reference to its CommandLine, so help can be formatted only while that object lives;
  // 24 is CLI11's width for the option-name column.
  explicit Formatter(const CommandLine& owner) : owner_(owner) { column_width(24); }

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    const Entry* entry = owner_.Find(app);
    // Only app_ itself has no Entry, so `lnp --help` gets the overview instead of CLI11's own
    // layout.
    if (entry == nullptr) return owner_.Overview();
    std::string help = "usage: lnp " + entry->synopsis + "\n\n" + entry->summary + "\n";
    help += make_positionals(app);
    help += make_groups(app, mode);
    if (const std::string footer = make_footer(app); !footer.empty()) help += "\n" + footer;
    (void)name;
    return help;
  }

 private:
  const CommandLine& owner_;
};

CommandLine::CommandLine() : app_(OVERVIEW_HEAD, "lnp"), formatter_(std::make_shared<Formatter>(*this)) {
  app_.formatter(formatter_);
  app_.set_help_flag("-h,--help", "print this help");
  app_.set_version_flag("--version", "lnp " LNP_VERSION);
  // Zero commands is accepted so that `lnp --version` or `lnp --json` parse; Run then deals with
  // the missing command itself.
  app_.require_subcommand(0, 1);
  // Rejects only an empty value, as in --store ""; any other text passes unchecked.
  const auto path = CLI::Validator(
      [](const std::string& value) { return value.empty() ? std::string("needs a path") : std::string(); }, "PATH");
  app_.add_option("--store", global_.store, "the toast store file")->check(path);
  app_.add_option("--component", global_.component, "the component library")->check(path);
  OutputFlags(app_);
}

void CommandLine::OutputFlags(CLI::App& command) {
  CLI::Option* json = command.add_flag_callback(
      "--json", [this] { global_.table = false; }, "print JSON, even at a terminal");
  CLI::Option* table = command.add_flag_callback(
      "--table", [this] { global_.table = true; }, "print a table, even when standard output is no terminal");
  // Giving both flags to the same parser is a usage error; each callback writes the one shared
  // global_.table.
  json->excludes(table);
}

CommandLine::~CommandLine() = default;

void CommandLine::Section(std::string heading) { sections_.emplace_back(std::move(heading), std::vector<Entry>()); }

void CommandLine::Add(std::string name, std::string synopsis, std::string summary,
                      std::function<void(CLI::App&)> declare, std::function<int()> run) {
  if (sections_.empty()) Section("Commands");
  sections_.back().second.push_back(
      Entry{std::move(name), std::move(synopsis), std::move(summary), std::move(declare), std::move(run)});
}

void CommandLine::MakeParsers(int argc, char** argv) {
  const auto isCommand = [this](std::string_view word) {
    for (const auto& [heading, entries] : sections_) {
      for (const Entry& entry : entries) {
        if (entry.name == word) return true;
      }
    }
    return false;
  };
  // The command is the first word that is neither an option before it nor such an option's value.
  int at = 1;
  std::string_view chosen;
  while (at < argc) {
    const std::string_view word = argv[at];
    if (word == "--store" || word == "--component") {
      at += 2;
      continue;
    }
    if (word.starts_with("--store=") || word.starts_with("--component=") || word == "--json" || word == "--table") {
      ++at;
      continue;
    }
    if (!word.starts_with("-")) chosen = word;
    break;
  }
  // CLI11 reads a word that names a command as that command wherever it stands, so the parsers of
  // every command shape a command line holding such a word; help needs every command's as well.
  bool onlyChosen = !chosen.empty() && chosen != "help" && isCommand(chosen);
  for (int i = 1; onlyChosen && i < argc; ++i) {
    // i != at skips the chosen word itself; `lnp list get` still makes every parser, since "get"
    // would be read as a command.
    if (i != at && isCommand(argv[i])) onlyChosen = false;
  }
  for (auto& [heading, entries] : sections_) {
    for (Entry& entry : entries) {
      // A parser already made is kept, not made twice; an entry never made keeps app null, so Find
      // never returns it.
      if (entry.app != nullptr || (onlyChosen && entry.name != chosen)) continue;
      entry.app = app_.add_subcommand(entry.name, entry.summary);
      entry.app->formatter(formatter_);
      entry.declare(*entry.app);
    }
  }
}

const CommandLine::Entry* CommandLine::Find(const CLI::App* app) const {
  for (const auto& [heading, entries] : sections_) {
    for (const Entry& entry : entries) {
      if (entry.app == app) return &entry;
    }
  }
  return nullptr;
}

std::string CommandLine::Overview() const {
  std::string text = "usage: " + std::string(SYNOPSIS) + "\n\n" + OVERVIEW_HEAD;
  for (const auto& [heading, entries] : sections_) {
    text += "\n" + heading + "\n";
    for (const Entry& entry : entries) text += OverviewLine(entry.synopsis, entry.summary);
  }
  return text + OVERVIEW_TAIL;
}

void CommandLine::AddHelp() {
  // Shared because both the declare and run closures outlive AddHelp and must see the value the
  // parse writes.
  auto topic = std::make_shared<std::string>();
  const auto declare = [topic](CLI::App& help) { help.add_option("COMMAND", *topic, "the command to explain"); };
  Add("help", "help [COMMAND]", "this text, or the help of one command", declare, [this, topic] {
    if (topic->empty()) {
      std::cout << Overview();
      return ExitSuccess;
    }
    for (const auto& [heading, entries] : sections_) {
      for (const Entry& entry : entries) {
        if (entry.name == *topic) {
          // entry.app is set here: choosing help makes every command's parser.
          std::cout << entry.app->help();
          return ExitSuccess;
        }
      }
    }
    return UsageError(*app_.get_subcommand("help"), "unknown command '" + *topic + "'");
  });
}

int CommandLine::UsageError(const CLI::App& command, std::string_view message) const {
  // A command's errors name it and its synopsis; errors on app_, which has no Entry, get the
  // general form.
  if (const Entry* entry = Find(&command)) {
    std::cerr << "lnp " << command.get_name() << ": " << message << "\nusage: lnp " << entry->synopsis
              << "\nRun 'lnp help " << command.get_name() << "' for more." << std::endl;
  } else {
    std::cerr << "lnp: " << message << "\nusage: " << SYNOPSIS << "\nRun 'lnp help' for the commands." << std::endl;
  }
  return ExitUsage;
}

int CommandLine::Run(int argc, char** argv) {
  // Bare `lnp` is a usage error: the overview goes to standard error with status 2.
  if (argc <= 1) {
    std::cerr << Overview();
    return ExitUsage;
  }
  MakeParsers(argc, argv);
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // CLI11's help() passes on to the command that was parsed, so `lnp list --help` prints list's
    // help through Formatter and `lnp --help` prints the overview.
    std::cout << app_.help();
    return ExitSuccess;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app_.help();
    return ExitSuccess;
  } catch (const CLI::CallForVersion& version) {
    // what() holds the text given to set_version_flag, "lnp " followed by the version.
    std::cout << version.what() << std::endl;
    return ExitSuccess;
  } catch (const CLI::ParseError& error) {
    const std::vector<CLI::App*> chosen = app_.get_subcommands();
    // What CLI11 calls an unexpected argument is, before any command, a command lnp lacks.
    constexpr std::string_view unexpected = "The following argument was not expected: ";
    // For example, `lnp frobnicate` yields CLI11's "...not expected: frobnicate" with no command
    // parsed, and it is reported as unknown command 'frobnicate'; `lnp --bogus` starts with '-'
    // and keeps CLI11's message.
    if (const std::string_view message = error.what();
        chosen.empty() && message.starts_with(unexpected) && !message.substr(unexpected.size()).starts_with("-")) {
      return UsageError(app_, "unknown command '" + std::string(message.substr(unexpected.size())) + "'");
    }
    return UsageError(chosen.empty() ? app_ : *chosen.front(), error.what());
  }
  // Set before entry.run so that whatever loads the toast platform sees it: --store wins, an
  // inherited non-empty value is kept, and an unset or empty one becomes "default".
  if (global_.store) {
    ::setenv("LNP_TOAST_STORE", global_.store->c_str(), 1);
  } else if (const char* inherited = std::getenv("LNP_TOAST_STORE"); inherited == nullptr || *inherited == '\0') {
    ::setenv("LNP_TOAST_STORE", "default", 1);
  }
  for (const auto& [heading, entries] : sections_) {
    for (const Entry& entry : entries) {
      if (entry.app == nullptr || !entry.app->parsed()) continue;
      // Only these commands set LNP_TOAST_STORE_MODE to "existing"; every other command runs with
      // whatever the environment held.
      for (const char* reading : {"ids", "list", "get", "type", "permission"})
        if (entry.name == reading) ::setenv("LNP_TOAST_STORE_MODE", "existing", 1);
      // The first parsed entry runs; require_subcommand allows at most one.
      return entry.run();
    }
  }
  // The parse succeeded without a command, as in `lnp --json`: the overview goes to standard error
  // with status 2.
  std::cerr << Overview();
  return ExitUsage;
}

}  // namespace Lnp
