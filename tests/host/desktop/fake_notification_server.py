#!/usr/bin/env python3
"""A stand-in for a desktop notification daemon, for tests.

Owns org.freedesktop.Notifications on the bus named by DBUS_SESSION_BUS_ADDRESS and writes every
call it receives as one JSON line to the file given as its only argument, flushed before it
answers, so a caller that got its answer can read the call back at once. Prints "ready" on stdout
once it owns the name (nothing else is ever written there) and exits on SIGTERM or when the bus
goes away. Exits with status 2 when the name is taken. A Notify call is recorded with every hint's
value and, under "hint_types", each hint's D-Bus type code.

The capabilities it announces are those named, comma-separated, in LNP_FAKE_CAPABILITIES
("actions,body" when unset). A test plays the user through the methods of CONTROL_INTERFACE on the
same object (for example with dbus-send): InvokeAction(id, key) emits ActionInvoked,
InvokeActionWithToken(id, key, token) emits ActivationToken then ActionInvoked, Reply(id, text)
emits NotificationReplied, Dismiss(id) emits NotificationClosed with reason 2 (dismissed).

Usage: fake_notification_server.py CALLS_FILE
"""

import json
import os
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"

CONTROL_INTERFACE = "org.lnp.FakeNotificationServer"

# The reason codes of NotificationClosed: dismissed by the user, closed by CloseNotification.
DISMISSED = 2
CLOSED_BY_CALL = 3


def plain(value):
    """The D-Bus value as JSON-friendly Python: bytes and integers as numbers, containers as lists
    and objects. Boolean is tested first because dbus.Boolean is an int as well."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dict, dbus.Dictionary)):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple, dbus.Array, dbus.Struct)):
        return [plain(item) for item in value]
    if isinstance(value, int):
        return int(value)
    if isinstance(value, float):
        return float(value)
    return str(value)


# The D-Bus type code of each basic value class a hint may carry.
SIGNATURES = [(dbus.Boolean, "b"), (dbus.Byte, "y"), (dbus.Int16, "n"), (dbus.UInt16, "q"), (dbus.Int32, "i"),
              (dbus.UInt32, "u"), (dbus.Int64, "x"), (dbus.UInt64, "t"), (dbus.Double, "d"),
              (dbus.ObjectPath, "o"), (dbus.Signature, "g"), (dbus.String, "s"), (dbus.Struct, "r"),
              (dbus.Array, "a"), (dbus.Dictionary, "a{}")]


def signature(value):
    """The D-Bus type a hint's value came as ("y", "b", "i", "s", ...), so tests see that an
    urgency is a byte and a progress value an int32, not only which number they carry."""
    for kind, code in SIGNATURES:
        if isinstance(value, kind):
            return code
    return type(value).__name__


class NotificationServer(dbus.service.Object):
    def __init__(self, bus, calls):
        super().__init__(bus, PATH)
        self._calls = calls
        self._last_id = 0
        self._shown = set()

    def _record(self, method, **arguments):
        self._calls.write(json.dumps({"method": method, **arguments}) + "\n")
        self._calls.flush()

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        if replaces_id:
            notification_id = int(replaces_id)
        else:
            self._last_id += 1
            notification_id = self._last_id
        self._shown.add(notification_id)
        self._record("Notify", app_name=plain(app_name), replaces_id=plain(replaces_id),
                     app_icon=plain(app_icon), summary=plain(summary), body=plain(body),
                     actions=plain(actions), hints=plain(hints),
                     hint_types={str(name): signature(value) for name, value in hints.items()},
                     expire_timeout=plain(expire_timeout), id=notification_id)
        return dbus.UInt32(notification_id)

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        was_shown = int(notification_id) in self._shown
        self._shown.discard(int(notification_id))
        self._record("CloseNotification", id=plain(notification_id), was_shown=was_shown)
        if was_shown:
            self.NotificationClosed(notification_id, CLOSED_BY_CALL)

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        self._record("GetCapabilities")
        return [name for name in os.environ.get("LNP_FAKE_CAPABILITIES", "actions,body").split(",") if name]

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        self._record("GetServerInformation")
        return ("lnp-fake-notification-server", "lnp", "1.0", "1.2")

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.signal(INTERFACE, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(INTERFACE, signature="us")
    def NotificationReplied(self, notification_id, text):
        pass

    @dbus.service.signal(INTERFACE, signature="us")
    def ActivationToken(self, notification_id, token):
        pass

    @dbus.service.method(CONTROL_INTERFACE, in_signature="us", out_signature="")
    def InvokeAction(self, notification_id, action_key):
        self.ActionInvoked(notification_id, action_key)

    @dbus.service.method(CONTROL_INTERFACE, in_signature="uss", out_signature="")
    def InvokeActionWithToken(self, notification_id, action_key, token):
        self.ActivationToken(notification_id, token)
        self.ActionInvoked(notification_id, action_key)

    @dbus.service.method(CONTROL_INTERFACE, in_signature="us", out_signature="")
    def Reply(self, notification_id, text):
        self.NotificationReplied(notification_id, text)

    @dbus.service.method(CONTROL_INTERFACE, in_signature="u", out_signature="")
    def Dismiss(self, notification_id):
        self._shown.discard(int(notification_id))
        self.NotificationClosed(notification_id, DISMISSED)


def run_until_sigterm():
    """Turns the GLib main context that DBusGMainLoop dispatches on until SIGTERM arrives."""
    try:
        from gi.repository import GLib
    except ImportError:
        GLib = None
    if GLib is not None:
        loop = GLib.MainLoop()
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, loop.quit)
        loop.run()
        return
    # Without python3-gi, drive the context through the GLib library python3-dbus already loads.
    # SIGTERM keeps its default action: every call is on disk already, so ending at once loses
    # nothing, and no handler can miss a signal that lands just before the poll.
    import ctypes
    glib = ctypes.CDLL("libglib-2.0.so.0")
    glib.g_main_context_iteration.argtypes = [ctypes.c_void_p, ctypes.c_int]
    while True:
        glib.g_main_context_iteration(None, 1)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 64
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    with open(sys.argv[1], "a", encoding="utf-8") as calls:
        server = NotificationServer(bus, calls)
        try:
            name = dbus.service.BusName(NAME, bus, do_not_queue=True)
        except dbus.exceptions.NameExistsException:
            sys.stderr.write(f"fake notification server: {NAME} is already owned\n")
            return 2
        sys.stdout.write("ready\n")
        sys.stdout.flush()
        # The reader stops listening after "ready"; anything printed later goes to stderr.
        os.dup2(sys.stderr.fileno(), sys.stdout.fileno())
        run_until_sigterm()
        del name, server
    return 0


if __name__ == "__main__":
    sys.exit(main())
