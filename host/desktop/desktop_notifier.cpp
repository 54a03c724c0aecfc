#include "desktop/desktop_notifier.h"

#include <dbus/dbus.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/error.h"
#include "platform/failure_codes.h"

namespace Desktop {
namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* OBJECT_PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";

constexpr std::int32_t FAILURE_CODE = Platform::Failure::E_FAIL;

// Asks servers that rank notifications to treat ours as normal ones (0 low, 1 normal, 2 critical).
constexpr unsigned char NORMAL_URGENCY = 1;
// Leaves how long a toast stays on screen to the server.
constexpr dbus_int32_t SERVER_DEFAULT_TIMEOUT = -1;

// A DBusError that frees its texts when it goes.
class BusError {
 public:
  BusError() { dbus_error_init(&error_); }
  ~BusError() { dbus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  DBusError* Get() { return &error_; }
  // "name: message", or a stand-in when libdbus gave no reason.
  std::string Text() const {
    if (!dbus_error_is_set(&error_)) {
      return "no reason given";
    }
    return std::string(error_.name) + ": " + (error_.message ? error_.message : "");
  }

 private:
  DBusError error_;
};

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

[[noreturn]] void ThrowOutOfMemory(std::string_view what) {
  throw Platform::PlatformError(FAILURE_CODE, "out of memory while building " + std::string(what));
}

// A container being written into a message; abandoned unless closed, so that a failure half-way
// leaves the message in a state libdbus can free.
class Container {
 public:
  Container(DBusMessageIter* parent, int type, const char* signature) : parent_(parent) {
    if (!dbus_message_iter_open_container(parent_, type, signature, &iter_)) {
      ThrowOutOfMemory("a notification");
    }
  }
  ~Container() { dbus_message_iter_abandon_container_if_open(parent_, &iter_); }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  DBusMessageIter* Iter() { return &iter_; }
  void Close() {
    if (!dbus_message_iter_close_container(parent_, &iter_)) {
      ThrowOutOfMemory("a notification");
    }
  }

 private:
  DBusMessageIter* parent_;
  DBusMessageIter iter_ = DBUS_MESSAGE_ITER_INIT_CLOSED;
};

void AppendBasic(DBusMessageIter* iter, int type, const void* value) {
  if (!dbus_message_iter_append_basic(iter, type, value)) {
    ThrowOutOfMemory("a notification");
  }
}

void AppendString(DBusMessageIter* iter, const std::string& text) {
  const char* value = text.c_str();
  AppendBasic(iter, DBUS_TYPE_STRING, &value);
}

// libdbus aborts the whole process on a string that is not UTF-8, and a NUL would silently cut the
// text short, so both are refused before anything is written.
void RequireBusText(std::string_view field, const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    throw Platform::ArgumentError("the notification's " + std::string(field) + " holds a NUL character");
  }
  if (!dbus_validate_utf8(text.c_str(), nullptr)) {
    throw Platform::ArgumentError("the notification's " + std::string(field) + " is not valid UTF-8");
  }
}

Message NewCall(const char* method) {
  Message call(dbus_message_new_method_call(SERVICE, OBJECT_PATH, INTERFACE, method));
  if (!call) {
    ThrowOutOfMemory(method);
  }
  return call;
}

// The answer to call, or null with error telling why (error reply, timeout, lost connection).
Message TryCall(DBusConnection* connection, DBusMessage* call, BusError& error) {
  Message reply(
      dbus_connection_send_with_reply_and_block(connection, call, DesktopNotifier::CallTimeoutMilliseconds, error.Get()));
  // Nothing here reads signals, yet the bus sends NameAcquired and some servers address
  // NotificationClosed and ActionInvoked to the sender; dropping them keeps a long-lived
  // connection from piling up messages nobody reads.
  while (DBusMessage* unread = dbus_connection_pop_message(connection)) {
    dbus_message_unref(unread);
  }
  return reply;
}

Message Call(DBusConnection* connection, DBusMessage* call) {
  BusError error;
  Message reply = TryCall(connection, call, error);
  if (!reply) {
    throw Platform::PlatformError(FAILURE_CODE, std::string(INTERFACE) + "." + dbus_message_get_member(call) +
                                                    " failed: " + error.Text());
  }
  return reply;
}

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket that systemd
// and dbus-broker sessions provide. Never "autolaunch:", which would start a bus daemon of its own
// that no notification service is on. Empty when there is neither.
std::string SessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return address;
  }
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (!runtimeDir || !*runtimeDir) {
    return {};
  }
  const std::filesystem::path socket = std::filesystem::path(runtimeDir) / "bus";
  std::error_code ignored;
  if (!std::filesystem::is_socket(socket, ignored)) {
    return {};
  }
  std::unique_ptr<char, decltype(&dbus_free)> escaped(dbus_address_escape_value(socket.c_str()), &dbus_free);
  return escaped ? "unix:path=" + std::string(escaped.get()) : std::string();
}

