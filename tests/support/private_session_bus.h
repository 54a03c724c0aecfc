#pragma once

// A session bus of the test's own: a private dbus-daemon listening on a socket in a temporary
// folder, named in DBUS_SESSION_BUS_ADDRESS for as long as the object lives, with (unless asked
// otherwise) the fake notification server of tests/host/desktop owning org.freedesktop.Notifications
// on it. Both processes are ended and reaped on destruction, and die with the test process if it
// crashes first.
//
// Typical use, skipping only where the tools are genuinely missing:
//   if (auto missing = Testing::PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
//   bus.emplace();
//   ASSERT_TRUE(bus->Running());

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Testing {

class PrivateSessionBus {
 public:
  enum class Services { None, NotificationServer };

  // Why the bus cannot be run here (no dbus-daemon, no python3 that imports dbus), or nothing when
  // it can. Probes once per process.
  static std::optional<std::string> MissingTools();

  // Starts the daemon and the chosen services and waits until each is ready. A failure is reported
  // as a test failure and leaves Running() false; the environment is then left as it was.
  // The bus starts the services of the .service files in serviceFolders on demand (none: nothing
  // is started on demand, so a missing service stays missing).
  explicit PrivateSessionBus(Services services = Services::NotificationServer,
                             std::vector<std::filesystem::path> serviceFolders = {});
  // Ends the processes, restores DBUS_SESSION_BUS_ADDRESS and removes the temporary folder.
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // True when the daemon (and the server, if asked for) started and announced readiness.
  bool Running() const { return running_; }
  // The daemon's address as it printed it, e.g. "unix:path=/tmp/lnp-bus-XXXXXX/bus,guid=...".
  const std::string& Address() const { return address_; }
  // The daemon's socket, "bus" in the temporary folder (the layout of a per-user bus in
  // $XDG_RUNTIME_DIR).
  std::filesystem::path Socket() const { return folder_ / "bus"; }

  // Every call the fake server received so far, in order, one JSON object each with "method" and
  // the call's arguments by their names in the notifications interface. Empty without a server.
  std::vector<nlohmann::json> Calls() const;

  // Ends the fake server, so the bus has no notification service any more.
  void StopNotificationServer();
  // Ends the daemon (and the server with it), so connections to the bus are cut.
  void StopBus();
  // Starts the fake server (again, after StopNotificationServer) and waits until it owns the name;
  // a failure is reported as a test failure and answered false.
  bool StartNotificationServer();
  // Plays the user on the fake server: calls its control method (InvokeAction, Reply, Dismiss)
  // with arguments in dbus-send's form ("uint32:3", "string:done"); true when the call succeeded.
  bool Control(const std::string& method, const std::vector<std::string>& arguments) const;

 private:
  bool StartDaemon();

  std::filesystem::path folder_;
  std::vector<std::filesystem::path> serviceFolders_;
  std::string address_;
  pid_t daemon_ = -1;
  pid_t server_ = -1;
  bool running_ = false;
  std::optional<std::string> previousAddress_;
  bool addressSet_ = false;
};

}  // namespace Testing
