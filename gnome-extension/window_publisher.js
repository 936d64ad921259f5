// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The windows' titles for Tamble, on the session bus while the extension is enabled. Shared by
// both variants of the extension: the build puts the loader's own head and tail around it.
//
// Titles carry what people read and write, so they go to one program only: the one that the
// launcher org.tamble.Tamble.desktop names, the rule by which KWin shows its own window list, so
// that one launcher serves both desktops. A caller is served when the executable of the process behind its
// bus connection is the file that the launcher's Exec= names; every other caller is refused, and
// the signals go to the served connections alone, never to whoever listens.

const BUS_NAME = 'org.tamble.WindowList';
const OBJECT_PATH = '/org/tamble/WindowList';
const INTERFACE_NAME = 'org.tamble.WindowList';
const LAUNCHER_ID = 'org.tamble.Tamble.desktop';
const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';

// A window retitled as fast as its program goes would have the shell send a signal for every
// title, each some 30-85 µs of the shell's CPU in GDBus alone: each window's changes are
// rationed. A window may be told of RATION_BURST changes at once (more than one that appears
// brings: its title, a retitle, a minimize), and of one more every RATION_MS after that; a
// change beyond waits until the ration allows it, and then tells the window's state as it is by
// then. So a window that appears or changes now and then is told at once, however many others do
// the same (a session that opens its windows together), and in any T seconds a window is told
// of at most RATION_BURST + T * 1000 / RATION_MS changes, whatever its program does. A window
// that closes is told at once, and a change of it still waiting goes.
const RATION_BURST = 5;
const RATION_MS = 100;

