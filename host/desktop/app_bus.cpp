// What the notifier's connection does for applications beside notifications: handing an activation
// to an application (org.freedesktop.Application, the bus starting it when it is not running) and
// announcing its launcher badge (com.canonical.Unity.LauncherEntry).

#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/dbus_writing.h"
#include "desktop/desktop_notifier.h"
#include "platform/error.h"
#include "platform/failure_codes.h"

namespace Desktop {
namespace {

// Every PlatformError raised here carries this code.
constexpr std::int32_t FAILURE_CODE = Platform::Failure::E_FAIL;
constexpr const char* APPLICATION_INTERFACE = "org.freedesktop.Application";
constexpr const char* LAUNCHER_INTERFACE = "com.canonical.Unity.LauncherEntry";
constexpr const char* LAUNCHER_PATH = "/com/canonical/unity/launcherentry/";

using Message = DesktopNotifier::Message;

// Declared noreturn so that callers can use it inside an if without a return after it.
[[noreturn]] void OutOfMemory(std::string_view what) { Writing::ThrowOutOfMemory(what); }

// A container of a call or signal (Writing::Container).
class Open : public Writing::Container {
 public:
  Open(DBusMessageIter* parent, int type, const char* signature) : Container(parent, type, signature, "a call") {}
};

void Basic(DBusMessageIter* iter, int type, const void* value) { Writing::AppendBasic(iter, type, value, "a call"); }

void Text(DBusMessageIter* iter, const std::string& text) {
  // libdbus takes the address of a char pointer for a string; text must stay alive until the
  // append returns.
  const char* value = text.c_str();
  Basic(iter, DBUS_TYPE_STRING, &value);
}

// One {sv} entry of a basic value.
void Entry(DBusMessageIter* dictionary, const char* name, int type, const char* signature, const void* value) {
  // Containers must be closed innermost first, so the variant is closed before the entry that
  // holds it.
  Open entry(dictionary, DBUS_TYPE_DICT_ENTRY, nullptr);
  Text(entry.Iter(), name);
  Open variant(entry.Iter(), DBUS_TYPE_VARIANT, signature);
  Basic(variant.Iter(), type, value);
  variant.Close();
  entry.Close();
}

void TextEntry(DBusMessageIter* dictionary, const char* name, const std::string& text) {
  const char* value = text.c_str();
  Entry(dictionary, name, DBUS_TYPE_STRING, DBUS_TYPE_STRING_AS_STRING, &value);
}

// libdbus aborts the process on a string that is not UTF-8, and a NUL cuts it short.
void RequireText(std::string_view field, const std::string& text) {
  if (text.find('\0') != std::string::npos || !dbus_validate_utf8(text.c_str(), nullptr)) {
    throw Platform::ArgumentError("the activation's " + std::string(field) + " is not valid UTF-8 without NUL");
  }
}

// A stable name for the application's launcher entry object: FNV-1a of its id.
std::string LauncherPath(const std::string& application) {
  // The hash depends only on the id, so every Update for one application is sent from the same
  // object path.
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : application) hash = (hash ^ c) * 1099511628211ull;
  return LAUNCHER_PATH + std::to_string(hash);
}

}  // namespace

