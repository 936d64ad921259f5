// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// For the tests only, never installed: tells which application the shell's window tracker gives
// each window of a process, as a dock or the top bar would show it. The shell offers no such
// question on the bus; its Eval needs unsafe mode, which Debian 12's shell cannot be started in.
const BUS_NAME = 'org.tamble.test.WindowApps';
const OBJECT_PATH = '/org/tamble/test/WindowApps';
const INTERFACE_XML = `
<node>
  <interface name="org.tamble.test.WindowApps">
    <method name="AppsOf">
      <arg type="u" name="pid" direction="in"/>
      <arg type="a(sss)" name="windows" direction="out"/>
    </method>
  </interface>
</node>`;

class WindowApps {
    enable() {
        this._dbusImpl = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbusImpl.export(Gio.DBus.session, OBJECT_PATH);
        this._ownerId = Gio.DBus.session.own_name(BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        Gio.bus_unown_name(this._ownerId);
        this._dbusImpl.unexport();
        this._dbusImpl = null;
    }

    // Each window of the process: whether it is an X11 or a Wayland client's, and the id and the
    // name of the application that the tracker says it belongs to (a launcher's id such as
    // "org.example.App.desktop", or "window:N" for a window it matched to none).
    AppsOf(pid) {
        const tracker = Shell.WindowTracker.get_default();
        return global.display.list_all_windows()
            .filter(window => window.get_pid() === pid)
            .map(window => {
                const app = tracker.get_window_app(window);
                const client = window.get_client_type() === Meta.WindowClientType.X11 ? 'x11' : 'wayland';
                return [client, app ? app.get_id() : '', app ? app.get_name() ?? '' : ''];
            });
    }
}
