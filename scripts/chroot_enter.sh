#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Runs a command in the chroot DIR: scripts/chroot_enter.sh DIR COMMAND...
# Started by scripts/release_chroot.sh as the first process of a process namespace and in a
# mount namespace of its own, both new: it mounts what the chroot needs (itself, proc, sys, dev,
# dev/pts, a private dev/shm and /tmp), runs the command with a clean environment, and on every
# exit, an interruption included, ends whatever the command left running and undoes every mount.
set -euo pipefail
dir=$1
shift
if [ "$$" -ne 1 ]; then
    echo "chroot_enter.sh: must be the first process of a process namespace of its own" >&2
    exit 1
fi

mounted=()
mount_in() { # mount_in TARGET mount-arguments...
    local target=$dir$1
    shift
    [ -e "$target" ] || [ -L "$target" ] || mkdir -p "$target"
    mount "$@" "$target"
    mounted=("$target" "${mounted[@]}")
}

finish() {
    local status=$?
    trap - EXIT INT TERM
    # As the namespace's first process, -1 reaches every other process in it, and no other.
    kill -KILL -1 2>/dev/null || true
    while wait -n 2>/dev/null; do :; done
    # Until the killed are gone (their parents, now this process, reap them), at most 5 s.
    local pids tries
    for tries in $(seq 100); do
        pids=("$dir"/proc/[0-9]*)
        [ ${#pids[@]} -le 1 ] && break
        sleep 0.05
    done
    local target
    for target in "${mounted[@]}"; do
        umount "$target" 2>/dev/null || umount --lazy "$target" || true
    done
    exit "$status"
}
trap finish EXIT
# The first process of a namespace ignores signals that it has no handler for.
trap 'exit 130' INT
trap 'exit 143' TERM

# The chroot's root a mount point of its own, as a system's root is: tests that make their own
# mount namespace make "/" private first.
mount_in "" --bind "$dir"
mount_in /proc -t proc proc -o nosuid,nodev,noexec
mount_in /sys -t sysfs sys -o ro,nosuid,nodev,noexec
mount_in /dev --bind /dev
mount_in /dev/pts -t devpts devpts -o newinstance,ptmxmode=0666,mode=620,gid=5
mount_in /dev/ptmx --bind "$dir/dev/pts/ptmx"
mount_in /dev/shm -t tmpfs shm -o nosuid,nodev,mode=1777
mount_in /tmp -t tmpfs tmp -o nosuid,nodev,mode=1777
# As a booted system's tmpfiles makes them: else the first X server to start, maybe sway's
# XWayland as nobody, makes the socket folder its own and mutter's XWayland refuses it.
install -d -m 1777 "$dir/tmp/.X11-unix" "$dir/tmp/.ICE-unix"

# Only what a fresh login has: no display, bus, sound server or locale of the caller's.
env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM="${TERM:-dumb}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    chroot "$dir" "$@" &
wait $!
