// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

/* exported init */
const {Gio, Meta, Shell} = imports.gi;

