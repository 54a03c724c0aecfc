// A click on a toast brings its application up, running or not: over a private session bus that
// starts a D-Bus activatable fake application from its .service file, or through a desktop
// entry's Exec; the activation waits in the queue for the application either way. The launcher
// badge seen on the bus, and `lnp app`'s entries checked with desktop-file-validate.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/lnp/run_lnp.h"
#include "host/lnp/watch_testing.h"
#include "support/private_session_bus.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Reads the whole file into one string. A file that cannot be opened reads as empty, so the
// polling loops below can call this before the fake application has written anything.
std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parses each non-empty line of the file as one JSON value. A record file not yet written gives an
// empty vector, which is what the polling loops wait past.
std::vector<json> JsonLines(const std::filesystem::path& file) {
  std::vector<json> lines;
  for (const std::string& line : Lines(ReadText(file))) {
    if (!line.empty()) lines.push_back(json::parse(line));
  }
  return lines;
}

// Resolves a path against LNP_SOURCE_DIR when it is set and non-empty. Otherwise it climbs four
// levels from this file (tests/host/lnp/file → tests/host/lnp → tests/host → tests → the folder
// above tests), so "tests/host/lnp/fake_application.py" names the script beside this file.
std::filesystem::path SourceFile(const std::string& relative) {
  if (const char* source = std::getenv("LNP_SOURCE_DIR"); source && *source) {
    return std::filesystem::path(source) / relative;
  }
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / relative;
}

// desktop-file-validate's verdict on the file: empty when it passes, what it said otherwise.
std::optional<std::string> Invalid(const std::filesystem::path& file) {
  // The validator's output is captured in validate.txt beside the entry and overwritten on each
  // call, so the text returned belongs to this file only.
  const std::filesystem::path said = file.parent_path() / "validate.txt";
  const int status =
      std::system(("desktop-file-validate '" + file.string() + "' >'" + said.string() + "' 2>&1").c_str());
  // Exit status zero passes; any other status, the shell's own failures included, returns whatever
  // was captured.
  if (status == 0) return std::nullopt;
  return ReadText(said);
}

// Only the fixed /usr/bin path is checked, not the search path.
bool HaveValidator() { return ::access("/usr/bin/desktop-file-validate", X_OK) == 0; }

// Gives each test its own store, with a folder for desktop entries and one for bus .service files.
// The bus is started only by the tests that call StartBus.
class LnpAppOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    apps = store.Folder() / "apps";
    services = apps / "services";
    std::filesystem::create_directories(services);
    std::filesystem::create_directories(apps / "data");
    // XDG_DATA_HOME points at apps/data, so `lnp app register` writes its entries into
    // apps/data/applications. That is the folder the register test reads back.
    environment = store.Variables("UTC");
    environment["XDG_DATA_HOME"] = (apps / "data").string();
    // No system entry can stand in for the ones the tests write.
    environment["XDG_DATA_DIRS"] = (apps / "nowhere").string();
  }

  // Starts a private bus with a notification server that can also start services from the .service
  // files in the services folder. Its address reaches every later lnp call through the
  // environment.
  void StartBus() {
    if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
    bus.emplace(PrivateSessionBus::Services::NotificationServer, std::vector<std::filesystem::path>{services});
    ASSERT_TRUE(bus->Running());
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus->Address();
  }

  // Polls the recorded bus calls until at least count Notify calls have been made and returns the
  // id of the count-th one; NotifiedId(1) returns the id of the first. If they never arrive, the
  // expectation fails and 0 is returned.
  std::uint32_t NotifiedId(std::size_t count) {
    std::vector<json> notified;
    EXPECT_TRUE(Eventually([&] {
      notified.clear();
      for (json& call : bus->Calls()) {
        if (call.at("method") == "Notify") notified.push_back(std::move(call));
      }
      return notified.size() >= count;
    }));
    return notified.size() >= count ? notified[count - 1].at("id").get<std::uint32_t>() : 0;
  }

  TemporaryStore store;
  std::filesystem::path apps;
  std::filesystem::path services;
  // Held in an optional so that tests that need no desktop never start a bus.
  std::optional<PrivateSessionBus> bus;
  Environment environment;
};

