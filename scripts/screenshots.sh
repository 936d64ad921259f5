#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Takes the README's screenshots of the main window (light and dark), the Options dialog and
# the About box on a private desktop, into docs/.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/app/tamble95}
logs=build/screenshots
mkdir -p "$logs" docs
source scripts/desktop.sh
trap desktop_stop EXIT
desktop_start "$logs"

mkdir -p "$desktop_work/tamble"
cp "$binary" "$desktop_work/tamble/tamble95"
"$desktop_work/tamble/tamble95" >"$logs/tamble.log" 2>&1 &
desktop_track $!
main=$(wait_for_window "Tamble'95 0.5")
sleep 0.5
xdotool windowactivate --sync "$main"
sleep 0.5
import -window "$(xdotool getactivewindow)" -frame docs/main-window.png

xdotool key --delay 80 alt+f o
options=$(wait_for_window "Options")
sleep 0.5
import -window "$options" -frame docs/options-dialog.png
xdotool key Escape
sleep 0.3

xdotool key --delay 80 alt+h a
about=$(wait_for_window "About")
sleep 0.5
import -window "$about" -frame docs/about-box.png
xdotool key Return
xdotool key --delay 80 alt+f x

# The main window again under a dark colour scheme, as a Plasma session gives it.
mkdir -p "$desktop_work/dark/.config"
printf '%s\n' '[Colors:Window]' 'BackgroundNormal=32,35,38' 'ForegroundNormal=252,252,252' \
    '[Colors:Button]' 'BackgroundNormal=41,44,48' 'ForegroundNormal=252,252,252' \
    '[Colors:View]' 'BackgroundNormal=20,22,24' 'ForegroundNormal=252,252,252' \
    >"$desktop_work/dark/.config/kdeglobals"
HOME="$desktop_work/dark" XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 \
    "$desktop_work/tamble/tamble95" >"$logs/tamble-dark.log" 2>&1 &
desktop_track $!
main=$(wait_for_window "Tamble'95 0.5")
sleep 0.5
xdotool windowactivate --sync "$main"
sleep 0.5
import -window "$(xdotool getactivewindow)" -frame docs/main-window-dark.png
xdotool key --delay 80 alt+f x
echo "Screenshots in docs/."
