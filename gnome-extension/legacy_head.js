// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

/* exported init */
// GNOME Shell 43 and 44 load extensions through the legacy imports loader.
const {Gio, GLib} = imports.gi;

