/*
 * Tests how the agent reads, writes and finds desktop entries. Table cases cover parsing the
 * Desktop Entry group, splitting Exec into words with field codes expanded, the text written for a
 * registration, checks on application ids and action names, the object path for an id, and the
 * folder list built from base-directory variables. FindDesktopEntry runs over a temporary tree
 * made with mkdtemp and removed when the test ends.
 */
#include "agent/desktop_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

// Desktop entries as the agent finds, reads and writes them: pure functions over texts, and the
// search over folders of a temporary tree.

namespace Lnp::Agent {
namespace {

using Words = std::vector<std::string>;

// The expected values show DesktopEntry's field order: name, icon, exec, DBusActivatable, Hidden,
// X-Lnp-Registered, then the path. Only the literal "true" sets a boolean, and a localized key
// such as Name[de] is skipped.
TEST(DesktopEntry, ReadsTheDesktopEntryGroupOnly) {
  const struct {
    const char* name;
    const char* text;
    std::optional<DesktopEntry> expected;
  } cases[] = {
      {"the keys it needs, escapes read, others skipped",
       "# comment\n[Desktop Entry]\nType=Application\nName = Chat\\sRoom\nName[de]=Plauderraum\nIcon=chat\n"
       "Exec=chat --new %U\nDBusActivatable=true\nX-Lnp-Registered=true\n",
       DesktopEntry{"Chat Room", "chat", "chat --new %U", true, false, true, "/e.desktop"}},
      {"another group's keys do not count", "[Desktop Entry]\nName=A\n[Desktop Action new]\nName=New\nExec=other\n",
       DesktopEntry{"A", "", "", false, false, false, "/e.desktop"}},
      {"Hidden, and a boolean that is not 'true'", "[Desktop Entry]\nHidden=true\nDBusActivatable=1\n",
       DesktopEntry{"", "", "", false, true, false, "/e.desktop"}},
      {"keys before the group and lines without '=' ignored", "Name=X\n[Desktop Entry]\nbroken\nName=Y\r\n",
       DesktopEntry{"Y", "", "", false, false, false, "/e.desktop"}},
      {"no group", "Name=X\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // The path argument is copied into the entry unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDesktopEntry(c.text, "/e.desktop"), c.expected) << c.name;
  }
}

// %f, %F, %u, %U and the deprecated codes expand to nothing, while %i becomes "--icon" followed by
// the icon, %c the name, %k the entry path, and %% a single %. A quote left open, an empty Exec,
// or an Exec that expands to no words at all gives nullopt.
TEST(DesktopEntry, ExecBecomesWordsWithFieldCodesExpanded) {
  DesktopEntry entry{"My App", "app-icon", "", false, false, false, "/apps/org.example.App.desktop"};
  const struct {
    const char* exec;
    std::optional<Words> words;
  } cases[] = {
      {"app", Words{"app"}},
      {"app %f %F %u %U --x", Words{"app", "--x"}},
      {"app %i %c %k 100%%", Words{"app", "--icon", "app-icon", "My App", "/apps/org.example.App.desktop", "100%"}},
      {"app --file=%f %d %D %n %N %v %m", Words{"app", "--file="}},
      {R"("/opt/my app/run" "a \"quoted\" \$HOME \\ \`x\`" plain)",
       Words{"/opt/my app/run", R"(a "quoted" $HOME \ `x`)", "plain"}},
      {"  app   two  ", Words{"app", "two"}},
      {"\"unterminated", std::nullopt},
      {"", std::nullopt},
      {"%f", std::nullopt},
  };
  for (const auto& c : cases) {
    entry.exec = c.exec;
    EXPECT_EQ(ExecArguments(entry), c.words) << c.exec;
  }
  // With the icon cleared, %i expands to nothing.
  entry.icon.clear();
  entry.exec = "app %i";
  EXPECT_EQ(ExecArguments(entry), Words{"app"}) << "%i without an icon";
}

// Each word that QuotedExecArgument writes and ExecArguments reads back must come out unchanged,
// including quotes, backquotes, dollar signs, backslashes and percent signs.
TEST(DesktopEntry, QuotedArgumentsComeBackAsTheyWereThroughTheFile) {
  for (const std::string word : {"/usr/bin/node", "/home/me/my app/main.js", R"(a"b`c$d\e%f)", "100%"}) {
    const std::string text =
        DesktopEntryText({"N", "", QuotedExecArgument(word) + " " + QuotedExecArgument("--flag"), false});
    const auto entry = ParseDesktopEntry(text, "/p");
    ASSERT_TRUE(entry);
    EXPECT_EQ(ExecArguments(*entry), (Words{word, "--flag"})) << text;
  }
}

// The name's newline is written as the escape \n, and empty Icon and Exec lines are left out.
// DBusActivatable is written only when true, while NoDisplay and X-Lnp-Registered appear in both
// outputs.
TEST(DesktopEntry, TheTextOfARegistration) {
  EXPECT_EQ(DesktopEntryText({"Reminders\nplus", "/icons/r.png", "run %U", true}),
            "[Desktop Entry]\nType=Application\nName=Reminders\\nplus\nIcon=/icons/r.png\nExec=run %U\n"
            "NoDisplay=true\nDBusActivatable=true\nX-Lnp-Registered=true\n");
  EXPECT_EQ(DesktopEntryText({"R", "", "", false}),
            "[Desktop Entry]\nType=Application\nName=R\nNoDisplay=true\nX-Lnp-Registered=true\n");
}

// A valid id has at least two dot-separated segments, none empty and none starting with a digit,
// and uses only ASCII letters, digits, '-' and '_'. Its limit is 255 bytes: "a." plus 252 b's is
// 254+1 = 255 bytes and passes, while plus 254 b's (257 bytes) fails.
TEST(DesktopEntry, ApplicationIdsActionNamesAndObjectPaths) {
  const struct {
    std::string id;
    bool valid;
  } ids[] = {
      {"org.example.App", true},
      {"org.example-site.my_app2", true},
      {"a.b", true},
      {"App", false},               // one segment
      {"org.2example.App", false},  // a segment starting with a digit
      {"org..App", false},
      {".org.App", false},
      {"org.App.", false},
      {"org.exa mple", false},
      {"org/example.App", false},
      {"org.example.Äpp", false},
      {"", false},
      {"a." + std::string(252, 'b'), true},  // 255 bytes
      {"a." + std::string(254, 'b'), false},
  };
  for (const auto& c : ids) EXPECT_EQ(ValidApplicationId(c.id), c.valid) << c.id;

  // Each dot becomes a slash, each hyphen an underscore, and the result begins with '/'.
  EXPECT_EQ(ApplicationObjectPath("org.example-site.My_App"), "/org/example_site/My_App");

  // Action names must be non-empty and free of spaces and colons, and a 256-character name is
  // rejected.
  for (const auto& [name, valid] : std::vector<std::pair<std::string, bool>>{{"default", true},
                                                                             {"snooze-5.min", true},
                                                                             {"", false},
                                                                             {"a b", false},
                                                                             {"a:b", false},
                                                                             {std::string(256, 'a'), false}}) {
    EXPECT_EQ(ValidActionName(name), valid) << name;
  }
}

TEST(DesktopEntry, FoldersFollowTheBaseDirectoryRules) {
  using Paths = std::vector<std::filesystem::path>;
  // The arguments are the data home, the colon-separated data dirs, and the home folder. Relative
  // and empty entries in the list are dropped, and each folder gets "applications" appended.
  EXPECT_EQ(ApplicationFolders("/data", "/a:relative:/b:", "/home/me"),
            (Paths{"/data/applications", "/a/applications", "/b/applications"}));
  // With no data home, the home folder's .local/share is used. With no data dirs, /usr/local/share
  // and /usr/share are used.
  EXPECT_EQ(ApplicationFolders(nullptr, nullptr, "/home/me"),
            (Paths{"/home/me/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}));
  // Empty strings fall back as null does, and with no home there is no user folder at all.
  EXPECT_EQ(ApplicationFolders("", "", nullptr), (Paths{"/usr/local/share/applications", "/usr/share/applications"}));
}

TEST(DesktopEntry, TheFirstFileFoundStandsForTheApplication) {
  std::string base = (std::filesystem::temp_directory_path() / "lnp-entries-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in base's own buffer, so base then names the folder it created.
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::filesystem::path home = std::filesystem::path(base) / "home";
  const std::filesystem::path system = std::filesystem::path(base) / "system";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(system);
  const auto write = [](const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; };
  write(home / "org.example.Mine.desktop", "[Desktop Entry]\nName=Mine\nExec=mine\n");
  write(system / "org.example.Mine.desktop", "[Desktop Entry]\nName=System\nExec=system\n");
  write(home / "org.example.Gone.desktop", "[Desktop Entry]\nHidden=true\n");
  write(system / "org.example.Gone.desktop", "[Desktop Entry]\nName=Gone\nExec=gone\n");
  write(system / "org.example.Other.desktop", "[Desktop Entry]\nName=Other\n");

  // Order matters: home is searched before system.
  const std::vector<std::filesystem::path> folders{home, system};
  const struct {
    const char* app;
    std::optional<std::string> name;
  } cases[] = {
      {"org.example.Mine", "Mine"},       {"org.example.Other", "Other"},
      {"org.example.Gone", std::nullopt},  // deleted by the user's Hidden entry
      {"org.example.None", std::nullopt}, {"../system/org.example.Other", std::nullopt},  // no desktop file id
  };
  for (const auto& c : cases) {
    const auto entry = FindDesktopEntry(c.app, folders);
    EXPECT_EQ(entry ? std::optional(entry->name) : std::nullopt, c.name) << c.app;
  }
  // The path returned is the file found first, in home.
  EXPECT_EQ(FindDesktopEntry("org.example.Mine", folders)->path, home / "org.example.Mine.desktop");
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace Lnp::Agent