TEST_F(LnpAppOpen, ABusActivatableAppIsStartedByTheBusAndHandedTheActivationWithItsToken) {
  StartBus();
  const std::string app = "org.example.BusApp";
  const std::filesystem::path record = apps / "app.jsonl";
  // The .service file lets the bus start the fake application on demand, passing it the app id and
  // the record file it appends its JSON lines to.
  std::ofstream(services / (app + ".service"))
      << "[D-BUS Service]\nName=" << app << "\nExec=/usr/bin/python3 "
      << SourceFile("tests/host/lnp/fake_application.py").string() << " " << app << " " << record.string() << "\n";
  // LNP_APP_ID makes the toasts scheduled below belong to this application.
  environment["LNP_APP_ID"] = app;
  // Registered as D-Bus activatable, so a click reaches the app through the bus starting it rather
  // than through an Exec line.
  Lnp({"app", "register", app, "--name", "Bus App", "--dbus-activatable"}, {}, environment);

  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  // Badge 4 and two buttons; "later" carries launch false, so clicking it must not start the app.
  const json toast = {{"id", 1},
                      {"title", "Tea"},
                      {"badge", 4},
                      {"actions",
                       {{{"type", "button"}, {"id", "snooze"}, {"title", "Snooze"}},
                        {{"type", "button"}, {"id", "later"}, {"title", "Later"}, {"launch", false}}}},
                      {"trigger", json::object()}};
  Lnp({"schedule", "-"}, toast.dump(), environment);
  // The notification id as the "uint32:" argument form that bus->Control passes on.
  const std::string target = "uint32:" + std::to_string(NotifiedId(1));
  // A button that does not launch the app is recorded only; then one that does.
  ASSERT_TRUE(bus->Control("InvokeActionWithToken", {target, "string:later", "string:token-0"}));
  ASSERT_TRUE(bus->Control("InvokeActionWithToken", {target, "string:snooze", "string:token-1"}));
  std::vector<json> calls;
  ASSERT_TRUE(Eventually([&] {
    calls = JsonLines(record);
    return !calls.empty();
  })) << watcher.Wait(5s).err;
  // Exactly one call: the "later" click never reached the app.
  ASSERT_EQ(calls.size(), 1u) << calls.back().dump();
  ASSERT_EQ(calls[0].at("parameter").size(), 1u);
  // A reference into calls, so erasing "arguments" lets the whole call be compared with one
  // literal below.
  json& activation = calls[0]["parameter"][0];
  // Only the start of the arguments is pinned: an options element carrying the toast id 1 and
  // badge 4.
  EXPECT_TRUE(activation.at("arguments").get<std::string>().starts_with("<options id=\"1\" badge=\"4\""));
  activation.erase("arguments");
  // The tag carries the toast id as text, and the inputs are empty because the toast has no text
  // fields.
  const json parameter = {{"key", 2}, {"tag", "1"}, {"action", "snooze"}, {"inputs", json::object()}};
  // The click's token is handed over under both platform-data names.
  EXPECT_EQ(calls[0], (json{{"method", "ActivateAction"},
                            {"action", "snooze"},
                            {"parameter", json::array({parameter})},
                            {"platform", {{"activation-token", "token-1"}, {"desktop-startup-id", "token-1"}}}}));

  // The badge: the app hears it cleared with the history, and set by the next toast.
  Lnp({"clear-all"}, {}, environment);
  // Re-reads the record on each call and keeps only the signal lines, which are the badge updates
  // the app received.
  const auto badges = [&] {
    std::vector<json> seen;
    for (const json& line : JsonLines(record)) {
      if (line.contains("signal")) seen.push_back(line);
    }
    return seen;
  };
  const json cleared = {{"signal", "Update"},
                        {"uri", "application://" + app + ".desktop"},
                        {"properties", {{"count", 0}, {"count-visible", false}}}};
  // Waits for the cleared badge before scheduling toast 2, so the record holds the two updates in
  // a fixed order.
  EXPECT_TRUE(Eventually([&] { return !badges().empty(); }));
  json again = toast;
  again["id"] = 2;
  again["badge"] = 2;
  Lnp({"schedule", "-"}, again.dump(), environment);
  const json two = {{"signal", "Update"},
                    {"uri", "application://" + app + ".desktop"},
                    {"properties", {{"count", 2}, {"count-visible", true}}}};
  EXPECT_TRUE(Eventually([&] { return badges().size() >= 2; }));
  // Exactly two updates, in order: cleared to 0 and hidden, then set to toast 2's badge of 2 and
  // shown.
  EXPECT_EQ(badges(), (std::vector<json>{cleared, two}));

  // SIGTERM must end the watcher with exit code 0.
  watcher.Kill(SIGTERM);
  const LnpResult watched = watcher.Wait(20s);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  // Both clicks wait in the queue for the app, the one that started it included.
  const LnpResult taken = RunLnp({"activations", "--take", "--json"}, {}, environment);
  EXPECT_EQ(Lines(taken.out).size(), 2u) << taken.out << taken.err;
}

