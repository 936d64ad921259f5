#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# The headless demonstration: a desktop and a sound server of its own, Tamble with a
# settings file of its own, one connection window, the alarm recorded. Everything it
# starts it stops again by process id.
set -euo pipefail
cd "$(dirname "$0")/.."

binary=${1:-build/app/tamble95}
out=build/demo
mkdir -p "$out"
rm -f "$out"/*.wav "$out"/*.png "$out"/*.log
source scripts/desktop.sh
trap desktop_stop EXIT
work=$desktop_work
now_ms() { date +%s%3N; }

desktop_start "$out"
sound_start "$out"

sound_record "$out/alarm.wav"
recorder=$recorder_pid
# The recording's clock starts when its file began to grow.
recording_started=$(($(now_ms) - $(stat -c %s "$out/alarm.wav") * 1000 / (44100 * 4)))

# The user's own window: the one that keeps the focus while Tamble starts minimized.
xmessage -title "Dialler" -geometry +120+120 "Dialling Demo ISP ..." &
desktop_track $!
wait_for_window "Dialler" >/dev/null

# Tamble keeps its settings beside its executable: a private copy never touches the user's.
mkdir -p "$work/tamble"
cp "$binary" "$work/tamble/tamble95"
printf '[Options]\nConnectString=Connected to\nAutoClose=1\n' >"$work/tamble/TAMBLE95.INI"

start=$(now_ms)
"$work/tamble/tamble95" >"$out/tamble.log" 2>&1 &
tamble=$!
desktop_track $tamble
wait_for_window "Tamble'95 0.5" >/dev/null
echo "Tamble is watching (window shown after $(($(now_ms) - start)) ms)."
sleep 0.5
import -window root "$out/before.png"

opened=$(now_ms)
xmessage -title "Connected to Demo ISP" -geometry +300+250 "Connected to Demo ISP: the link is up." &
desktop_track $!
# The find closes the main window in the same tick; the process then waits for the alarm.
while xdotool search --name "^Tamble'95 0.5\$" >/dev/null 2>&1; do sleep 0.005; done
found=$(now_ms)
import -window root "$out/after.png"
status=0
wait "$tamble" || status=$?
ended=$(now_ms)

sleep 0.5
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
# The first loud sample of the recording, in milliseconds from its start.
first_sound=$(sox "$out/alarm.wav" -t raw -e signed-integer -b 16 -c 1 -r 44100 -L - 2>/dev/null |
    od -An -v -t d2 -w2 | awk '{ if ($1 > 330 || $1 < -330) { print int(NR * 1000 / 44100); exit } }' || true)
peak=$(sox "$out/alarm.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "Found the connection window $((found - opened)) ms after its program was started (xmessage start-up included); the main window closed then."
if [ -n "$first_sound" ]; then
    echo "The alarm was heard $((recording_started + first_sound - opened)) ms after that start (peak amplitude $peak)."
else
    echo "No alarm was heard."
fi
echo "Tamble ended with exit code $status, $((ended - opened)) ms after that start (it lets the alarm finish)."
echo "Recording: $out/alarm.wav; screenshots: $out/before.png, $out/after.png."
[ -n "$first_sound" ] || exit 1
exit "$status"
