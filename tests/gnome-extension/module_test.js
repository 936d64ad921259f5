// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Loads the GNOME 45+ variant of the extension as an ES module under gjs, with the shell's
// own imports stubbed, and drives it with a fake display over a real session bus:
//   XDG_DATA_HOME=... XDG_DATA_DIRS=... dbus-run-session -- gjs -m module_test.js BUILT_EXTENSION_DIR
// The data folders are the test's own, made and emptied by it (GLib reads XDG_DATA_DIRS once, at
// the start of the process). This process is the program that the launchers name; gdbus is the
// other program on the bus. Throws, and so exits non-zero, at the first thing that is not so.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

import {FakeDisplay, FakeWindow, loadExtension} from './fake_shell.js';

const [extensionDir] = ARGV;
if (!extensionDir)
    throw new Error('usage: module_test.js BUILT_EXTENSION_DIR');

function check(condition, what) {
    if (!condition)
        throw new Error(`not so: ${what}`);
}

const BUS_NAME = 'org.tamble.WindowList';
const OBJECT_PATH = '/org/tamble/WindowList';
const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';

function connect() {
    return Gio.DBusConnection.new_for_address_sync(GLib.getenv('DBUS_SESSION_BUS_ADDRESS'),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, null, null);
}

function callAsync(connection, destination, path, iface, method, parameters = null) {
    return new Promise((resolve, reject) => {
        connection.call(destination, path, iface, method, parameters, null, Gio.DBusCallFlags.NONE, 5000, null,
            (c, result) => {
                try {
                    resolve(c.call_finish(result).deepUnpack());
                } catch (e) {
                    reject(e);
                }
            });
    });
}

function getWindows(connection) {
    return callAsync(connection, BUS_NAME, OBJECT_PATH, 'org.tamble.WindowList', 'GetWindows');
}

async function nameHasOwner(connection) {
    const [owned] = await callAsync(connection, 'org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus', 'NameHasOwner', new GLib.Variant('(s)', [BUS_NAME]));
    return owned;
}

function waitUntil(predicate, what) {
    return new Promise((resolve, reject) => {
        const deadline = GLib.get_monotonic_time() + 5 * 1000 * 1000;
        const poll = async () => {
            if (await predicate()) {
                resolve();
            } else if (GLib.get_monotonic_time() > deadline) {
                reject(new Error(`timed out waiting until ${what}`));
            } else {
                GLib.timeout_add(GLib.PRIORITY_DEFAULT, 20, () => {
                    poll().catch(reject);
                    return GLib.SOURCE_REMOVE;
                });
            }
        };
        poll().catch(reject);
    });
}

// What the extension says to a new connection of this process: 'served', or the D-Bus error name.
async function verdict() {
    const connection = connect();
    try {
        await getWindows(connection);
        return 'served';
    } catch (e) {
        return Gio.DBusError.get_remote_error(e) ?? e.message;
    } finally {
        connection.close_sync(null);
    }
}

function waitVerdict(expected, what) {
    return waitUntil(async () => await verdict() === expected, `${what}: ${expected}`);
}

// A program of another executable, its output read line by line as it comes.
class Child {
    constructor(argv) {
        this.lines = [];
        this._process = Gio.Subprocess.new(argv, Gio.SubprocessFlags.STDOUT_PIPE | Gio.SubprocessFlags.STDERR_MERGE);
        this._stdout = new Gio.DataInputStream({base_stream: this._process.get_stdout_pipe()});
        this._read();
    }

    _read() {
        this._stdout.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
            const [line] = stream.read_line_finish_utf8(result);
            if (line !== null) {
                this.lines.push(line);
                this._read();
            }
        });
    }

    get text() {
        return this.lines.join('\n');
    }

    stop() {
        this._process.force_exit();
    }
}

function runChild(argv) {
    const process = Gio.Subprocess.new(argv, Gio.SubprocessFlags.STDOUT_PIPE | Gio.SubprocessFlags.STDERR_PIPE);
    return new Promise((resolve, reject) => {
        process.communicate_utf8_async(null, null, (p, result) => {
            try {
                const [, stdout, stderr] = p.communicate_utf8_finish(result);
                resolve({status: p.get_exit_status(), stdout, stderr});
            } catch (e) {
                reject(e);
            }
        });
    });
}

// The launchers' folders, as the extension finds them: the test's own, in a folder of its own.
const dataHome = GLib.get_user_data_dir();
const [firstData, laterData] = GLib.get_system_data_dirs();
const work = GLib.path_get_dirname(GLib.path_get_dirname(firstData));
check(laterData && GLib.path_get_dirname(GLib.path_get_dirname(laterData)) === work &&
    !GLib.file_test(GLib.path_get_dirname(laterData), GLib.FileTest.EXISTS),
    'XDG_DATA_DIRS names two data folders of the test\'s own, the second not there yet, nor its parent');