TEST_F(LnpAppOpen, AnExecAppIsStartedWithTheTokenAndFindsItsActivationWaiting) {
  StartBus();
  const std::string app = "org.example.ExecApp";
  const std::filesystem::path seen = apps / "seen.txt";
  // A space in the script's name tests that the quoted path in the Exec line survives as one
  // argument.
  const std::filesystem::path script = apps / "my app.sh";
  // The script writes seen.txt.part and renames it to seen.txt, so the existence check below sees
  // only a complete file.
  std::ofstream(script) << "#!/bin/sh\n{ echo \"argv: $*\"; echo \"token: ${XDG_ACTIVATION_TOKEN:-none} "
                           "${DESKTOP_STARTUP_ID:-none}\"; '"
                        << LNP_BINARY << "' activations --take --json; } >'" << seen.string() << ".part' && mv '"
                        << seen.string() << ".part' '" << seen.string() << "'\n";
  // owner_all makes the script executable for the Exec launch.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  environment["LNP_APP_ID"] = app;
  // Under the desktop-entry rules %U expands to the launched URIs, here none, and %c to the Name.
  // That gives argv "--from-toast Exec App".
  Lnp({"app", "register", app, "--name", "Exec App", "--exec", "\"" + script.string() + "\" --from-toast %U %c"}, {},
      environment);

  LnpProcess watcher({"watch", "--interval", "50"}, {}, environment);
  ASSERT_TRUE(watcher.Running());
  Lnp({"schedule", "-"}, json{{"id", 5}, {"title", "Tea"}, {"trigger", json::object()}}.dump(), environment);
  const std::string target = "uint32:" + std::to_string(NotifiedId(1));
  // "default" is the click on the toast's body rather than on a button.
  ASSERT_TRUE(bus->Control("InvokeActionWithToken", {target, "string:default", "string:token-9"}));
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(seen); })) << watcher.Wait(5s).err;
  const std::vector<std::string> lines = Lines(ReadText(seen));
  ASSERT_EQ(lines.size(), 3u) << ReadText(seen);
  EXPECT_EQ(lines[0], "argv: --from-toast Exec App");
  EXPECT_EQ(lines[1], "token: token-9 token-9");
  const json activation = json::parse(lines[2]);
  EXPECT_EQ(activation.at("app"), app);
  EXPECT_EQ(activation.at("id"), 5);
  // A body click queues an activation with an empty action.
  EXPECT_EQ(activation.at("action"), "");

  watcher.Kill(SIGTERM);
  const LnpResult watched = watcher.Wait(20s);
  EXPECT_EQ(watched.exitCode, 0) << watched.err;
  // The app took it: no one reads it again.
  EXPECT_EQ(RunLnp({"activations", "--take", "--json"}, {}, environment).out, "");
}

