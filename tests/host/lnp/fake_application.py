#!/usr/bin/env python3
"""A stand-in for a desktop application, for tests.

Owns the bus name NAME on the session bus (the starter bus when the bus started it, else the one
named by DBUS_SESSION_BUS_ADDRESS) and serves org.freedesktop.Application on the object path the
Desktop Entry rules derive from NAME. Writes one JSON line per call to RECORD_FILE, flushed at
once, and one per com.canonical.Unity.LauncherEntry Update signal seen on the bus:
  {"method": "ActivateAction", "action": ..., "parameter": [...], "platform": {...}}
  {"signal": "Update", "uri": ..., "properties": {...}}
Prints "ready" on stdout once it owns the name, and exits on SIGTERM or when the bus goes away.

Usage: fake_application.py NAME RECORD_FILE
"""

import json
import os
import signal
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

INTERFACE = "org.freedesktop.Application"


def plain(value):
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dict, dbus.Dictionary)):
        return {str(key): plain(item) for key, item in value.items()}
    if isinstance(value, (list, tuple, dbus.Array, dbus.Struct)):
        return [plain(item) for item in value]
    if isinstance(value, int):
        return int(value)
    return str(value)


class Application(dbus.service.Object):
    def __init__(self, bus, path, record):
        super().__init__(bus, path)
        self._record = record

    def _write(self, entry):
        self._record.write(json.dumps(entry) + "\n")
        self._record.flush()

    @dbus.service.method(INTERFACE, in_signature="a{sv}", out_signature="")
    def Activate(self, platform):
        self._write({"method": "Activate", "platform": plain(platform)})

    @dbus.service.method(INTERFACE, in_signature="asa{sv}", out_signature="")
    def Open(self, uris, platform):
        self._write({"method": "Open", "uris": plain(uris), "platform": plain(platform)})

    @dbus.service.method(INTERFACE, in_signature="sava{sv}", out_signature="")
    def ActivateAction(self, action, parameter, platform):
        self._write({"method": "ActivateAction", "action": str(action), "parameter": plain(parameter),
                     "platform": plain(platform)})

    def launcher_update(self, uri, properties):
        self._write({"signal": "Update", "uri": str(uri), "properties": plain(properties)})


def main():
    name, record_file = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    address = os.environ.get("DBUS_STARTER_ADDRESS") or os.environ["DBUS_SESSION_BUS_ADDRESS"]
    bus = dbus.bus.BusConnection(address)
    record = open(record_file, "a", encoding="utf-8")
    path = "/" + name.replace(".", "/").replace("-", "_")
    application = Application(bus, path, record)
    bus.add_signal_receiver(application.launcher_update, signal_name="Update",
                            dbus_interface="com.canonical.Unity.LauncherEntry")
    if bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit(2)
    try:
        print("ready", flush=True)
    except OSError:
        # Started by the bus, whose output may lead nowhere.
        pass
    from gi.repository import GLib
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_HIGH, signal.SIGTERM, loop.quit)
    bus.call_on_disconnection(lambda _: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
