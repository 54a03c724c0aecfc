#pragma once

// Shows toasts on a Linux desktop through the freedesktop notifications service
// (org.freedesktop.Notifications) on the user's session bus, and hears back from it: buttons
// pressed, replies typed, notifications closed, the service coming and going.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/notifier.h"

struct DBusConnection;
struct DBusMessage;
struct DBusWatch;

namespace Desktop {

// A private connection to the session bus. Meant for one thread at a time (thread-compatible);
// every call waits at most CallTimeoutMilliseconds.
//
// Texts are bounded before they go: a summary to MaxSummaryBytes, a body to MaxBodyBytes and an
// action label to MaxLabelBytes of UTF-8, cut at a character and ended with "…" when longer, so a
// huge toast text can neither stall the server nor the bus.
class DesktopNotifier final : public Notifier {
 public:
  static constexpr int CallTimeoutMilliseconds = 5000;
  static constexpr std::size_t MaxSummaryBytes = 1024;
  static constexpr std::size_t MaxBodyBytes = 16 * 1024;
  static constexpr std::size_t MaxLabelBytes = 256;

  // Connects to the bus named by DBUS_SESSION_BUS_ADDRESS (or, when unset, the per-user bus socket
  // $XDG_RUNTIME_DIR/bus) and asks the notification service who it is and what it can do. Null
  // when there is no bus, it cannot be reached, or (unless evenWithoutService) no service answers;
  // never starts a bus of its own and never throws for any of these. A notifier made without a
  // service reports Ready() false until an Appeared event.
  static std::unique_ptr<DesktopNotifier> Connect(bool evenWithoutService = false);

  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // The app_name sent with every notification, "lnp" unless set.
  const std::string& ApplicationName() const { return applicationName_; }
  void ApplicationName(std::string value) override { applicationName_ = std::move(value); }

  // Whether a notification service is on the bus, as last heard.
  bool Ready() const override { return ready_; }
  // What the current service does; all false while none is there.
  const Capabilities& ServerCapabilities() const override { return capabilities_; }

  // Shows the toast (or replaces toast.replacesId in place) and returns the server's id for it.
  // The body is escaped (&, <, >) when the server reads markup, and the body images follow it as
  // <img> elements when the server also draws images; the hints go with their own D-Bus types
  // (a string, boolean, int32 or byte). Throws ArgumentError, sending nothing, when a text (a
  // hint's name and text included) is not valid UTF-8 or holds a NUL character; PlatformError (E_FAIL, with
  // the D-Bus error name and message) when the call fails, times out or the answer is not an id.
  std::uint32_t Notify(const DesktopToast& toast) override;

  // Asks the server to take notification id off the screen. Throws PlatformError (E_FAIL, with the
  // D-Bus error name and message) when the call fails; whether an id the server no longer knows is
  // such a failure is up to the server.
  void Close(std::uint32_t id) override;

  // The events that arrived, oldest first, waiting up to timeoutMilliseconds for the first one
  // (0: only what is there). Signals are taken only from the current owner of the service's name.
  // Throws PlatformError (E_FAIL) when the bus connection is lost.
  std::vector<DesktopEvent> ReadEvents(int timeoutMilliseconds) override;

  // The connection's socket (dbus_connection_get_unix_fd) and the poll events of libdbus's enabled
  // watches on it, which libdbus keeps up to date through the watch functions set at Connect.
  int WatchDescriptor() const override;
  short WatchEvents() const override;
  bool EventsPending() const override;
  // Lets libdbus's watches handle readyEvents (dbus_watch_handle reads and writes only what the
  // socket holds), then hands out the events queued. Throws PlatformError (E_FAIL) when the bus
  // connection is lost.
  std::vector<DesktopEvent> DispatchEvents(short readyEvents) override;

  // See Notifier (app_bus.cpp): a call to the application's name, sent without waiting for its
  // answer once the bus says someone owns the name or can start someone for it; texts that are not
  // valid UTF-8, a bad bus name or object path, or an action name that is empty throw
  // ArgumentError, sending nothing.
  void ActivateApplication(const ApplicationCall& call) override;
  // The Update signal on /com/canonical/unity/launcherentry/<hash of the id>, for
  // "application://<application>.desktop".
  void LauncherCount(const std::string& application, std::int64_t count) override;

  // A message of the bus, released when it goes.
  struct MessageUnref {
    void operator()(DBusMessage* message) const;
  };
  using Message = std::unique_ptr<DBusMessage, MessageUnref>;

 private:
  explicit DesktopNotifier(DBusConnection* connection) : connection_(connection) {}

  // Asks the service for its capabilities; all false when it does not answer.
  void LearnCapabilities();
  // The reply to call, keeping the signals that arrived meanwhile; null with why set on failure.
  Message TryCall(DBusMessage* call, std::string& why);
  Message Call(DBusMessage* call);
  void KeepIncoming();
  // The events among the messages kept, oldest first; throws when the connection is lost.
  std::vector<DesktopEvent> TakeEvents();
  // Follows libdbus's watches of the connection (dbus_connection_set_watch_functions).
  void WatchConnection();

  DBusConnection* connection_;
  std::string applicationName_ = "lnp";
  bool ready_ = false;
  Capabilities capabilities_;
  std::deque<Message> incoming_;
  std::vector<DBusWatch*> watches_;
};

}  // namespace Desktop