// No bus is needed: this test checks only the entries lnp writes and reads.
TEST_F(LnpAppOpen, AppRegisterWritesAValidEntryListsAndRemovesOnlyItsOwn) {
  const std::filesystem::path folder = apps / "data" / "applications";
  Lnp({"app", "register", "org.example.One", "--name", "One & Only", "--icon", "/icons/one.png", "--exec",
       "\"/opt/one app/run\" %U"},
      {}, environment);
  Lnp({"app", "register", "org.example.Two", "--name", "Two", "--dbus-activatable"}, {}, environment);
  // The exact entry written. It is hidden from menus by NoDisplay and carries an X-Lnp-Registered
  // line, which the hand-written entry below lacks.
  EXPECT_EQ(ReadText(folder / "org.example.One.desktop"),
            "[Desktop Entry]\nType=Application\nName=One & Only\nIcon=/icons/one.png\nExec=\"/opt/one app/run\" "
            "%U\nNoDisplay=true\nX-Lnp-Registered=true\n");
  if (HaveValidator()) {
    for (const char* id : {"org.example.One", "org.example.Two"}) {
      EXPECT_EQ(Invalid(folder / (std::string(id) + ".desktop")), std::nullopt) << id;
    }
  } else {
    // A missing validator counts as a failure, not a skip.
    ADD_FAILURE() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
  }
  // Another program's entry is neither replaced, listed nor removed.
  std::ofstream(folder / "org.example.Theirs.desktop") << "[Desktop Entry]\nType=Application\nName=T\nExec=t\n";
  // An existing entry lnp did not write makes both register and remove exit 1 and leaves the file
  // byte for byte.
  EXPECT_EQ(RunLnp({"app", "register", "org.example.Theirs", "--name", "X", "--exec", "x"}, {}, environment).exitCode,
            1);
  EXPECT_EQ(RunLnp({"app", "remove", "org.example.Theirs"}, {}, environment).exitCode, 1);
  EXPECT_EQ(ReadText(folder / "org.example.Theirs.desktop"), "[Desktop Entry]\nType=Application\nName=T\nExec=t\n");

  // The listing holds only lnp's own two entries. A missing icon or exec is an empty string.
  const json listed = JsonOutput(RunLnp({"app", "list", "--json"}, {}, environment));
  EXPECT_EQ(listed, (json{{{"id", "org.example.One"},
                           {"name", "One & Only"},
                           {"icon", "/icons/one.png"},
                           {"exec", "\"/opt/one app/run\" %U"},
                           {"dbusActivatable", false},
                           {"path", (folder / "org.example.One.desktop").string()}},
                          {{"id", "org.example.Two"},
                           {"name", "Two"},
                           {"icon", ""},
                           {"exec", ""},
                           {"dbusActivatable", true},
                           {"path", (folder / "org.example.Two.desktop").string()}}}));
  // Columns are padded to the widest value. A D-Bus activatable entry shows "bus" where an Exec
  // line would be.
  EXPECT_EQ(RunLnp({"app", "list", "--table"}, {}, environment).out,
            "ID               NAME        OPENS WITH\n"
            "org.example.One  One & Only  \"/opt/one app/run\" %U\n"
            "org.example.Two  Two         bus\n");

  Lnp({"app", "remove", "org.example.One"}, {}, environment);
  EXPECT_FALSE(std::filesystem::exists(folder / "org.example.One.desktop"));
  // Removing an entry that is already gone exits 1.
  EXPECT_EQ(RunLnp({"app", "remove", "org.example.One"}, {}, environment).exitCode, 1);

  // Exit 1 for values lnp rejects (a bad id, no way to open the app, an empty name), 2 for usage
  // errors (a missing --name or no subcommand).
  const struct {
    std::vector<std::string> args;
    int exitCode;
  } refused[] = {
      {{"app", "register", "NoDots", "--name", "N", "--exec", "n"}, 1},
      {{"app", "register", "org.1example.App", "--name", "N", "--exec", "n"}, 1},
      {{"app", "register", "org.example.App", "--name", "N"}, 1},  // neither Exec nor D-Bus
      {{"app", "register", "org.example.App", "--name", "", "--exec", "n"}, 1},
      {{"app", "register", "org.example.App", "--exec", "n"}, 2},  // no --name
      {{"app"}, 2},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(RunLnp(r.args, {}, environment).exitCode, r.exitCode) << r.args.back();
  }
  // No refused register left an entry behind.
  EXPECT_FALSE(std::filesystem::exists(folder / "org.example.App.desktop"));
}

}  // namespace
}  // namespace Testing
