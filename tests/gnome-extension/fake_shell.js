// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// What GNOME Shell gives an extension, faked for gjs: a display with windows that emit the
// signals mutter emits, and the loading of a built GNOME 45+ extension with the shell's own
// import pointed at a stub. Shared by the module test and the extension's cost benchmark.
import GLib from 'gi://GLib';

export class FakeEmitter {
    constructor() {
        this._handlers = new Map();
        this._nextId = 1;
    }

    connect(signal, handler) {
        const id = this._nextId++;
        this._handlers.set(id, [signal, handler]);
        return id;
    }

    disconnect(id) {
        if (!this._handlers.delete(id))
            throw new Error(`handler ${id} was not connected when disconnected`);
    }

    emit(signal, ...args) {
        for (const [name, handler] of [...this._handlers.values()]) {
            if (name === signal)
                handler(this, ...args);
        }
    }

    get connections() {
        return this._handlers.size;
    }
}

export class FakeWindow extends FakeEmitter {
    constructor(id, title, {overrideRedirect = false} = {}) {
        super();
        this._id = id;
        this._title = title;
        this.minimized = false;
        this._overrideRedirect = overrideRedirect;
    }

    get_id() {
        return this._id;
    }

    get_title() {
        return this._title;
    }

    is_override_redirect() {
        return this._overrideRedirect;
    }

    retitle(title) {
        this._title = title;
        this.emit('notify::title');
    }
}

// Stacking as mutter keeps it: bottom first.
export class FakeDisplay extends FakeEmitter {
    constructor(windows) {
        super();
        this.stack = windows;
    }

    list_all_windows() {
        return [...this.stack];
    }

    sort_windows_by_stacking(windows) {
        return this.stack.filter(w => windows.includes(w));
    }
}

const SHELL_IMPORT = 'resource:///org/gnome/shell/extensions/extension.js';
const STUB = GLib.build_filenamev([GLib.path_get_dirname(import.meta.url.replace(/^file:\/\//, '')),
    'extension_stub.js']);

// Imports the built extension's module as the shell would, with `global.display` = display;
// returns {module, metadata, Extension} and removes its temporary copy.
export async function loadExtension(extensionDir, display) {
    const decoder = new TextDecoder();
    const [, source] = GLib.file_get_contents(`${extensionDir}/extension.js`);
    const text = decoder.decode(source);
    if (!text.includes(SHELL_IMPORT))
        throw new Error('the module does not import the shell\'s Extension class');
    const work = GLib.dir_make_tmp('tamble-extension-XXXXXX');
    const copy = `${work}/extension.js`;
    GLib.file_set_contents(copy, text.replace(SHELL_IMPORT, `file://${STUB}`));
    const [, metadataBytes] = GLib.file_get_contents(`${extensionDir}/metadata.json`);
    globalThis.global = {display};
    try {
        const module = await import(`file://${copy}`);
        const {Extension} = await import(`file://${STUB}`);
        return {module, metadata: JSON.parse(decoder.decode(metadataBytes)), Extension};
    } finally {
        GLib.unlink(copy);
        GLib.rmdir(work);
    }
}