// Says hello to the bus, which every client must do first; unlike dbus_bus_register this waits
// no longer than the call timeout, so a socket nobody serves cannot hold Connect up.
bool Register(DBusConnection* connection) {
  Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
  if (!hello) {
    return false;
  }
  BusError error;
  Message reply = TryCall(connection, hello.get(), error);
  const char* uniqueName = nullptr;
  if (!reply || !dbus_message_get_args(reply.get(), error.Get(), DBUS_TYPE_STRING, &uniqueName, DBUS_TYPE_INVALID)) {
    return false;
  }
  return dbus_bus_set_unique_name(connection, uniqueName);
}

// True when something on the bus answers as a notification server (starting it if the bus
// activates it on demand).
bool ServiceAnswers(DBusConnection* connection) {
  Message call(dbus_message_new_method_call(SERVICE, OBJECT_PATH, INTERFACE, "GetServerInformation"));
  if (!call) {
    return false;
  }
  BusError error;
  Message reply = TryCall(connection, call.get(), error);
  return reply && dbus_message_has_signature(reply.get(), "ssss");
}

}  // namespace

std::unique_ptr<DesktopNotifier> DesktopNotifier::Connect() {
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    return nullptr;
  }
  BusError error;
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), error.Get());
  if (!connection) {
    return nullptr;
  }
  // Owned from here on, so every way out closes the connection.
  std::unique_ptr<DesktopNotifier> notifier(new DesktopNotifier(connection));
  // A bus that goes away must surface as failed calls, not end the host process.
  dbus_connection_set_exit_on_disconnect(connection, FALSE);
  if (!Register(connection) || !ServiceAnswers(connection)) {
    return nullptr;
  }
  return notifier;
}

DesktopNotifier::~DesktopNotifier() {
  dbus_connection_close(connection_);
  dbus_connection_unref(connection_);
}

std::uint32_t DesktopNotifier::Notify(const DesktopToast& toast) {
  RequireBusText("application name", applicationName_);
  RequireBusText("summary", toast.summary);
  RequireBusText("body", toast.body);
  RequireBusText("icon", toast.icon);
  for (const auto& [key, label] : toast.actions) {
    RequireBusText("action key", key);
    RequireBusText("action label", label);
  }

  Message call = NewCall("Notify");
  DBusMessageIter args;
  dbus_message_iter_init_append(call.get(), &args);
  AppendString(&args, applicationName_);
  const dbus_uint32_t replacesId = toast.replacesId;
  AppendBasic(&args, DBUS_TYPE_UINT32, &replacesId);
  AppendString(&args, toast.icon);
  AppendString(&args, toast.summary);
  AppendString(&args, toast.body);
  {
    Container actions(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING);
    for (const auto& [key, label] : toast.actions) {
      AppendString(actions.Iter(), key);
      AppendString(actions.Iter(), label);
    }
    actions.Close();
  }
  {
    Container hints(&args, DBUS_TYPE_ARRAY, "{sv}");
    Container urgency(hints.Iter(), DBUS_TYPE_DICT_ENTRY, nullptr);
    AppendString(urgency.Iter(), "urgency");
    Container value(urgency.Iter(), DBUS_TYPE_VARIANT, DBUS_TYPE_BYTE_AS_STRING);
    AppendBasic(value.Iter(), DBUS_TYPE_BYTE, &NORMAL_URGENCY);
    value.Close();
    urgency.Close();
    hints.Close();
  }
  AppendBasic(&args, DBUS_TYPE_INT32, &SERVER_DEFAULT_TIMEOUT);

  Message reply = Call(connection_, call.get());
  BusError error;
  dbus_uint32_t id = 0;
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
  Call(connection_, call.get());
}

}  // namespace Desktop
