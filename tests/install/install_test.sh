#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Builds and installs as the README says, ./run and then cmake --install, into a prefix that
# holds a space and shell characters, and checks that the launcher, the icons, the extension
# and the executable are there and agree, and that the launcher starts the installed Tamble.
# On the way it checks that ./run starts Tamble, not the demonstration, on a Wayland display.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/tamble-install-XXXXXX)
weston_pid=
cleanup() {
    [ -z "$weston_pid" ] || { kill "$weston_pid" 2>/dev/null || true; wait "$weston_pid" 2>/dev/null || true; }
    desktop_stop
    rm -rf "$work"
}
source "$source_dir/scripts/desktop.sh"
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# ./run with only a Wayland display: a headless weston of our own, without XWayland.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=wayland-tamble >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 200); do [ -S "$runtime/wayland-tamble" ] && break; sleep 0.05; done
[ -S "$runtime/wayland-tamble" ] || fail "weston did not start: $(cat "$work/weston.log")"
build="$work/build"
set +e
(cd "$source_dir" && env -u DISPLAY WAYLAND_DISPLAY=wayland-tamble XDG_RUNTIME_DIR="$runtime" \
    TAMBLE_BUILD_DIR="$build" timeout 600 ./run) >"$work/run.log" 2>&1
run_code=$?
set -e
# Weston offers no window list and there is no X server for the fallback: Tamble says so.
grep -q "^tamble95: This Wayland desktop" "$work/run.log" ||
    fail "./run did not start Tamble on Wayland (exit $run_code): $(tail -5 "$work/run.log")"
! grep -q "demonstration" "$work/run.log" || fail "./run ran the demonstration on a Wayland display"
kill "$weston_pid"; wait "$weston_pid" 2>/dev/null || true; weston_pid=

# The README's install line, into a home whose path needs quoting in a launcher.
export HOME="$work/home of \$USER's (\"test\") & \`more\`"
mkdir -p "$HOME"
prefix="$HOME/.local/opt/tamble"
cmake --install "$build" --prefix ~/.local/opt/tamble >/dev/null

[ -x "$prefix/tamble95" ] || fail "no executable at $prefix/tamble95"
for size in 16 32 48 64 128; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/org.tamble.Tamble.png"
    [ -f "$icon" ] || fail "no ${size}px icon"
    identify -format '%wx%h' "$icon" | grep -qx "${size}x${size}" || fail "$icon is not ${size}x${size}"
done
desktop="$prefix/share/applications/org.tamble.Tamble.desktop"
[ -f "$desktop" ] || fail "no launcher"
desktop-file-validate "$desktop" || fail "the launcher does not validate"
# KWin shows its window list only to the executable that a launcher names with this key.
grep -qx 'X-KDE-Wayland-Interfaces=org_kde_plasma_window_management' "$desktop" ||
    fail "the launcher does not ask KWin for its window list"
# The launcher's values as a desktop-entry reader reads them (GLib's key file, its shell rules).
read_entry() {
    gjs -c "
        const GLib = imports.gi.GLib;
        const file = new GLib.KeyFile();
        file.load_from_file(ARGV[0], GLib.KeyFileFlags.NONE);
        const exec = file.get_string('Desktop Entry', 'Exec');
        print(GLib.shell_parse_argv(exec)[1].join('\\n'));
        print(file.get_string('Desktop Entry', 'Icon'));" "$desktop"
}
entry=$(read_entry)
[ "$entry" = "$prefix/tamble95"$'\n'"$prefix/share/icons/hicolor/128x128/apps/org.tamble.Tamble.png" ] ||
    fail "the launcher reads as: $entry"
# Where software centres look for it, under the launcher's id.
[ -f "$prefix/share/metainfo/org.tamble.Tamble.metainfo.xml" ] || fail "no AppStream file in $prefix/share/metainfo"
# The GNOME Shell extension, complete, in the variant that this machine's shell loads.
extension="$prefix/share/gnome-shell/extensions/window-list@tamble"
[ -f "$extension/extension.js" ] || fail "no extension.js in $extension after ./run and cmake --install"
grep -q '"uuid": "window-list@tamble"' "$extension/metadata.json" || fail "the extension's uuid is not its folder's name"
if command -v gnome-shell >/dev/null; then
    major=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
    grep -q "\"$major\"" "$extension/metadata.json" || fail "the installed extension does not list GNOME Shell $major"
fi
# The installed copy keeps no settings file until the user changes a setting.
[ ! -e "$prefix/TAMBLE95.INI" ] || fail "a settings file was installed"

# The menu entry starts the installed Tamble, through the link the README makes.
mkdir -p ~/.local/share/applications
ln -sf ~/.local/opt/tamble/share/applications/org.tamble.Tamble.desktop ~/.local/share/applications/
desktop_start "$work"
gio launch ~/.local/share/applications/org.tamble.Tamble.desktop || fail "gio launch failed"
window=$(wait_for_window "Tamble'95 0.5") || fail "the launcher started no Tamble"
pid=$(xdotool getwindowpid "$window")
desktop_track "$pid"
[ "$(readlink "/proc/$pid/exe")" = "$prefix/tamble95" ] || fail "the launcher started $(readlink "/proc/$pid/exe")"
# On X11 a desktop matches the window to its launcher by the class that StartupWMClass names.
class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
grep -qx "StartupWMClass=$class" "$desktop" || fail "the window's X11 class \"$class\" is not the launcher's StartupWMClass"
echo "install: ok"
