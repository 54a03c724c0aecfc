/*
 * Sends toasts to the freedesktop notifications service over a private session-bus connection and
 * turns the signals that service sends back into DesktopEvent values. Connect finds the bus
 * address, opens the connection, says Hello, adds two match rules, then probes the service with
 * GetServerInformation before LearnCapabilities fills capabilities_. Notify checks every text,
 * bounds and escapes it according to capabilities_, builds the Notify call with the Writing
 * containers and blocks in Call for the id. Every blocking call goes through TryCall, which moves
 * signals that arrived meanwhile into incoming_. ReadEvents and TakeEvents drain that deque
 * through EventOf, updating ready_ and capabilities_ when the service's name changes owner.
 */
#include "desktop/desktop_notifier.h"
#include "desktop/dbus_writing.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <variant>

#include "platform/error.h"
#include "platform/failure_codes.h"
#include "platform/text/utf8.h"

namespace Desktop {
namespace {

// Notify, Close, LearnCapabilities and Connect's probe all address this service, object and
// interface, and EventOf compares NameOwnerChanged's first argument against SERVICE.
constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* OBJECT_PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";

// The code carried by every PlatformError this file throws for a failed call, an answer without an
// id or a lost connection.
constexpr std::int32_t FAILURE_CODE = Platform::Failure::E_FAIL;

// Asks servers that rank notifications to treat ours as normal ones (0 low, 1 normal, 2 critical)
// unless the toast's hints say otherwise.
constexpr unsigned char NORMAL_URGENCY = 1;
// Notify sends this hint with NORMAL_URGENCY only when none of the toast's own hints already has
// this name.
constexpr const char* URGENCY_HINT = "urgency";
// Leaves how long a toast stays on screen to the server.
constexpr dbus_int32_t SERVER_DEFAULT_TIMEOUT = -1;

// A DBusError that frees its texts when it goes.
class BusError {
 public:
  // dbus_error_init must run before the error is handed to any libdbus call.
  BusError() { dbus_error_init(&error_); }
  ~BusError() { dbus_error_free(&error_); }
  // Copies are refused because two copies would free the same name and message texts twice.
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  // Handed to libdbus calls, which fill it in on failure; read it with Text while this object
  // still lives.
  DBusError* Get() { return &error_; }
  // "name: message", or a stand-in when libdbus gave no reason.
  std::string Text() const {
    if (!dbus_error_is_set(&error_)) {
      return "no reason given";
    }
    // dbus_error_is_set tests the name, so the name is non-null here, while the message is still
    // guarded.
    return std::string(error_.name) + ": " + (error_.message ? error_.message : "");
  }