// Only what the watcher needs: an id, the title and whether the window is minimized.
const INTERFACE_XML = `<node>
  <interface name="${INTERFACE_NAME}">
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

// The file behind a path, symbolic links followed (the kernel's own for /proc/PID/exe): the same
// program under any name, a link or a bind mount, is the same file.
function fileIdentity(path) {
    const info = Gio.File.new_for_path(path).query_info('unix::device,unix::inode', Gio.FileQueryInfoFlags.NONE,
        null);
    return `${info.get_attribute_uint32('unix::device')}:${info.get_attribute_uint64('unix::inode')}`;
}

// The program that a launcher's Exec= starts, as GIO starts it with no files: field codes
// expanded ("%%" is a "%"), then split by the shell's quoting rules. Only an absolute path is
// taken: a bare name would depend on a PATH that the caller's process need not share.
function launcherProgram(keyFile) {
    try {
        if (keyFile.get_boolean('Desktop Entry', 'Hidden'))
            return null;
    } catch (e) {
        // No Hidden key: the launcher is not hidden.
    }
    try {
        const exec = keyFile.get_string('Desktop Entry', 'Exec').replace(/%(.)/g, (code, c) => c === '%' ? '%' : '');
        const [, argv] = GLib.shell_parse_argv(exec);
        return GLib.path_is_absolute(argv[0]) ? argv[0] : null;
    } catch (e) {
        return null;
    }
}

// The launcher org.tamble.Tamble.desktop as the menu finds a desktop file by its id: the first
// applications folder of the XDG data folders (XDG_DATA_HOME, then each of XDG_DATA_DIRS) that
// holds one that reads as a desktop entry decides, and one with Hidden=true names no program. A
// launcher in a subfolder has another id (vendor-org.tamble.Tamble.desktop), so only the folders
// themselves are read.
// Read again whenever a folder changes, so that a launcher put there after enable counts at once.
class LauncherIndex {
    constructor(onChanged) {
        this._onChanged = onChanged;
        this._folders = [GLib.get_user_data_dir(), ...GLib.get_system_data_dirs()]
            .map(dir => GLib.build_filenamev([dir, 'applications']));
        this._monitors = [];
        this.launcher = null; // the launcher that counts
        this.program = null; // the program that it names
    }

    start() {
        this._reload(true);
    }

    stop() {
        this._unwatch();
    }

    _reload(force = false) {
        // The watches come before the read, so that no change between the two is missed.
        this._unwatch();
        this._watch();
        const [launcher, program] = this._find();
        if (!force && launcher === this.launcher && program === this.program)
            return;
        this.launcher = launcher;
        this.program = program;
        this._onChanged();
    }

    _find() {
        for (const folder of this._folders) {
            const path = GLib.build_filenamev([folder, LAUNCHER_ID]);
            const keyFile = new GLib.KeyFile();
            try {
                keyFile.load_from_file(path, GLib.KeyFileFlags.NONE);
                if (keyFile.has_group('Desktop Entry'))
                    return [path, launcherProgram(keyFile)];
            } catch (e) {
                // Missing, or no launcher at all: it hides none after it, as in the menu.
            }
        }
        return [null, null];
    }

    // Each folder that exists is watched for its launcher; one that does not yet, through the
    // nearest folder above it that does, for the next step towards it.
    _watch() {
        const watched = new Map(); // folder -> the names in it that matter
        for (const folder of this._folders) {
            let dir = folder;
            let name = LAUNCHER_ID;
            while (!GLib.file_test(dir, GLib.FileTest.IS_DIR)) {
                const parent = GLib.path_get_dirname(dir);
                if (parent === dir)
                    break;
                name = GLib.path_get_basename(dir);
                dir = parent;
            }
            if (!watched.has(dir))
                watched.set(dir, new Set());
            watched.get(dir).add(name);
        }
        for (const [dir, names] of watched) {
            try {
                const monitor = Gio.File.new_for_path(dir).monitor_directory(Gio.FileMonitorFlags.NONE, null);
                const id = monitor.connect('changed', (m, file) => {
                    if (names.has(file.get_basename()) || file.get_path() === dir)
                        this._reload();
                });
                this._monitors.push([monitor, id]);
            } catch (e) {
                console.warn(`Tamble window list: cannot watch ${dir} for launchers: ${e.message}`);
            }
        }
    }

    _unwatch() {
        for (const [monitor, id] of this._monitors) {
            monitor.disconnect(id);
            monitor.cancel();
        }
        this._monitors = [];
    }
}

function busCall(bus, method, parameters, replyType) {
    return new Promise((resolve, reject) => {
        bus.call_with_unix_fd_list('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', method,
            parameters, new GLib.VariantType(replyType), Gio.DBusCallFlags.NONE, -1, null, null, (c, result) => {
                try {
                    resolve(c.call_with_unix_fd_list_finish(result));
                } catch (e) {
                    reject(e);
                }
            });
    });
}

// The process id that a pidfd stands for, or -1 once that process has ended.
function pidOfPidfd(fd) {
    const [, bytes] = GLib.file_get_contents(`/proc/self/fdinfo/${fd}`);
    const match = /^Pid:\s*(-?\d+)$/m.exec(new TextDecoder().decode(bytes));
    return match ? Number(match[1]) : -1;
}

// The executable of the process behind a bus connection, as the bus daemon knows it: {path, identity}.
// The daemon took the process at connect time. Where it hands out a pidfd (ProcessFD), the
// process id is read from that and checked again after /proc was read, so a process that ended
// meanwhile, whose id another may have taken, is never mistaken for it; older daemons give only
// the id (ProcessID).
async function callerExecutable(bus, sender) {
    const [reply, fdList] = await busCall(bus, 'GetConnectionCredentials', new GLib.Variant('(s)', [sender]),
        '(a{sv})');
    const [credentials] = reply.deepUnpack();
    const fds = fdList ? fdList.steal_fds() : [];
    try {
        const read = pid => {
            const exe = `/proc/${pid}/exe`;
            return {path: GLib.file_read_link(exe), identity: fileIdentity(exe)};
        };
        if (credentials.ProcessFD && fds.length > credentials.ProcessFD.deepUnpack()) {
            const fd = fds[credentials.ProcessFD.deepUnpack()];
            const pid = pidOfPidfd(fd);
            const executable = pid > 0 ? read(pid) : null;
            if (!executable || pidOfPidfd(fd) !== pid)
                throw new Error('the calling process has ended');
            return executable;
        }
        if (!credentials.ProcessID)
            throw new Error('the bus does not say which process calls');
        return read(credentials.ProcessID.deepUnpack());
    } finally {
        for (const fd of fds)
            GLib.close(fd);
    }
}

class WindowPublisher {
    constructor(display) {
        this._display = display;
        this._bus = Gio.DBus.session;
        this._windows = new Map(); // Meta.Window -> {handlers: ids of its signal handlers, its ration}
        this._served = new Map(); // unique bus name -> the watch that forgets it when it leaves
        this._launchers = new LauncherIndex(() => this._launchersChanged());
        this._createdId = 0;
        this._ownerId = 0;
        this._dbusImpl = null;
    }

    enable() {
        this._launchers.start();
        this._dbusImpl = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._dbusImpl.export(this._bus, OBJECT_PATH);
        this._createdId = this._display.connect('window-created', (display, window) => this._track(window, true));
        for (const window of this._display.list_all_windows())
            this._track(window, false);
        // The name comes last, so that whoever sees it can read the list at once.
        this._ownerId = this._bus.own_name(BUS_NAME, Gio.BusNameOwnerFlags.NONE, null, null);
    }

    disable() {
        if (this._ownerId)
            Gio.bus_unown_name(this._ownerId);
        this._ownerId = 0;
        if (this._createdId)
            this._display.disconnect(this._createdId);
        this._createdId = 0;
        for (const [window, tracked] of this._windows)
            this._release(window, tracked);
        this._windows.clear();
        for (const watch of this._served.values())
            Gio.bus_unwatch_name(watch);
        this._served.clear();
        this._launchers.stop();
        if (this._dbusImpl)
            this._dbusImpl.unexport();
        this._dbusImpl = null;
    }

    // The list goes to a served caller at once; any other is checked first, which takes a call
    // to the bus daemon, so the answer is given when that returns.
    GetWindowsAsync(parameters, invocation) {
        const sender = invocation.get_sender();
        if (this._served.has(sender)) {
            invocation.return_value(this._listed());
            return;
        }
        this._admit(sender).then(refusal => {
            if (!this._dbusImpl) {
                invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', 'Tamble\'s window list was disabled');
            } else if (refusal) {
                invocation.return_dbus_error(ACCESS_DENIED, refusal);
            } else {
                // Served from this list on: every change after it is signalled to the caller.
                this._serve(sender);
                invocation.return_value(this._listed());
            }
        }).catch(e => invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', e.message));
    }

    // Why the caller may not read the titles, or null when it may.
    async _admit(sender) {
        let executable;
        try {
            executable = await callerExecutable(this._bus, sender);
        } catch (e) {
            return `Tamble's window list is only for the program that the launcher ${LAUNCHER_ID} names, and ` +
                `the caller's executable cannot be read: ${e.message}`;
        }
        const program = this._launchers.program;
        try {
            if (program && fileIdentity(program) === executable.identity)
                return null;
        } catch (e) {
            // The launcher names a file that is not there: it serves nobody.
        }
        return `Tamble's window list is only for the program that the launcher ${LAUNCHER_ID} names (its Exec= ` +
            `line, in ~/.local/share/applications or another applications folder of the XDG data folders): ` +
            `this caller runs ${executable.path}, so it would need a launcher ${LAUNCHER_ID} with Exec=${executable.path}.`;
    }

    _serve(sender) {
        if (this._served.has(sender))
            return;
        this._served.set(sender, Gio.bus_watch_name_on_connection(this._bus, sender, Gio.BusNameWatcherFlags.NONE,
            null, () => this._forget(sender)));
    }

    _forget(sender) {
        const watch = this._served.get(sender);
        if (watch === undefined)
            return;
        this._served.delete(sender);
        Gio.bus_unwatch_name(watch);
    }

    // A connection that is served stays served until it leaves the bus, as a program that KWin
    // has given its list keeps it; a launcher that changes decides for the callers that come after.
    _launchersChanged() {
        const {launcher, program} = this._launchers;
        if (program)
            console.log(`Tamble window list: serves ${program}, which ${launcher} names`);
        else if (launcher)
            console.log(`Tamble window list: ${launcher} names no program by its absolute path: serves none`);
        else
            console.log(`Tamble window list: no ${LAUNCHER_ID} in the applications folders: serves none`);
    }

    // Topmost first; menus and tooltips (override-redirect) are no windows of their own.
    _listed() {
        const listed = [...this._windows.keys()];
        const windows = this._display.sort_windows_by_stacking(listed).reverse()
            .map(window => [window.get_id(), window.get_title() ?? '', window.minimized]);
        return new GLib.Variant('(a(tsb))', [windows]);
    }

    _track(window, announce) {
        if (this._windows.has(window) || window.is_override_redirect())
            return;
        const changed = () => this._changed(window);
        this._windows.set(window, {
            handlers: [
                window.connect('notify::title', changed),
                window.connect('notify::minimized', changed),
                window.connect('unmanaged', () => this._untrack(window)),
            ],
            tokens: RATION_BURST, // changes that may go at once, as of `at`
            at: GLib.get_monotonic_time(), // µs of the monotonic clock
            waiting: 0, // the timer of a change that waits for the ration
        });
        if (announce)
            changed();
    }

    _untrack(window) {
        const tracked = this._windows.get(window);
        if (!tracked)
            return;
        this._release(window, tracked);
        this._windows.delete(window);
        this._emit('WindowClosed', new GLib.Variant('(t)', [window.get_id()]));
    }

    _release(window, tracked) {
        for (const id of tracked.handlers)
            window.disconnect(id);
        if (tracked.waiting)
            GLib.source_remove(tracked.waiting);
        tracked.waiting = 0;
    }

    _changed(window) {
        const tracked = this._windows.get(window);
        if (!tracked || tracked.waiting)
            return;
        const now = GLib.get_monotonic_time();
        tracked.tokens = Math.min(RATION_BURST, tracked.tokens + (now - tracked.at) / (RATION_MS * 1000));
        tracked.at = now;
        if (tracked.tokens >= 1) {
            tracked.tokens--;
            this._emitChanged(window);
            return;
        }
        tracked.waiting = GLib.timeout_add(GLib.PRIORITY_DEFAULT, Math.ceil((1 - tracked.tokens) * RATION_MS), () => {
            tracked.waiting = 0;
            this._changed(window);
            return GLib.SOURCE_REMOVE;
        });
    }

    _emitChanged(window) {
        this._emit('WindowChanged',
            new GLib.Variant('(tsb)', [window.get_id(), window.get_title() ?? '', window.minimized]));
    }

    // A signal with a destination, for each served connection: the bus hands it to that one alone.
    _emit(signal, parameters) {
        for (const sender of this._served.keys())
            this._bus.emit_signal(sender, OBJECT_PATH, INTERFACE_NAME, signal, parameters);
    }
}
