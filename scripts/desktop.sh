# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Functions that start a private desktop (Xvfb and openbox) and a private sound server
# (PulseAudio with a null sink "tamble"), and stop everything they started by process id.
# Source it, call desktop_start / sound_start, and trap desktop_stop on EXIT.

desktop_pids=()
desktop_work=$(mktemp -d /tmp/tamble-desktop-XXXXXX)

desktop_stop() {
    local i pid
    for ((i = ${#desktop_pids[@]} - 1; i >= 0; i--)); do
        pid=${desktop_pids[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$desktop_work"
}

# Remembers a background process so that desktop_stop ends it.
desktop_track() { desktop_pids+=("$1"); }

desktop_start() {
    local logdir=$1
    # The X server writes its display number to the descriptor it is given.
    exec 3>"$desktop_work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -auth /dev/null >"$logdir/xvfb.log" 2>&1 &
    desktop_track $!
    exec 3>&-
    local _
    for _ in $(seq 200); do [ -s "$desktop_work/display" ] && break; sleep 0.05; done
    export DISPLAY=":$(head -n1 "$desktop_work/display")"
    HOME="$desktop_work" openbox --sm-disable >"$logdir/openbox.log" 2>&1 &
    desktop_track $!
    for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
}

sound_start() {
    local logdir=$1
    export XDG_RUNTIME_DIR="$desktop_work" PULSE_SERVER="unix:$desktop_work/pulse.sock"
    HOME="$desktop_work" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no \
        -L "module-native-protocol-unix socket=$desktop_work/pulse.sock auth-anonymous=1" \
        -L "module-null-sink sink_name=tamble rate=44100 channels=2" >"$logdir/pulse.log" 2>&1 &
    desktop_track $!
    local _
    for _ in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
}

# Records what the null sink plays into the WAV file FILE, with the recorder's pid in
# recorder_pid; returns once recording has begun. An idle null sink hands the recorder data only
# from its next wake-up: recording has begun once the file grows.
sound_record() {
    parec -d tamble.monitor --file-format=wav --latency-msec=10 "$1" &
    recorder_pid=$!
    desktop_track "$recorder_pid"
    local _
    for _ in $(seq 300); do [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt 4096 ] && break; sleep 0.01; done
}

# Waits until a window with exactly this title exists and prints its id.
wait_for_window() {
    local _ id
    for _ in $(seq 200); do
        id=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    return 1
}
