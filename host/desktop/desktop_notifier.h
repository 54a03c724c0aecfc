#pragma once

// Shows toasts on a Linux desktop through the freedesktop notifications service
// (org.freedesktop.Notifications) on the user's session bus.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct DBusConnection;

namespace Desktop {

// One notification as the desktop shows it. Texts are UTF-8; the server reads markup in the body
// only if it announces "body-markup", so callers that render progress keep the body plain.
struct DesktopToast {
  std::string summary;
  std::string body;
  // An icon name of the freedesktop icon theme or a "file://" URI; empty for none.
  std::string icon;
  // Buttons as (key, label) pairs; the key comes back in the server's ActionInvoked signal.
  std::vector<std::pair<std::string, std::string>> actions;
  // The server's id of a shown notification to replace in place; 0 shows a new one.
  std::uint32_t replacesId = 0;
};

// A private connection to the session bus on which a notification service answered. Meant for one
// thread at a time (thread-compatible); every call waits at most CallTimeoutMilliseconds.
class DesktopNotifier {
 public:
  static constexpr int CallTimeoutMilliseconds = 5000;

  // Connects to the bus named by DBUS_SESSION_BUS_ADDRESS (or, when unset, the per-user bus socket
  // $XDG_RUNTIME_DIR/bus) and asks the notification service who it is. Null when there is no bus,
  // it cannot be reached, or no service answers; never starts a bus of its own and never throws
  // for any of these.
  static std::unique_ptr<DesktopNotifier> Connect();

  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // The app_name sent with every notification, "lnp" unless set.
  const std::string& ApplicationName() const { return applicationName_; }
  void ApplicationName(std::string value) { applicationName_ = std::move(value); }

  // Shows the toast (or replaces toast.replacesId in place) and returns the server's id for it.
  // Throws ArgumentError, sending nothing, when a text is not valid UTF-8 or holds a NUL character;
  // PlatformError (E_FAIL, with the D-Bus error name and message) when the call fails, times out or
  // the answer is not an id.
  std::uint32_t Notify(const DesktopToast& toast);

  // Asks the server to take notification id off the screen. Throws PlatformError (E_FAIL, with the
  // D-Bus error name and message) when the call fails; whether an id the server no longer knows is
  // such a failure is up to the server.
  void Close(std::uint32_t id);

 private:
  explicit DesktopNotifier(DBusConnection* connection) : connection_(connection) {}

  DBusConnection* connection_;
  std::string applicationName_ = "lnp";
};

}  // namespace Desktop