const self = GLib.file_read_link('/proc/self/exe');

function write(path, text) {
    GLib.mkdir_with_parents(GLib.path_get_dirname(path), 0o755);
    GLib.file_set_contents(path, text);
}

function removeTree(path) {
    const file = Gio.File.new_for_path(path);
    if (!GLib.file_test(path, GLib.FileTest.EXISTS) && !GLib.file_test(path, GLib.FileTest.IS_SYMLINK))
        return;
    if (GLib.file_test(path, GLib.FileTest.IS_DIR) && !GLib.file_test(path, GLib.FileTest.IS_SYMLINK)) {
        const children = file.enumerate_children('standard::name', Gio.FileQueryInfoFlags.NOFOLLOW_SYMLINKS, null);
        for (let info; (info = children.next_file(null));)
            removeTree(GLib.build_filenamev([path, info.get_name()]));
    }
    file.delete(null);
}

function link(path, target) {
    GLib.mkdir_with_parents(GLib.path_get_dirname(path), 0o755);
    Gio.File.new_for_path(path).make_symbolic_link(target, null);
}

function identity(path) {
    const info = Gio.File.new_for_path(path).query_info('unix::device,unix::inode', Gio.FileQueryInfoFlags.NONE, null);
    return `${info.get_attribute_uint32('unix::device')}:${info.get_attribute_uint64('unix::inode')}`;
}

function launcher(exec, extra = '') {
    return `[Desktop Entry]\nType=Application\nName=Tamble\nExec=${exec}\n${extra}`;
}

// A link to this process's executable: the launchers name it, so links are resolved on their side.
const program = `${work}/bin/tamble95`;
link(program, self);
const inFolder = dataDir => `${dataDir}/applications/org.tamble.Tamble.desktop`;

// Each row: what the folders hold, and whether this process is served then. A served row starts
// from folders that serve none, a refused one from a good launcher in the last data folder, so
// that each row changes the answer and the wait sees its launchers read.
const LAUNCHER_CASES = [
    {
        what: 'a launcher put into a data folder that was not there at enable, nor its parent',
        served: true,
        make: () => write(inFolder(laterData), launcher(program)),
    },
    {
        what: 'an Exec= with quotes, spaces, a percent sign, arguments and a field code',
        served: true,
        make: () => {
            link(`${work}/my apps/100%/tamble95`, self);
            write(inFolder(firstData), launcher(`"${work}/my apps/100%%/tamble95" --quiet %U`));
        },
    },
    {
        what: 'an org.tamble.Tamble.desktop that is no desktop entry, above a good one, hides nothing',
        served: true,
        make: () => {
            write(inFolder(dataHome), `[Something Else]\nExec=/usr/bin/gdbus\n`);
            write(inFolder(firstData), launcher(program));
        },
    },
    {
        what: 'the user\'s own org.tamble.Tamble.desktop naming another program hides the one below',
        served: false,
        make: () => write(inFolder(dataHome), launcher('/usr/bin/gdbus')),
    },
    {
        what: 'an org.tamble.Tamble.desktop with Hidden=true hides the one below',
        served: false,
        make: () => write(inFolder(dataHome), launcher(program, 'Hidden=true\n')),
    },
    {
        what: 'a bare name in Exec= is not looked up on PATH',
        served: false,
        make: () => write(inFolder(dataHome), launcher(GLib.path_get_basename(self))),
    },
    {
        what: 'an org.tamble.Tamble.desktop in a subfolder is another launcher (vendor-org.tamble.Tamble.desktop)',
        served: false,
        make: () => {
            Gio.File.new_for_path(inFolder(laterData)).delete(null);
            write(`${laterData}/applications/vendor/org.tamble.Tamble.desktop`, launcher(program));
        },
    },
];

async function checkLauncherCases() {
    for (const c of LAUNCHER_CASES) {
        for (const dir of [dataHome, firstData, GLib.path_get_dirname(laterData)])
            removeTree(dir);
        await waitVerdict(ACCESS_DENIED, `with no launcher left, before "${c.what}"`);
        if (!c.served) {
            write(inFolder(laterData), launcher(program));
            await waitVerdict('served', `the good launcher below "${c.what}"`);
        }
        c.make();
        await waitVerdict(c.served ? 'served' : ACCESS_DENIED, c.what);
    }
}

// The signals that dbus-monitor saw, each as {destination, member, text}.
function monitoredSignals(monitor) {
    const signals = [];
    for (const line of monitor.lines) {
        const head = /^signal .*destination=(\S+) .*interface=(\S+); member=(\w+)/.exec(line);
        if (head)
            signals.push({destination: head[1], iface: head[2], member: head[3], text: ''});
        else if (signals.length && line.startsWith(' '))
            signals[signals.length - 1].text += `${line.trim()}\n`;
    }
    return signals.filter(signal => signal.iface === 'org.tamble.WindowList');
}

