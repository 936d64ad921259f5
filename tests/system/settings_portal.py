#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT
"""A stand-in for the desktop's settings portal on the session bus, which answers one colour
scheme (the portal's number: 0 no preference, 1 dark, 2 light) for org.freedesktop.appearance.

    settings_portal.py SCHEME

It owns org.freedesktop.portal.Desktop until it is stopped.
"""

import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>
"""

scheme = int(sys.argv[1])


def call(connection, sender, path, interface, method, parameters, invocation):
    namespace, key = parameters.unpack()
    if method == "Read" and (namespace, key) == ("org.freedesktop.appearance", "color-scheme"):
        # As xdg-desktop-portal answers Read: the value in a variant in the out variant.
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")


def acquired(connection, name):
    print("ready", flush=True)


bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.register_object("/org/freedesktop/portal/desktop", Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0], call)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, acquired, None)
GLib.MainLoop().run()
