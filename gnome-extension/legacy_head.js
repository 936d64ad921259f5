/* exported init */
// GNOME Shell 43 and 44 load extensions through the legacy imports loader.
const {Gio, GLib} = imports.gi;

