// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Another program of the session, as any may be, for the tests of Tamble's GNOME Shell extension:
// asks the extension for the windows and prints the answer, then listens to the extension's
// signals with an ordinary match rule and prints each one (with --quiet, none), until it is stopped.
//   DBUS_SESSION_BUS_ADDRESS=... gjs -m bus_listener.js [--quiet]
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';

const BUS_NAME = 'org.tamble.WindowList';
const bus = Gio.DBus.session;
const quiet = ARGV.includes('--quiet');

try {
    const reply = bus.call_sync(BUS_NAME, '/org/tamble/WindowList', 'org.tamble.WindowList', 'GetWindows', null, null,
        Gio.DBusCallFlags.NONE, 5000, null);
    print(`GetWindows: served ${reply.print(true)}`);
} catch (e) {
    const name = Gio.DBusError.get_remote_error(e);
    Gio.DBusError.strip_remote_error(e);
    print(`GetWindows: ${name}: ${e.message}`);
}

bus.signal_subscribe(null, 'org.tamble.WindowList', null, null, null, Gio.DBusSignalFlags.NONE,
    (c, sender, path, iface, signal, parameters) => {
        if (!quiet)
            print(`${signal} ${parameters.print(true)}`);
    });
bus.signal_subscribe('org.freedesktop.DBus', 'org.freedesktop.DBus', 'NameOwnerChanged', '/org/freedesktop/DBus',
    BUS_NAME, Gio.DBusSignalFlags.NONE, (c, sender, path, iface, signal, parameters) => {
        const [, , owner] = parameters.deepUnpack();
        print(owner ? 'name owned' : 'name lost');
    });
// The bus handles a connection's messages in order: once it answers this, it has both rules.
bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'GetId', null, null,
    Gio.DBusCallFlags.NONE, 5000, null);
print('listening');
new GLib.MainLoop(null, false).run();
