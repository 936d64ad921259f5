// The windows' titles for Tamble, on the session bus while the extension is enabled. Shared by
// both variants of the extension: the build puts the loader's own head and tail around it.

const BUS_NAME = 'org.tamble.WindowList';
const OBJECT_PATH = '/org/tamble/WindowList';

// Only what the watcher needs: an id, the title and whether the window is minimized.
const INTERFACE_XML = `<node>
  <interface name="org.tamble.WindowList">
    <method name="GetWindows">
      <arg type="a(tsb)" name="windows" direction="out"/>
    </method>
    <signal name="WindowChanged">
      <arg type="t" name="id"/>
      <arg type="s" name="title"/>
      <arg type="b" name="minimized"/>
    </signal>
    <signal name="WindowClosed">
      <arg type="t" name="id"/>
    </signal>
  </interface>
</node>`;

class WindowPublisher {
    constructor(display) {
        this._display = display;
        this._windows = new Map(); // Meta.Window -> ids of its signal handlers
        this._createdId = 0;
        this._ownerId = 0;
        this._dbusImpl = null;
    }

    enable() {
        this._dbusImpl = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbusImpl.export(Gio.DBus.session, OBJECT_PATH);
        this._createdId = this._display.connect('window-created', (display, window) => this._track(window, true));
        for (const window of this._display.list_all_windows())
            this._track(window, false);
        // The name comes last, so that whoever sees it can read the list at once.
        this._ownerId = Gio.DBus.session.own_name(BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        if (this._ownerId)
            Gio.bus_unown_name(this._ownerId);
        this._ownerId = 0;
        if (this._createdId)
            this._display.disconnect(this._createdId);
        this._createdId = 0;
        for (const [window, handlers] of this._windows) {
            for (const id of handlers)
                window.disconnect(id);
        }
        this._windows.clear();
        if (this._dbusImpl)
            this._dbusImpl.unexport();
        this._dbusImpl = null;
    }

    // Topmost first; menus and tooltips (override-redirect) are no windows of their own.
    GetWindows() {
        const listed = [...this._windows.keys()];
        return this._display.sort_windows_by_stacking(listed).reverse()
            .map(window => [window.get_id(), window.get_title() ?? '', window.minimized]);
    }

    _track(window, announce) {
        if (this._windows.has(window) || window.is_override_redirect())
            return;
        const changed = () => this._emitChanged(window);
        this._windows.set(window, [
            window.connect('notify::title', changed),
            window.connect('notify::minimized', changed),
            window.connect('unmanaged', () => this._untrack(window)),
        ]);
        if (announce)
            changed();
    }

    _untrack(window) {
        const handlers = this._windows.get(window);
        if (!handlers)
            return;
        for (const id of handlers)
            window.disconnect(id);
        this._windows.delete(window);
        this._dbusImpl?.emit_signal('WindowClosed', new GLib.Variant('(t)', [window.get_id()]));
    }

    _emitChanged(window) {
        this._dbusImpl?.emit_signal('WindowChanged',
            new GLib.Variant('(tsb)', [window.get_id(), window.get_title() ?? '', window.minimized]));
    }
}
