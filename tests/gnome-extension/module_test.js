// Loads the GNOME 45+ variant of the extension as an ES module under gjs, with the shell's
// own imports stubbed, and drives it with a fake display over a real session bus:
//   dbus-run-session -- gjs -m module_test.js BUILT_EXTENSION_DIR
// Throws, and so exits non-zero, at the first thing that is not as the watcher needs it.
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

function callAsync(connection, method, parameters = null) {
    return new Promise((resolve, reject) => {
        connection.call(BUS_NAME, '/org/tamble/WindowList', 'org.tamble.WindowList', method, parameters,
            null, Gio.DBusCallFlags.NONE, 5000, null, (c, result) => {
                try {
                    resolve(c.call_finish(result).deepUnpack());
                } catch (e) {
                    reject(e);
                }
            });
    });
}

function nameHasOwner(connection) {
    return new Promise((resolve, reject) => {
        connection.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner',
            new GLib.Variant('(s)', [BUS_NAME]), null, Gio.DBusCallFlags.NONE, 5000, null, (c, result) => {
                try {
                    resolve(c.call_finish(result).deepUnpack()[0]);
                } catch (e) {
                    reject(e);
                }
            });
    });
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

    const watcher = Gio.DBusConnection.new_for_address_sync(GLib.getenv('DBUS_SESSION_BUS_ADDRESS'),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, null, null);
    const changes = [];
    watcher.signal_subscribe(null, 'org.tamble.WindowList', null, '/org/tamble/WindowList', null,
        Gio.DBusSignalFlags.NONE, (c, sender, path, iface, signal, parameters) =>
            changes.push([signal, ...parameters.deepUnpack()]));

    check(!await nameHasOwner(watcher), 'the name is free before enable');
    extension.enable();
    await waitUntil(() => nameHasOwner(watcher), 'the name is owned after enable');
    let [windows] = await callAsync(watcher, 'GetWindows');
    check(JSON.stringify(windows) === JSON.stringify([[11, 'Connected to Above', false], [10, 'Below', false]]),
        `GetWindows lists the windows topmost first, without menus: ${JSON.stringify(windows)}`);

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
    [windows] = await callAsync(watcher, 'GetWindows');
    check(JSON.stringify(windows) === JSON.stringify([[13, 'Opened later', false], [11, 'Connected to Retitled', true]]),
        `GetWindows follows the changes: ${JSON.stringify(windows)}`);

    extension.disable();
    await waitUntil(async () => !await nameHasOwner(watcher), 'the name is released after disable');
    check(display.connections === 0 && above.connections === 0 && opened.connections === 0,
        'disable leaves no handler connected');
    print('ok: the GNOME 45+ extension loads as an ES module and publishes the windows');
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