async function main() {
    const below = new FakeWindow(10, 'Below');
    const above = new FakeWindow(11, 'Connected to Above');
    const menu = new FakeWindow(12, 'A menu', {overrideRedirect: true});
    const display = new FakeDisplay([below, above, menu]);

    const {module, metadata, Extension} = await loadExtension(extensionDir, display);
    check(metadata['shell-version'].includes('45') && !metadata['shell-version'].includes('44'),
        'the metadata names GNOME 45 and later only');
    check(typeof module.default === 'function', 'the module\'s default export is the extension class');
    const extension = new module.default(metadata);
    check(extension instanceof Extension, 'the extension derives from the shell\'s Extension');

    write(inFolder(dataHome), launcher(program));
    const watcher = connect();
    const changes = [];
    watcher.signal_subscribe(null, 'org.tamble.WindowList', null, OBJECT_PATH, null,
        Gio.DBusSignalFlags.NONE, (c, sender, path, iface, signal, parameters) =>
            changes.push([signal, ...parameters.deepUnpack()]));
    // Another program listens to the extension's signals as any program may: with a match rule.
    const listener = new Child(['gdbus', 'monitor', '--session', '--dest', BUS_NAME]);
    // And a monitor of the bus, which sees every message, tells whom each signal went to.
    const busMonitor = new Child(['dbus-monitor', '--session', `type='signal',path='${OBJECT_PATH}'`]);

    check(!await nameHasOwner(watcher), 'the name is free before enable');
    extension.enable();
    await waitUntil(() => nameHasOwner(watcher), 'the name is owned after enable');
    // Signals of this connection, the extension's, reach the listener and the monitor in the order
    // they are sent: a marker after the extension's own shows that they would have had those by
    // then. Markers go out until both have one, since they may not be listening yet at the first.
    let markers = 0;
    const mark = async () => {
        const first = markers + 1;
        const heard = child => {
            for (let n = first; n <= markers; n++) {
                if (child.text.includes(`<marker ${n}>`))
                    return true;
            }
            return false;
        };
        await waitUntil(() => {
            const done = heard(listener) && heard(busMonitor);
            if (!done) {
                Gio.DBus.session.emit_signal(null, OBJECT_PATH, 'org.tamble.Test', 'Marker',
                    new GLib.Variant('(s)', [`<marker ${++markers}>`]));
            }
            return done;
        }, 'the listener and the monitor heard a marker');
    };
    await mark();

    let [windows] = await getWindows(watcher);
    check(JSON.stringify(windows) === JSON.stringify([[11, 'Connected to Above', false], [10, 'Below', false]]),
        `GetWindows lists the windows topmost first, without menus: ${JSON.stringify(windows)}`);

    // The other program is refused, with the launcher it would need.
    const refused = await runChild(['gdbus', 'call', '--session', '--dest', BUS_NAME, '--object-path', OBJECT_PATH,
        '--method', 'org.tamble.WindowList.GetWindows']);
    check(refused.status !== 0 && refused.stderr.includes(ACCESS_DENIED), `gdbus is refused: ${refused.stderr}`);
    const needed = /would need a launcher org\.tamble\.Tamble\.desktop with Exec=(\S+)\./.exec(refused.stderr);
    check(needed && identity(needed[1]) === identity(GLib.find_program_in_path('gdbus')) &&
        !refused.stderr.includes('Connected to'), `the refusal names the launcher gdbus needs: ${refused.stderr}`);

    above.retitle('Connected to Retitled');
    above.minimized = true;
    above.emit('notify::minimized');
    const opened = new FakeWindow(13, 'Opened later');
    display.stack.push(opened);
    display.emit('window-created', opened);
    display.stack = display.stack.filter(w => w !== below);
    below.emit('unmanaged');
    await waitUntil(() => changes.length >= 4, 'four signals arrived');
    check(JSON.stringify(changes) === JSON.stringify([
        ['WindowChanged', 11, 'Connected to Retitled', false],
        ['WindowChanged', 11, 'Connected to Retitled', true],
        ['WindowChanged', 13, 'Opened later', false],
        ['WindowClosed', 10],
    ]), `the signals tell each change: ${JSON.stringify(changes)}`);
    [windows] = await getWindows(watcher);
    check(JSON.stringify(windows) === JSON.stringify([[13, 'Opened later', false], [11, 'Connected to Retitled', true]]),
        `GetWindows follows the changes: ${JSON.stringify(windows)}`);
    await mark();
    check(!/WindowChanged|WindowClosed|Connected to|Opened later/.test(listener.text),
        `the listener heard none of the extension's signals: ${listener.text}`);

    // A second connection is served beside the first; once it leaves the bus, signals go to the
    // first alone.
    const second = connect();
    await getWindows(second);
    const secondName = second.get_unique_name();
    let round = 0;
    // Whom the signal of a retitle went to, once the ration let it go.
    const retitled = async () => {
        const title = `Round ${++round}`;
        opened.retitle(title);
        const heard = () => monitoredSignals(busMonitor).filter(s => s.text.includes(`"${title}"`))
            .map(s => s.destination);
        await waitUntil(() => heard().length > 0, `the signal of "${title}" went out`);
        await mark();
        return heard();
    };
    const toBoth = await retitled();
    check(toBoth.length === 2 && toBoth.includes(secondName) && toBoth.includes(watcher.get_unique_name()),
        `one signal to each served connection: ${toBoth}`);
    second.close_sync(null);
    await waitUntil(async () => !(await retitled()).includes(secondName), 'the connection that left is forgotten');
    check(JSON.stringify(await retitled()) === JSON.stringify([watcher.get_unique_name()]),
        'signals go to the remaining connection alone');

    // Windows that open together, as a session opens its windows, are each told at once: all
    // their signals come before a marker that the extension's connection sends after them.
    let marked = 0;
    watcher.signal_subscribe(null, 'org.tamble.Test', 'Marker', OBJECT_PATH, null, Gio.DBusSignalFlags.NONE,
        () => marked++);
    changes.length = 0;
    const together = [];
    for (let i = 0; i < 200; i++) {
        const window = new FakeWindow(1000 + i, `Together ${i}`);
        together.push(window);
        display.stack.push(window);
        display.emit('window-created', window);
    }
    Gio.DBus.session.emit_signal(watcher.get_unique_name(), OBJECT_PATH, 'org.tamble.Test', 'Marker', null);
    await waitUntil(() => marked > 0, 'the marker after the windows arrived');
    check(changes.length === 200 && changes.every((c, i) => c[1] === 1000 + i),
        `the 200 windows that opened together were told before the marker: ${changes.length}`);
    for (const window of together) {
        display.stack = display.stack.filter(w => w !== window);
        window.emit('unmanaged');
    }

    // A window retitled as fast as can be for a second: its changes are rationed (5 at once, then
    // one every 100 ms), yet its last title is told, and so is a window that opens meanwhile.
    changes.length = 0;
    const late = new FakeWindow(14, 'Connected to Late');
    let floodTitles = 0;
    const floodStart = GLib.get_monotonic_time();
    await new Promise(resolve => GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
        for (let i = 0; i < 200; i++)
            opened.retitle(`Flood ${++floodTitles}`);
        const elapsed = GLib.get_monotonic_time() - floodStart;
        if (elapsed > 500000 && !display.stack.includes(late)) {
            display.stack.push(late);
            display.emit('window-created', late);
        }
        if (elapsed < 1000000)
            return GLib.SOURCE_CONTINUE;
        resolve();
        return GLib.SOURCE_REMOVE;
    }));
    const lastTitle = `Flood ${floodTitles}`;
    await waitUntil(() => changes.some(c => c[2] === lastTitle) && changes.some(c => c[1] === 14),
        'the last title and the window that opened in the flood were told');
    const floodSeconds = (GLib.get_monotonic_time() - floodStart) / 1e6;
    const ofRetitled = changes.filter(c => c[1] === 13);
    check(ofRetitled.length <= 5 + 10 * floodSeconds,
        `${floodTitles} titles in ${floodSeconds.toFixed(2)} s made ${ofRetitled.length} signals, more than the ration`);
    check(JSON.stringify(ofRetitled.pop()) === JSON.stringify(['WindowChanged', 13, lastTitle, false]),
        `the retitled window's last signal tells its last title: ${JSON.stringify(changes.slice(-3))}`);
    check(floodTitles > 100 * changes.length, `the flood (${floodTitles} titles) was no flood`);
    check(ofRetitled.length >= 5, `the ration let the flooded window be told again and again: ${ofRetitled.length} times`);

    await checkLauncherCases();

    listener.stop();
    busMonitor.stop();
    extension.disable();
    await waitUntil(async () => !await nameHasOwner(watcher), 'the name is released after disable');
    check(display.connections === 0 && above.connections === 0 && opened.connections === 0,
        'disable leaves no handler connected');
    print('ok: the GNOME 45+ extension loads as an ES module and publishes the windows to the program its launcher ' +
        'names alone');
}

const loop = new GLib.MainLoop(null, false);
let failure = null;
main().catch(e => {
    failure = e;
}).finally(() => loop.quit());
loop.run();
if (failure) {
    printerr(`${failure}\n${failure.stack ?? ''}`);
    System.exit(1);
}