void DesktopNotifier::ActivateApplication(const ApplicationCall& call) {
  // dbus_validate_bus_name accepts unique names too. The check on ':' keeps only well-known names,
  // which the bus can start. Validation fails on an empty name first, so front() is never reached
  // on an empty string.
  if (!dbus_validate_bus_name(call.application.c_str(), nullptr) || call.application.front() == ':') {
    throw Platform::ArgumentError("'" + call.application + "' is no well-known bus name");
  }
  if (!dbus_validate_path(call.objectPath.c_str(), nullptr)) {
    throw Platform::ArgumentError("'" + call.objectPath + "' is no object path");
  }
  // Every field is checked before any message is built, so bad input throws ArgumentError and
  // nothing reaches the bus.
  if (call.actionName.empty()) throw Platform::ArgumentError("the activation has no action name");
  RequireText("action name", call.actionName);
  RequireText("tag", call.tag);
  RequireText("arguments", call.arguments);
  RequireText("action", call.action);
  RequireText("activation token", call.activationToken);
  for (const auto& [id, text] : call.inputs) {
    RequireText("input id", id);
    RequireText("input", text);
  }

  // Sent without waiting for the answer, since starting the application may take long: so the
  // bus is asked first whether anyone will receive it.
  const char* name = call.application.c_str();
  Message owner(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner"));
  if (!owner || !dbus_message_append_args(owner.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    OutOfMemory("NameHasOwner");
  }
  std::string why;
  Message owned = TryCall(owner.get(), why);
  dbus_bool_t hasOwner = FALSE;
  // A failed call or an answer without a boolean throws, and why carries whatever TryCall
  // reported.
  if (!owned || !dbus_message_get_args(owned.get(), nullptr, DBUS_TYPE_BOOLEAN, &hasOwner, DBUS_TYPE_INVALID)) {
    throw Platform::PlatformError(FAILURE_CODE, "the bus did not say whether " + call.application + " runs: " + why);
  }
  // When nobody owns the name, the call goes ahead only if the bus lists the name as activatable;
  // otherwise the message, sent with no reply expected, would be lost unnoticed.
  if (!hasOwner) {
    Message list(
        dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListActivatableNames"));
    if (!list) OutOfMemory("ListActivatableNames");
    Message names = TryCall(list.get(), why);
    char** activatable = nullptr;
    int count = 0;
    bool found = false;
    if (names && dbus_message_get_args(names.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &activatable, &count,
                                       DBUS_TYPE_INVALID)) {
      for (int i = 0; i < count && !found; ++i) found = call.application == activatable[i];
      // The string array returned by dbus_message_get_args belongs to the caller. If the list call
      // fails, found stays false and the same error is thrown as for a name that is not listed.
      dbus_free_string_array(activatable);
    }
    if (!found) {
      throw Platform::PlatformError(FAILURE_CODE,
                                    call.application + " is not running and the session bus cannot start it");
    }
  }

  Message message(dbus_message_new_method_call(call.application.c_str(), call.objectPath.c_str(), APPLICATION_INTERFACE,
                                               "ActivateAction"));
  if (!message) OutOfMemory("ActivateAction");
  // With no reply requested, the send does not wait for the application to start; auto-start lets
  // the bus launch the application if it is not running.
  dbus_message_set_no_reply(message.get(), TRUE);
  dbus_message_set_auto_start(message.get(), TRUE);
  DBusMessageIter args;
  dbus_message_iter_init_append(message.get(), &args);
  Text(&args, call.actionName);
  {
    // ActivateAction takes the action name, an av of parameters and an a{sv} of platform data. The
    // one parameter is a variant wrapping the dictionary of key, tag, arguments, action and
    // inputs, and the containers are closed in reverse order below.
    Open parameters(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_VARIANT_AS_STRING);
    Open variant(parameters.Iter(), DBUS_TYPE_VARIANT, "a{sv}");
    Open activation(variant.Iter(), DBUS_TYPE_ARRAY, "{sv}");
    const dbus_uint64_t key = call.key;
    Entry(activation.Iter(), "key", DBUS_TYPE_UINT64, DBUS_TYPE_UINT64_AS_STRING, &key);
    TextEntry(activation.Iter(), "tag", call.tag);
    TextEntry(activation.Iter(), "arguments", call.arguments);
    TextEntry(activation.Iter(), "action", call.action);
    {
      Open entry(activation.Iter(), DBUS_TYPE_DICT_ENTRY, nullptr);
      Text(entry.Iter(), "inputs");
      // The inputs are nested as an a{ss} inside their own variant, one pair per input id, and an
      // empty map still sends an empty dictionary.
      Open inputsVariant(entry.Iter(), DBUS_TYPE_VARIANT, "a{ss}");
      Open inputs(inputsVariant.Iter(), DBUS_TYPE_ARRAY, "{ss}");
      for (const auto& [id, text] : call.inputs) {
        Open pair(inputs.Iter(), DBUS_TYPE_DICT_ENTRY, nullptr);
        Text(pair.Iter(), id);
        Text(pair.Iter(), text);
        pair.Close();
      }
      inputs.Close();
      inputsVariant.Close();
      entry.Close();
    }
    activation.Close();
    variant.Close();
    parameters.Close();
  }
  {
    Open platform(&args, DBUS_TYPE_ARRAY, "{sv}");
    // An empty token is left out entirely. The same token goes under both names, the one Wayland
    // activation reads and the one X11 startup notification reads.
    if (!call.activationToken.empty()) {
      TextEntry(platform.Iter(), "activation-token", call.activationToken);
      TextEntry(platform.Iter(), "desktop-startup-id", call.activationToken);
    }
    platform.Close();
  }
  if (!dbus_connection_send(connection_, message.get(), nullptr)) OutOfMemory("ActivateAction");
  // Flushing writes the message out now, since no reply will come back to drive the connection.
  dbus_connection_flush(connection_);
}

void DesktopNotifier::LauncherCount(const std::string& application, std::int64_t count) {
  RequireText("application", application);
  Message signal(dbus_message_new_signal(LauncherPath(application).c_str(), LAUNCHER_INTERFACE, "Update"));
  if (!signal) OutOfMemory("Update");
  DBusMessageIter args;
  dbus_message_iter_init_append(signal.get(), &args);
  Text(&args, "application://" + application + ".desktop");
  {
    Open properties(&args, DBUS_TYPE_ARRAY, "{sv}");
    const dbus_int64_t value = count;
    // A count of 3 sends count 3 and count-visible true; a count of 0 sends false, which hides the
    // badge.
    const dbus_bool_t visible = count != 0;
    Entry(properties.Iter(), "count", DBUS_TYPE_INT64, DBUS_TYPE_INT64_AS_STRING, &value);
    Entry(properties.Iter(), "count-visible", DBUS_TYPE_BOOLEAN, DBUS_TYPE_BOOLEAN_AS_STRING, &visible);
    properties.Close();
  }
  // The connection is checked after the message is built, so a lost bus throws a PlatformError
  // instead of the signal being handed to the send.
  if (!dbus_connection_get_is_connected(connection_)) {
    throw Platform::PlatformError(FAILURE_CODE, "the session bus connection was lost");
  }
  if (!dbus_connection_send(connection_, signal.get(), nullptr)) OutOfMemory("Update");
  dbus_connection_flush(connection_);
}

}  // namespace Desktop
