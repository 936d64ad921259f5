// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Stands in for GNOME Shell 45's resource:///org/gnome/shell/extensions/extension.js, which
// only the shell itself can load.
export class Extension {
    constructor(metadata) {
        this.metadata = metadata;
    }
}
