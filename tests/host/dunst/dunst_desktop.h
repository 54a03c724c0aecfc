#pragma once

// A real desktop of the test's own: a private session bus, an Xvfb screen on a free display number
// and Debian's dunst serving org.freedesktop.Notifications there, with a private configuration,
// home and runtime folder, so nothing of the user's desktop is read or reached. dunst runs a
// recording script for every notification it displays (or replaces), and its menu program is a
// script that picks the entry the test chose, so a button is pressed the way a user presses it:
// through dunst's own context menu. Every process is ended and reaped on destruction, and dies with
// the test process if it crashes first.
//
// Typical use:
//   if (auto missing = Testing::DunstDesktop::MissingTools()) GTEST_SKIP() << *missing;
//   desktop.emplace();
//   ASSERT_TRUE(desktop->Running());
//   environment = store.Variables("UTC");
//   desktop->AddTo(environment);

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/lnp/run_lnp.h"
#include "support/private_session_bus.h"

namespace Testing {

// What a short helper program (dunstctl, xwd) left.
struct ToolResult {
  // The exit status; -1 when it could not be started, was ended by a signal or outlived its deadline.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// One notification as dunst displayed it, from the recording script: a replaced notification is
// recorded again under the same id.
struct DisplayedNotification {
  std::uint32_t id = 0;
  std::string summary;
  std::string body;
  bool operator==(const DisplayedNotification&) const = default;
};

// A program running in the background with its standard output and error going to a file, for
// following what it prints while it runs. It dies with the test process; at destruction it is ended
// with SIGTERM (SIGKILL after 5 s) and reaped.
class BackgroundProgram {
 public:
  // Starts argv (argv[0] an absolute path) in this process's environment with the changes; a
  // failure is reported as a test failure and leaves Running() false.
  BackgroundProgram(const std::vector<std::string>& argv, const Environment& environment, std::filesystem::path output);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  bool Running() const { return pid_ > 0; }
  // What the program printed so far.
  std::string Output() const;
  // Ends the program with SIGTERM (SIGKILL after 5 s); its exit status, -1 when a signal ended it.
  int Stop();

 private:
  pid_t pid_ = -1;
  std::filesystem::path output_;
};

class DunstDesktop {
 public:
  // Why the desktop cannot be run here (a missing program, with its Debian package), or nothing
  // when it can. Probes once per process.
  static std::optional<std::string> MissingTools();

  // Starts the bus, the screen and dunst, and waits until dunst answers on the bus. A failure is
  // reported as a test failure (with what the failing program said) and leaves Running() false.
  DunstDesktop();
  // Ends dunst, the screen and the bus, and removes the private folder.
  ~DunstDesktop();
  DunstDesktop(const DunstDesktop&) = delete;
  DunstDesktop& operator=(const DunstDesktop&) = delete;

  bool Running() const { return running_; }
  // The X display number the screen took.
  int Display() const { return display_; }
  // Points a program's environment at this desktop: the bus, the display, and the private home,
  // configuration and runtime folders.
  void AddTo(Environment& environment) const;

  // Ends dunst with SIGKILL, as a crash would, and waits until the bus has no notification service.
  void KillServer();
  // Starts dunst (again) and waits until it answers; a failure is reported as a test failure and
  // answered false.
  bool StartServer();

  // Runs dunstctl with the arguments against this desktop's dunst.
  ToolResult Control(const std::vector<std::string>& arguments) const;
  // `dunstctl count <which>` (displayed, waiting, history) as a number; nothing when dunstctl failed.
  std::optional<int> Count(const std::string& which) const;
  // `dunstctl history`: the notifications dunst closed, latest first, each field as its value
  // (e.g. {"id": 2, "summary": "Tea", ...}); a test failure and empty when dunstctl failed.
  std::vector<nlohmann::json> History() const;
  // Every notification dunst displayed so far, in order, replacements included.
  std::vector<DisplayedNotification> Displayed() const;
  // What dunst made of the hints of every notification it displayed, in the order of Displayed():
  // each as texts under "id", "appname", "icon_path", "progress", "urgency" and "desktop_entry".
  std::vector<nlohmann::json> DisplayedDetails() const;
  // Opens dunst's context menu (`dunstctl context`) and picks the first entry that contains `entry`
  // (entries read like "#Snooze (Tea) [2,snooze]"); true when dunstctl succeeded.
  bool ChooseFromMenu(const std::string& entry) const;
  // The entries dunst offered in its last context menu, one a line.
  std::string LastMenu() const;

  // Saves the screen as name.png (name.xwd where ImageMagick's convert is missing) into folder,
  // with dunst's log beside it as name-dunst.log; the picture's path, or nothing when xwd failed.
  std::optional<std::filesystem::path> Screenshot(const std::filesystem::path& folder, const std::string& name) const;

 private:
  bool StartScreen();
  bool WriteConfiguration();

  std::filesystem::path folder_;
  std::optional<PrivateSessionBus> bus_;
  pid_t screen_ = -1;
  pid_t server_ = -1;
  int display_ = -1;
  bool running_ = false;
};

}  // namespace Testing