 private:
  DBusError error_;
};

using Message = DesktopNotifier::Message;

using Writing::ThrowOutOfMemory;

// A container of a notification (Writing::Container).
class Container : public Writing::Container {
 public:
  // Fixes the description so that every out-of-memory failure while writing a toast reads "out of
  // memory while building a notification".
  Container(DBusMessageIter* parent, int type, const char* signature)
      : Writing::Container(parent, type, signature, "a notification") {}
};

void AppendBasic(DBusMessageIter* iter, int type, const void* value) {
  Writing::AppendBasic(iter, type, value, "a notification");
}

// dbus_message_iter_append_basic takes the address of a char pointer for strings, hence the local
// pointer.
void AppendString(DBusMessageIter* iter, const std::string& text) {
  const char* value = text.c_str();
  AppendBasic(iter, DBUS_TYPE_STRING, &value);
}

// libdbus aborts the whole process on a string that is not UTF-8, and a NUL would silently cut the
// text short, so both are refused before anything is written.
void RequireBusText(std::string_view field, const std::string& text) {
  // Checked first: std::string keeps embedded NULs, but the UTF-8 check through c_str() would stop
  // at the first one and pass the rest unseen.
  if (text.find('\0') != std::string::npos) {
    throw Platform::ArgumentError("the notification's " + std::string(field) + " holds a NUL character");
  }
  // A null DBusError means only the true or false answer is used.
  if (!dbus_validate_utf8(text.c_str(), nullptr)) {
    throw Platform::ArgumentError("the notification's " + std::string(field) + " is not valid UTF-8");
  }
}

Message NewCall(const char* method) {
  // A null message is taken as out of memory; the method name becomes the described thing, e.g.
  // "out of memory while building Notify".
  Message call(dbus_message_new_method_call(SERVICE, OBJECT_PATH, INTERFACE, method));
  if (!call) {
    ThrowOutOfMemory(method);
  }
  return call;
}

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket that systemd
// and dbus-broker sessions provide. Never "autolaunch:", which would start a bus daemon of its own
// that no notification service is on. Empty when there is neither.
std::string SessionBusAddress() {
  // An empty variable counts as unset, so the socket fallback is tried.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtimeDir || !*runtimeDir) {
    return {};
  }
  // For example XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/bus.
  const std::filesystem::path socket = std::filesystem::path(runtimeDir) / "bus";
  std::error_code ignored;
  // The error_code overload makes a missing directory or a denied lookup read as no socket instead
  // of throwing.
  if (!std::filesystem::is_socket(socket, ignored)) {
    return {};
  }
  // The escaped copy is allocated by libdbus and so freed with dbus_free; a null result (out of
  // memory) gives the empty string, which Connect treats as no bus.
  std::unique_ptr<char, decltype(&dbus_free)> escaped(dbus_address_escape_value(socket.c_str()), &dbus_free);
  return escaped ? "unix:path=" + std::string(escaped.get()) : std::string();
}

// The text cut to at most limit bytes at a character boundary, ending in "…" when it was cut.
std::string Bounded(const std::string& text, std::size_t limit) {
  // Text that already fits is returned untouched, with no ellipsis.
  if (text.size() <= limit) {
    return text;
  }
  constexpr std::string_view ELLIPSIS = "\u2026";
  // The ellipsis takes three UTF-8 bytes, so TrimUtf8 is given limit minus three, e.g. 253 for a
  // 256-byte label, leaving room to append it; limit must be at least three, as all three limits
  // used here are.
  return std::string(Platform::Text::TrimUtf8(text, limit - ELLIPSIS.size())) + std::string(ELLIPSIS);
}

// Plain text as a markup body shows it: the three characters markup reads escaped.
std::string EscapedMarkup(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // Each character is handled once, so the order of the cases does not matter: "a<b & c"
      // becomes "a&lt;b &amp; c".
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Text as a markup attribute value between double quotes.
std::string EscapedAttribute(const std::string& text) {
  std::string escaped;
  // Markup escaping runs first so that the ampersand of the added "&quot;" is not escaped again;
  // the other order would turn a"b into a&amp;quot;b instead of a&quot;b.
  for (const char c : EscapedMarkup(text)) {
    if (c == '"') {
      escaped += "&quot;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void AppendHint(DBusMessageIter* hints, const std::string& name, int type, const char* signature, const void* value) {
  // One {sv} entry: the name as key, then a variant whose signature names the single value's type.
  Container entry(hints, DBUS_TYPE_DICT_ENTRY, nullptr);
  AppendString(entry.Iter(), name);
  Container variant(entry.Iter(), DBUS_TYPE_VARIANT, signature);
  AppendBasic(variant.Iter(), type, value);
  // The variant must be closed before its enclosing entry; if an append throws, the destructors
  // abandon the variant and then the entry, in reverse order of construction.
  variant.Close();
  entry.Close();
}

// Every signal the notifications object sends, with the sender given as the service's well-known
// name.
constexpr const char* SIGNAL_RULE =
    "type='signal',sender='org.freedesktop.Notifications',"
    "path='/org/freedesktop/Notifications',interface='org.freedesktop.Notifications'";
// Owner changes of the service's name only, which EventOf turns into Appeared and Vanished.
constexpr const char* OWNER_RULE =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.Notifications'";

// The event a message stands for, if it is one of the signals this notifier listens to.
std::optional<DesktopEvent> EventOf(DBusMessage* message) {
  // Method calls, replies and errors kept in incoming_ give no event, and TakeEvents drops them.
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) {
    return std::nullopt;
  }
  BusError error;
  DesktopEvent event;
  dbus_uint32_t id = 0;
  const char* text = nullptr;
  if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    // Arguments are the name, its old owner and its new owner; owner changes of any other name are
    // ignored.
    if (!dbus_message_get_args(message, error.Get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                               DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) ||
        std::string_view(name) != SERVICE) {
      return std::nullopt;
    }
    // An empty new owner means the name has lost its owner.
    event.kind = *after ? DesktopEvent::Kind::Appeared : DesktopEvent::Kind::Vanished;
    return event;
  }
  if (dbus_message_is_signal(message, INTERFACE, "ActionInvoked") ||
      dbus_message_is_signal(message, INTERFACE, "NotificationReplied") ||
      dbus_message_is_signal(message, INTERFACE, "ActivationToken")) {
    // All three signals carry an id and one string (the action key, the reply text or the token),
    // so one parse serves them and the member then picks the kind.
    if (!dbus_message_get_args(message, error.Get(), DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &text,
                               DBUS_TYPE_INVALID)) {
      return std::nullopt;
    }
    event.kind = dbus_message_is_signal(message, INTERFACE, "ActionInvoked")     ? DesktopEvent::Kind::Action
                 : dbus_message_is_signal(message, INTERFACE, "ActivationToken") ? DesktopEvent::Kind::ActivationToken
                                                                                 : DesktopEvent::Kind::Reply;
    event.id = id;
    event.text = text;
    return event;
  }
  if (dbus_message_is_signal(message, INTERFACE, "NotificationClosed")) {
    dbus_uint32_t reason = 0;
    // The close reason is passed on as the number the server sent.
    if (!dbus_message_get_args(message, error.Get(), DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                               DBUS_TYPE_INVALID)) {
      return std::nullopt;
    }
    event.kind = DesktopEvent::Kind::Closed;
    event.id = id;
    event.reason = reason;
    return event;
  }
  return std::nullopt;
}

}  // namespace

// Each Message owns the one reference that dbus_connection_pop_message or
// dbus_connection_send_with_reply_and_block hands over.
void DesktopNotifier::MessageUnref::operator()(DBusMessage* message) const { dbus_message_unref(message); }

void DesktopNotifier::KeepIncoming() {
  // Pops without dispatching, appending to the back so that incoming_ stays in arrival order.
  while (DBusMessage* incoming = dbus_connection_pop_message(connection_)) {
    incoming_.emplace_back(incoming);
  }
}

DesktopNotifier::Message DesktopNotifier::TryCall(DBusMessage* call, std::string& why) {
  BusError error;
  // Waits at most CallTimeoutMilliseconds; an error reply also gives null, with the error's name
  // and message filled in.
  Message reply(dbus_connection_send_with_reply_and_block(connection_, call, CallTimeoutMilliseconds, error.Get()));
  // Signals that came while waiting wait in the connection's queue; they are events to hand out.
  KeepIncoming();
  if (!reply) {
    why = error.Text();
  }
  return reply;
}

DesktopNotifier::Message DesktopNotifier::Call(DBusMessage* call) {
  std::string why;
  Message reply = TryCall(call, why);
  if (!reply) {
    // For example "org.freedesktop.Notifications.Notify failed: " followed by the D-Bus error's
    // name and message.
    throw Platform::PlatformError(FAILURE_CODE,
                                  std::string(INTERFACE) + "." + dbus_message_get_member(call) + " failed: " + why);
  }
  return reply;
}

void DesktopNotifier::LearnCapabilities() {
  // Reset first so that any early return leaves every capability false.
  capabilities_ = {};
  Message call(dbus_message_new_method_call(SERVICE, OBJECT_PATH, INTERFACE, "GetCapabilities"));
  std::string why;
  // A call that cannot be built is handled like a service that does not answer: nothing is thrown.
  Message reply = call ? TryCall(call.get(), why) : Message();
  if (!reply) {
    return;
  }
  DBusMessageIter args;
  DBusMessageIter items;
  // The reply must start with an array of strings; any other shape leaves every capability false.
  if (!dbus_message_iter_init(reply.get(), &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(&args) != DBUS_TYPE_STRING) {
    return;
  }
  dbus_message_iter_recurse(&args, &items);
  // The loop ends at DBUS_TYPE_INVALID past the last element.
  while (dbus_message_iter_get_arg_type(&items) == DBUS_TYPE_STRING) {
    const char* name = nullptr;
    dbus_message_iter_get_basic(&items, &name);
    const std::string_view capability = name;
    // Or-ing means a repeated name does not clear a flag set earlier; unknown names are ignored.
    capabilities_.actions |= capability == "actions";
    capabilities_.bodyMarkup |= capability == "body-markup";
    capabilities_.inlineReply |= capability == "inline-reply";
    capabilities_.bodyImages |= capability == "body-images";
    dbus_message_iter_next(&items);
  }
}

std::unique_ptr<DesktopNotifier> DesktopNotifier::Connect(bool evenWithoutService) {
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    return nullptr;
  }
  BusError error;
  // The error text is dropped: Connect reports an unreachable bus only by returning null.
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), error.Get());
  if (!connection) {
    return nullptr;
  }
  // Owned from here on, so every way out closes the connection.
  std::unique_ptr<DesktopNotifier> notifier(new DesktopNotifier(connection));
  // A bus that goes away must surface as failed calls, not end the host process.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  // Set before the first call, so watches_ sees every watch libdbus adds.
  notifier->WatchConnection();
  // Hello first, as every client must; unlike dbus_bus_register this waits no longer than the call
  // timeout, so a socket nobody serves cannot hold Connect up.
  Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
  std::string why;
  // Hello's reply carries the connection's unique name, which dbus_bus_set_unique_name records on
  // the connection.
  Message welcome = hello ? notifier->TryCall(hello.get(), why) : Message(nullptr);
  const char* uniqueName = nullptr;
  if (!welcome ||
      !dbus_message_get_args(welcome.get(), error.Get(), DBUS_TYPE_STRING, &uniqueName, DBUS_TYPE_INVALID) ||
      !dbus_bus_set_unique_name(connection, uniqueName)) {
    // Returning destroys notifier, whose destructor closes the connection.
    return nullptr;
  }
  for (const char* rule : {SIGNAL_RULE, OWNER_RULE}) {
    Message match(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch"));
    // Without both rules the bus would not route the service's signals or its owner changes to
    // this connection.
    if (!match || !dbus_message_append_args(match.get(), DBUS_TYPE_STRING, &rule, DBUS_TYPE_INVALID) ||
        !notifier->TryCall(match.get(), why)) {
      return nullptr;
    }
  }
  // Starts the service if the bus activates it on demand.
  Message information(dbus_message_new_method_call(SERVICE, OBJECT_PATH, INTERFACE, "GetServerInformation"));
  Message answer = information ? notifier->TryCall(information.get(), why) : Message(nullptr);
  // Only a reply of four strings counts as a service; an error reply, a timeout or any other shape
  // leaves ready_ false.
  notifier->ready_ = answer && dbus_message_has_signature(answer.get(), "ssss");
  if (!notifier->ready_ && !evenWithoutService) {
    return nullptr;
  }
  if (notifier->ready_) {
    notifier->LearnCapabilities();
  }
  return notifier;
}

