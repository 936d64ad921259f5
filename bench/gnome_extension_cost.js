// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// What Tamble's GNOME Shell extension itself costs per window retitle: the shared publisher code,
// loaded as the GNOME 45+ module under gjs with the shell faked (tests/gnome-extension), each
// retitle that the extension's ration lets through turned into a WindowChanged signal on a real
// session bus, delivered to a subscriber in
// another process as to Tamble: a gjs client that the extension serves, since the bench's own
// launcher names gjs. A program to run by hand; see bench/README.md.
//
//   dbus-run-session -- gjs -m bench/gnome_extension_cost.js BUILT_EXTENSION_DIR [SECONDS] [WINDOWS]
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

import {FakeDisplay, FakeWindow, loadExtension} from '../tests/gnome-extension/fake_shell.js';

const [extensionDir, secondsArg = '30', windowsArg = '200'] = ARGV;
const seconds = Number(secondsArg);
const count = Number(windowsArg);
const BURST = 20000;
// About as many titles a second as GNOME Shell 43 and 48 take in from a native client that
// retitles one window as fast as it can (the hostile tests' flood, on a 15-CPU VM).
const FLOOD_PACE = 5000;
const LISTENER = GLib.build_filenamev([GLib.path_get_dirname(import.meta.url.replace(/^file:\/\//, '')), '..',
    'tests', 'support', 'bus_listener.js']);

// This process's CPU (all threads, the GDBus worker's included), from /proc: 10 ms ticks.
function cpuSeconds() {
    const [, bytes] = GLib.file_get_contents('/proc/self/stat');
    const fields = new TextDecoder().decode(bytes).split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
}

function pause(ms) {
    return new Promise(resolve => GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
        resolve();
        return GLib.SOURCE_REMOVE;
    }));
}

let round = 0;
function retitleAll(windows, n) {
    for (let i = 0; i < n; i++)
        windows[i % windows.length].retitle(`Window ${i % windows.length} round ${round++}`);
}

async function burst(windows) {
    const c0 = cpuSeconds(), t0 = GLib.get_monotonic_time();
    retitleAll(windows, BURST);
    await pause(200); // the worker thread writes what was queued
    return {cpu: cpuSeconds() - c0, wall: (GLib.get_monotonic_time() - t0) / 1e6 - 0.2};
}

// rate retitles a second, one every 1/rate s, for `seconds`.
function paced(windows, rate = count) {
    return new Promise(resolve => {
        const c0 = cpuSeconds(), t0 = GLib.get_monotonic_time();
        let done = 0;
        const step = 1e6 / rate;
        const tick = () => {
            const due = Math.floor((GLib.get_monotonic_time() - t0) / step);
            for (; done < due; done++)
                windows[done % windows.length].retitle(`Window ${done % windows.length} paced ${done}`);
            if (GLib.get_monotonic_time() - t0 >= seconds * 1e6) {
                resolve({cpu: cpuSeconds() - c0, wall: (GLib.get_monotonic_time() - t0) / 1e6, retitles: done});
                return GLib.SOURCE_REMOVE;
            }
            return GLib.SOURCE_CONTINUE;
        };
        GLib.timeout_add(GLib.PRIORITY_DEFAULT, 5, tick);
    });
}

// The extension serves the program that the launcher org.tamble.Tamble.desktop names: here gjs, which runs
// both the bench and its subscriber, from a data folder of the bench's own.
function nameThisProgram() {
    const dataHome = GLib.dir_make_tmp('tamble-extension-cost-XXXXXX');
    GLib.setenv('XDG_DATA_HOME', dataHome, true);
    if (GLib.get_user_data_dir() !== dataHome)
        throw new Error('XDG_DATA_HOME was read before the bench could set it');
    GLib.mkdir_with_parents(`${dataHome}/applications`, 0o755);
    GLib.file_set_contents(`${dataHome}/applications/org.tamble.Tamble.desktop`,
        `[Desktop Entry]\nType=Application\nName=Tamble\nExec=${GLib.file_read_link('/proc/self/exe')}\n`);
    return dataHome;
}

// A served subscriber, listening when this resolves.
function startSubscriber() {
    const process = Gio.Subprocess.new(['gjs', '-m', LISTENER, '--quiet'], Gio.SubprocessFlags.STDOUT_PIPE);
    const lines = new Gio.DataInputStream({base_stream: process.get_stdout_pipe()});
    return new Promise((resolve, reject) => {
        const next = () => lines.read_line_async(GLib.PRIORITY_DEFAULT, null, (stream, result) => {
            const [line] = stream.read_line_finish_utf8(result);
            if (line === null || line.startsWith('GetWindows: org.'))
                reject(new Error(`the subscriber was not served: ${line}`));
            else if (line === 'listening')
                resolve(process);
            else
                next();
        });
        next();
    });
}

async function main() {
    const dataHome = nameThisProgram();
    const windows = [];
    for (let i = 0; i < count; i++)
        windows.push(new FakeWindow(100 + i, `Window ${i}`));
    const display = new FakeDisplay(windows);
    const {module, metadata} = await loadExtension(extensionDir, display);
    const extension = new module.default(metadata);

    const bare = await burst(windows);
    extension.enable();
    const subscriber = await startSubscriber();
    const published = await burst(windows);
    const perRetitle = (published.cpu - bare.cpu) / BURST;
    print(`burst of ${BURST} retitles: ${published.cpu.toFixed(2)} s CPU with the extension, ` +
        `${bare.cpu.toFixed(2)} s with the fake windows alone: ${(1e6 * perRetitle).toFixed(1)} us per retitle`);
    print(`  at ${count} retitles a second that is ${(100 * perRetitle * count).toFixed(3)}% of a core`);

    // One window retitled at the pace of a flood: what the extension adds, its ration holding
    // the signals back.
    const floodWith = await paced([windows[0]], FLOOD_PACE);
    await pause(1000); // the ration fills again
    const withIt = await paced(windows);
    extension.disable();
    const floodWithout = await paced([windows[0]], FLOOD_PACE);
    const without = await paced(windows);
    print(`one window retitled ${FLOOD_PACE} times a second for ${seconds} s: ` +
        `${(100 * floodWith.cpu / floodWith.wall).toFixed(3)}% of a core with the extension ` +
        `(${floodWith.retitles} retitles), ${(100 * floodWithout.cpu / floodWithout.wall).toFixed(3)}% without: the ` +
        `extension adds ${(100 * (floodWith.cpu / floodWith.wall - floodWithout.cpu / floodWithout.wall)).toFixed(3)}% ` +
        'of a core');
    const added = withIt.cpu / withIt.wall - without.cpu / without.wall;
    print(`paced, ${count} retitles a second for ${seconds} s: ${(100 * withIt.cpu / withIt.wall).toFixed(3)}% of a ` +
        `core with the extension (${withIt.retitles} retitles), ${(100 * without.cpu / without.wall).toFixed(3)}% ` +
        `without (${without.retitles}): the extension adds ${(100 * added).toFixed(3)}% of a core`);
    subscriber.force_exit();
    GLib.unlink(`${dataHome}/applications/org.tamble.Tamble.desktop`);
    GLib.rmdir(`${dataHome}/applications`);
    GLib.rmdir(dataHome);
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
