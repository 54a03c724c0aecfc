// Waiting for the notifier's events in a loop of the caller's. libdbus tells what it waits for
// through its watch functions: it adds, removes and toggles DBusWatch objects (for a socket
// transport one watch for reading, one for writing while messages wait to be sent, both on the
// socket), and dbus_watch_handle does the reading or writing poll reported as possible without
// blocking. What was read is queued in the connection, from where KeepIncoming takes it.

#include <dbus/dbus.h>
#include <poll.h>

#include <algorithm>
#include <new>

#include "desktop/desktop_notifier.h"

namespace Desktop {
namespace {

dbus_bool_t AddWatch(DBusWatch* watch, void* data) {
  auto* watches = static_cast<std::vector<DBusWatch*>*>(data);
  try {
    watches->push_back(watch);
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

void RemoveWatch(DBusWatch* watch, void* data) {
  auto* watches = static_cast<std::vector<DBusWatch*>*>(data);
  watches->erase(std::remove(watches->begin(), watches->end(), watch), watches->end());
}

// Enabled or not is asked for when it matters (dbus_watch_get_enabled).
void ToggleWatch(DBusWatch*, void*) {}

}  // namespace

void DesktopNotifier::WatchConnection() {
  if (!dbus_connection_set_watch_functions(connection_, AddWatch, RemoveWatch, ToggleWatch, &watches_, nullptr)) {
    throw std::bad_alloc();
  }
}

int DesktopNotifier::WatchDescriptor() const {
  int descriptor = -1;
  if (!dbus_connection_get_is_connected(connection_) || !dbus_connection_get_unix_fd(connection_, &descriptor)) {
    return -1;
  }
  return descriptor;
}

short DesktopNotifier::WatchEvents() const {
  const int descriptor = WatchDescriptor();
  short events = 0;
  if (descriptor < 0) return events;
  for (DBusWatch* watch : watches_) {
    if (!dbus_watch_get_enabled(watch) || dbus_watch_get_unix_fd(watch) != descriptor) continue;
    const unsigned int flags = dbus_watch_get_flags(watch);
    if (flags & DBUS_WATCH_READABLE) events |= POLLIN;
    if (flags & DBUS_WATCH_WRITABLE) events |= POLLOUT;
  }
  return events;
}

bool DesktopNotifier::EventsPending() const {
  return !incoming_.empty() || dbus_connection_get_dispatch_status(connection_) == DBUS_DISPATCH_DATA_REMAINS;
}

std::vector<DesktopEvent> DesktopNotifier::DispatchEvents(short readyEvents) {
  unsigned int ready = 0;
  if (readyEvents & POLLIN) ready |= DBUS_WATCH_READABLE;
  if (readyEvents & POLLOUT) ready |= DBUS_WATCH_WRITABLE;
  if (readyEvents & POLLHUP) ready |= DBUS_WATCH_HANGUP;
  if (readyEvents & POLLERR) ready |= DBUS_WATCH_ERROR;
  if (ready != 0) {
    const int descriptor = WatchDescriptor();
    // Handling one watch may remove others (a hang-up drops both), so each is looked up again.
    const std::vector<DBusWatch*> watches = watches_;
    for (DBusWatch* watch : watches) {
      if (std::find(watches_.begin(), watches_.end(), watch) == watches_.end() || !dbus_watch_get_enabled(watch) ||
          dbus_watch_get_unix_fd(watch) != descriptor) {
        continue;
      }
      const unsigned int wanted = dbus_watch_get_flags(watch) | DBUS_WATCH_HANGUP | DBUS_WATCH_ERROR;
      // False only when libdbus ran out of memory; what is left is handled on the next call.
      if ((ready & wanted) != 0) dbus_watch_handle(watch, ready & wanted);
    }
  }
  KeepIncoming();
  return TakeEvents();
}

}  // namespace Desktop