DesktopNotifier::~DesktopNotifier() {
  // Kept messages are released while the connection still exists.
  incoming_.clear();
  // Unhooked so that libdbus no longer calls into watches_, which goes with this object.
  dbus_connection_set_watch_functions(connection_, nullptr, nullptr, nullptr, nullptr, nullptr);
  // A private connection must be closed by its owner before the last reference is dropped.
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

std::uint32_t DesktopNotifier::Notify(const DesktopToast& toast) {
  // Every text is checked before anything is built, so an ArgumentError leaves no call sent.
  RequireBusText("application name", applicationName_);
  RequireBusText("summary", toast.summary);
  RequireBusText("body", toast.body);
  RequireBusText("icon", toast.icon);
  for (const auto& [key, label] : toast.actions) {
    RequireBusText("action key", key);
    RequireBusText("action label", label);
  }
  if (toast.replyPlaceholder) {
    RequireBusText("reply placeholder", *toast.replyPlaceholder);
  }
  for (const Hint& hint : toast.hints) {
    RequireBusText("hint name", hint.name);
    if (const auto* text = std::get_if<std::string>(&hint.value)) RequireBusText("hint " + hint.name, *text);
  }
  for (const std::string& image : toast.bodyImages) RequireBusText("body image", image);
  // Bounding happens before escaping, so MaxBodyBytes bounds the plain text, and escaping can
  // lengthen what is sent.
  const std::string summary = Bounded(toast.summary, MaxSummaryBytes);
  std::string body = Bounded(toast.body, MaxBodyBytes);
  if (capabilities_.bodyMarkup) {
    body = EscapedMarkup(body);
    // Without markup the body images are left out entirely; a newline goes between items only when
    // the body is not empty, so an empty body with two images gives two <img> elements joined by
    // one newline.
    if (capabilities_.bodyImages) {
      for (const std::string& image : toast.bodyImages) {
        body += (body.empty() ? "" : "\n") + ("<img src=\"" + EscapedAttribute(image) + "\" alt=\"\"/>");
      }
    }
  }

  Message call = NewCall("Notify");
  DBusMessageIter args;
  dbus_message_iter_init_append(call.get(), &args);
  AppendString(&args, applicationName_);
  // Copied into the D-Bus type because append_basic reads exactly that type's width through the
  // pointer.
  const dbus_uint32_t replacesId = toast.replacesId;
  AppendBasic(&args, DBUS_TYPE_UINT32, &replacesId);
  AppendString(&args, toast.icon);
  AppendString(&args, summary);
  AppendString(&args, body);
  {
    // A flat array of key and label pairs; labels are bounded to MaxLabelBytes, keys are sent as
    // given.
    Container actions(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING);
    for (const auto& [key, label] : toast.actions) {
      AppendString(actions.Iter(), key);
      AppendString(actions.Iter(), Bounded(label, MaxLabelBytes));
    }
    actions.Close();
  }
  {
    Container hints(&args, DBUS_TYPE_ARRAY, "{sv}");
    std::set<std::string_view> sent;
    for (const Hint& hint : toast.hints) {
      // Empty names are skipped and only the first hint of a name is sent, e.g. of two "category"
      // hints only the first.
      if (hint.name.empty() || !sent.insert(hint.name).second) continue;
      if (const auto* text = std::get_if<std::string>(&hint.value)) {
        const char* value = text->c_str();
        AppendHint(hints.Iter(), hint.name, DBUS_TYPE_STRING, DBUS_TYPE_STRING_AS_STRING, &value);
      } else if (const auto* truth = std::get_if<bool>(&hint.value)) {
        const dbus_bool_t value = *truth ? TRUE : FALSE;
        AppendHint(hints.Iter(), hint.name, DBUS_TYPE_BOOLEAN, DBUS_TYPE_BOOLEAN_AS_STRING, &value);
      } else if (const auto* number = std::get_if<std::int32_t>(&hint.value)) {
        const dbus_int32_t value = *number;
        AppendHint(hints.Iter(), hint.name, DBUS_TYPE_INT32, DBUS_TYPE_INT32_AS_STRING, &value);
      } else {
        // The remaining alternative is the byte.
        const unsigned char value = std::get<std::uint8_t>(hint.value);
        AppendHint(hints.Iter(), hint.name, DBUS_TYPE_BYTE, DBUS_TYPE_BYTE_AS_STRING, &value);
      }
    }
    // A toast that sets its own urgency hint overrides NORMAL_URGENCY.
    if (!sent.contains(URGENCY_HINT)) {
      AppendHint(hints.Iter(), URGENCY_HINT, DBUS_TYPE_BYTE, DBUS_TYPE_BYTE_AS_STRING, &NORMAL_URGENCY);
    }
    // The placeholder goes only to a server that reports inline replies.
    if (toast.replyPlaceholder && capabilities_.inlineReply) {
      const std::string placeholder = Bounded(*toast.replyPlaceholder, MaxLabelBytes);
      const char* value = placeholder.c_str();
      AppendHint(hints.Iter(), "x-kde-reply-placeholder-text", DBUS_TYPE_STRING, DBUS_TYPE_STRING_AS_STRING, &value);
    }
    hints.Close();
  }
  // The expiry timeout is the last argument of Notify.
  AppendBasic(&args, DBUS_TYPE_INT32, &SERVER_DEFAULT_TIMEOUT);

  Message reply = Call(call.get());
  BusError error;
  dbus_uint32_t id = 0;
  // The reply must carry a single uint32; any other shape throws, naming the D-Bus error.
  if (!dbus_message_get_args(reply.get(), error.Get(), DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
    throw Platform::PlatformError(FAILURE_CODE,
                                  std::string(INTERFACE) + ".Notify answered without an id: " + error.Text());
  }
  return id;
}

void DesktopNotifier::Close(std::uint32_t id) {
  Message call = NewCall("CloseNotification");
  const dbus_uint32_t value = id;
  if (!dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)) {
    ThrowOutOfMemory("CloseNotification");
  }
  Call(call.get());
}

std::vector<DesktopEvent> DesktopNotifier::ReadEvents(int timeoutMilliseconds) {
  if (incoming_.empty()) {
    // Waits only when nothing is kept; a negative timeout is clamped to 0 because libdbus reads -1
    // as waiting without limit; false means the connection is gone.
    if (!dbus_connection_read_write(connection_, std::max(0, timeoutMilliseconds))) {
      throw Platform::PlatformError(FAILURE_CODE, "the session bus connection was lost");
    }
    KeepIncoming();
  }
  return TakeEvents();
}

std::vector<DesktopEvent> DesktopNotifier::TakeEvents() {
  // Checked even when messages are kept: they are discarded and the loss reported instead.
  if (!dbus_connection_get_is_connected(connection_)) {
    incoming_.clear();
    throw Platform::PlatformError(FAILURE_CODE, "the session bus connection was lost");
  }
  std::vector<DesktopEvent> events;
  for (; !incoming_.empty(); incoming_.pop_front()) {
    std::optional<DesktopEvent> event = EventOf(incoming_.front().get());
    if (!event) {
      continue;
    }
    if (event->kind == DesktopEvent::Kind::Appeared) {
      ready_ = true;
      // The call keeps further signals behind those being handed out.
      Message first = std::move(incoming_.front());
      incoming_.pop_front();
      LearnCapabilities();
      incoming_.emplace_front(std::move(first));
    } else if (event->kind == DesktopEvent::Kind::Vanished) {
      ready_ = false;
      // With no owner for the name, capabilities_ goes back to all false.
      capabilities_ = {};
    }
    events.push_back(std::move(*event));
  }
  return events;
}

}  // namespace Desktop
