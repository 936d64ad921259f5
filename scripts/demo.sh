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
work=$(mktemp -d /tmp/tamble-demo-XXXXXX)
pids=()

cleanup() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

# The X server writes its display number to the descriptor it is given.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -auth /dev/null >"$out/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

HOME="$work" openbox --sm-disable >"$out/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done

export XDG_RUNTIME_DIR="$work" PULSE_SERVER="unix:$work/pulse.sock"
HOME="$work" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
    -L "module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
    -L "module-null-sink sink_name=tamble rate=44100 channels=2" >"$out/pulse.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

parec -d tamble.monitor --file-format=wav --latency-msec=10 "$out/alarm.wav" &
recorder=$!
pids+=($recorder)

# Tamble keeps its settings beside its executable: a private copy never touches the user's.
mkdir -p "$work/tamble"
cp "$binary" "$work/tamble/tamble95"
printf '[Options]\nConnectString=Connected to\nAutoClose=1\n' >"$work/tamble/TAMBLE95.INI"

start=$(now_ms)
"$work/tamble/tamble95" >"$out/tamble.log" 2>&1 &
tamble=$!
pids+=($tamble)
for _ in $(seq 200); do xdotool search --name "^Tamble'95 0.5$" >/dev/null 2>&1 && break; sleep 0.05; done
echo "Tamble is watching (window shown after $(($(now_ms) - start)) ms)."
sleep 0.5
import -window root "$out/before.png"

opened=$(now_ms)
xmessage -title "Connected to Demo ISP" -geometry +300+250 "Connected to Demo ISP: the link is up." &
pids+=($!)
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
