#!/usr/bin/env bash
# Installs the build into a fresh folder, as a user would into ~/.local/opt/tamble, and
# checks that the launcher, the icons and the executable are there and agree.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/tamble-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*"; exit 1; }

[ -x "$prefix/tamble95" ] || fail "no executable at $prefix/tamble95"
for size in 16 32 48 64 128; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/tamble.png"
    [ -f "$icon" ] || fail "no ${size}px icon"
    identify -format '%wx%h' "$icon" | grep -qx "${size}x${size}" || fail "$icon is not ${size}x${size}"
done
desktop="$prefix/share/applications/tamble.desktop"
[ -f "$desktop" ] || fail "no launcher"
desktop-file-validate "$desktop" || fail "the launcher does not validate"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "$prefix/tamble95" ] || fail "the launcher starts '$exec_line'"
# KWin shows its window list only to the executable that a launcher names with this key.
grep -qx 'X-KDE-Wayland-Interfaces=org_kde_plasma_window_management' "$desktop" ||
    fail "the launcher does not ask KWin for its window list"
icon_line=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$icon_line" ] || fail "the launcher's icon '$icon_line' is missing"
# The GNOME Shell extension, in the variant that this machine's shell loads.
extension="$prefix/share/gnome-shell/extensions/window-list@tamble"
[ -f "$extension/extension.js" ] || fail "no GNOME Shell extension at $extension"
grep -q '"uuid": "window-list@tamble"' "$extension/metadata.json" || fail "the extension's uuid is not its folder's name"
if command -v gnome-shell >/dev/null; then
    major=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
    grep -q "\"$major\"" "$extension/metadata.json" || fail "the installed extension does not list GNOME Shell $major"
fi
# The installed copy keeps no settings file until the user changes a setting.
[ ! -e "$prefix/TAMBLE95.INI" ] || fail "a settings file was installed"
echo "install: ok"
