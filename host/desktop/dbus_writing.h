#pragma once

// Writing D-Bus messages inside the desktop module: one container guard and the failure every
// append reports when libdbus runs out of memory.

#include <dbus/dbus.h>

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/failure_codes.h"

namespace Desktop::Writing {

// Throws PlatformError E_FAIL naming what was being built.
[[noreturn]] inline void ThrowOutOfMemory(std::string_view what) {
  throw Platform::PlatformError(Platform::Failure::E_FAIL, "out of memory while building " + std::string(what));
}

// A container being written into a message; abandoned unless closed, so that a failure half-way
// leaves the message in a state libdbus can free. Throws ThrowOutOfMemory(what).
class Container {
 public:
  Container(DBusMessageIter* parent, int type, const char* signature, std::string_view what)
      : parent_(parent), what_(what) {
    if (!dbus_message_iter_open_container(parent_, type, signature, &iter_)) ThrowOutOfMemory(what_);
  }
  ~Container() { dbus_message_iter_abandon_container_if_open(parent_, &iter_); }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  DBusMessageIter* Iter() { return &iter_; }
  void Close() {
    if (!dbus_message_iter_close_container(parent_, &iter_)) ThrowOutOfMemory(what_);
  }

 private:
  DBusMessageIter* parent_;
  std::string_view what_;
  DBusMessageIter iter_ = DBUS_MESSAGE_ITER_INIT_CLOSED;
};

// Appends one basic value; throws ThrowOutOfMemory(what).
inline void AppendBasic(DBusMessageIter* iter, int type, const void* value, std::string_view what) {
  if (!dbus_message_iter_append_basic(iter, type, value)) ThrowOutOfMemory(what);
}

}  // namespace Desktop::Writing
