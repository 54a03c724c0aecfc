#pragma once

// What the delivery agent needs of a desktop's notification service, as an interface, so that the
// D-Bus code can live in a module of its own (libLnpDesktop.so) that only `lnp watch` loads: every
// other lnp command starts without libdbus and what it pulls in.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/failure_codes.h"

namespace Desktop {

// One more thing the server is told about a notification, by its hint name ("sound-name",
// "image-path", "value", ...), with the type the server expects: a text, a boolean, a 32-bit
// integer or a byte.
struct Hint {
  std::string name;
  std::variant<std::string, bool, std::int32_t, std::uint8_t> value;
  bool operator==(const Hint&) const = default;
};

// One notification as the desktop shows it. Texts are UTF-8 and plain: the notifier escapes the
// body for a server that reads markup in it.
struct DesktopToast {
  std::string summary;
  std::string body;
  // An icon name of the freedesktop icon theme or a "file://" URI; empty for none.
  std::string icon;
  // Buttons as (key, label) pairs; the key comes back in the server's ActionInvoked signal.
  std::vector<std::pair<std::string, std::string>> actions;
  // The server's id of a shown notification to replace in place; 0 shows a new one.
  std::uint32_t replacesId = 0;
  // When set, and the server offers "inline-reply", a text field with this placeholder whose text
  // comes back in NotificationReplied; the caller adds the ReplyActionKey action for it.
  std::optional<std::string> replyPlaceholder;
  // Sent as they are, each name once (the first wins); an "urgency" among them replaces the normal
  // urgency sent otherwise.
  std::vector<Hint> hints{};
  // "file://" URIs of images shown below the body, only by a server that draws images in a markup
  // body (bodyImages and bodyMarkup); left out elsewhere.
  std::vector<std::string> bodyImages{};
};

// What the service has to say; see DesktopNotifier::ReadEvents.
struct DesktopEvent {
  enum class Kind {
    Action,           // a button (key), or the notification itself ("default"), was clicked
    Reply,            // text was typed into the notification's reply field
    Closed,           // the notification left the screen (reason: 1 expired, 2 dismissed, 3 closed by a call)
    Appeared,         // a notification service took the name (again): ids given before mean nothing now
    Vanished,         // the notification service left the bus
    ActivationToken,  // the token (text) for focusing what an action of notification id opens; comes first
  };
  Kind kind = Kind::Action;
  std::uint32_t id = 0;
  std::string text;  // the action key or the reply text
  std::uint32_t reason = 0;
};

// An activation handed to an application over the bus: org.freedesktop.Application.ActivateAction
// (actionName, [parameter], platform data) on the application's bus name and object path, the
// parameter a{sv} of "key" (t), "tag", "arguments", "action" (s) and "inputs" (a{ss}), the platform
// data "activation-token" and "desktop-startup-id" when there is a token.
struct ApplicationCall {
  std::string application;  // the bus name
  std::string objectPath;
  std::string actionName;
  std::uint64_t key = 0;
  std::string tag;
  std::string arguments;
  std::string action;
  std::vector<std::pair<std::string, std::string>> inputs;
  std::string activationToken;  // empty: none
};

// What a notification server says it does (GetCapabilities).
struct Capabilities {
  bool actions = false;
  bool bodyMarkup = false;
  bool inlineReply = false;
  bool bodyImages = false;
};

// A connection to a notification service; see DesktopNotifier for the behaviour of each call.
class Notifier {
 public:
  // The action key of the click on the notification itself.
  static constexpr const char* DefaultActionKey = "default";
  // The action key that stands for the reply field on servers that offer "inline-reply".
  static constexpr const char* ReplyActionKey = "inline-reply";

  virtual ~Notifier() = default;
  virtual void ApplicationName(std::string value) = 0;
  virtual bool Ready() const = 0;
  virtual const Capabilities& ServerCapabilities() const = 0;
  virtual std::uint32_t Notify(const DesktopToast& toast) = 0;
  virtual void Close(std::uint32_t id) = 0;
  virtual std::vector<DesktopEvent> ReadEvents(int timeoutMilliseconds) = 0;

  // For a poll or epoll loop of the caller's, instead of ReadEvents: wait until WatchDescriptor is
  // ready for WatchEvents (unless EventsPending, when events were read already), then hand what
  // poll reported to DispatchEvents. Rewatch after every call, since calls read events too.
  // The bus connection's socket; -1 when the connection is lost.
  virtual int WatchDescriptor() const = 0;
  // The poll events (POLLIN, POLLOUT) to wait for on WatchDescriptor; 0 when it is -1.
  virtual short WatchEvents() const = 0;
  // Whether events wait to be dispatched already, so that waiting on the descriptor would miss them.
  virtual bool EventsPending() const = 0;
  // Without blocking, handles readyEvents (poll's revents; 0 when not polled) and hands out the
  // events read so far, as ReadEvents does; throws as ReadEvents.
  virtual std::vector<DesktopEvent> DispatchEvents(short readyEvents) = 0;

  // Sends the activation to the application without waiting for its answer, the bus starting the
  // application when it is not running. Throws PlatformError when no one owns the name and the bus
  // cannot start anyone for it, when the bus fails, or (E_NOTIMPL) when this notifier cannot call.
  virtual void ActivateApplication(const ApplicationCall&) {
    throw Platform::PlatformError(Platform::Failure::E_NOTIMPL, "this desktop module cannot call applications");
  }
  // Announces the application's launcher badge (com.canonical.Unity.LauncherEntry.Update, its
  // "count" and "count-visible" false for 0); throws as ActivateApplication.
  virtual void LauncherCount(const std::string&, std::int64_t) {
    throw Platform::PlatformError(Platform::Failure::E_NOTIMPL, "this desktop module cannot show badges");
  }
};

// Loads the module and connects as DesktopNotifier::Connect(evenWithoutService) does. Null when
// that is null, or when the module cannot be loaded (why then says so; empty otherwise).
std::unique_ptr<Notifier> ConnectThroughModule(const std::filesystem::path& module, bool evenWithoutService,
                                               std::string& why);

// The icon as the notification service may take it: an absolute path or "file://" URI of a
// readable regular file, as a file URI. Empty, with why telling the reason, for anything else
// (icon names, other URIs, missing or unreadable files); empty without a reason for empty source.
std::string LocalIconUri(const std::string& source, std::string& why);
// The local file an absolute path or a "file://" URI of this host names, checked to be a readable
// regular file; empty, with why telling the reason, for anything else.
std::string LocalFilePath(const std::string& source, std::string& why);

}  // namespace Desktop
