#!/usr/bin/env bash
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

parec -d tamble.monitor --file-format=wav --latency-msec=10 "$out/alarm.wav" &
recorder=$!
desktop_track $recorder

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
status=0
wait "$tamble" || status=$?
closed=$(now_ms)
echo "Tamble found the window and closed itself $((closed - opened)) ms after it was opened (exit code $status)."
sleep 0.3
import -window root "$out/after.png"

sleep 2
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
first=$(sox "$out/alarm.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "Recorded the alarm to $out/alarm.wav (maximum amplitude $first)."
echo "Screenshots: $out/before.png, $out/after.png."
exit "$status"
