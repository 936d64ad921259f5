#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Builds one of the fuzzers with clang and runs it for a bounded time from its committed corpus:
#   profile      the profile-file reader
#   shell_reply  the readers of what the GNOME Shell extension's name sends, over libdbus and QtDBus
# Usage: run_fuzz.sh <fuzzer> <source root> <work dir> [seconds] [clang++]
# Exit 0: no finding; 77: that clang++ is missing (the test is skipped); anything else: a finding.
set -euo pipefail
fuzzer=$1
src=$2
work=$3/$fuzzer
seconds=${4:-40}
cxx=${5:-clang++}
here="$src/tests/settings/fuzz"

flags=()
libs=()
options=()
environment=()
case "$fuzzer" in
profile)
    sources=("$here/profile_fuzzer.cpp" "$src/platform/profile/profile_file.cpp" "$src/settings/ini_file.cpp")
    corpus="$here/corpus"
    options=(-timeout=10)
    # The writer's files go into a folder of the run's own.
    environment=("PROFILE_FUZZ_DIR=$work/scratch")
    ;;
shell_reply)
    sources=("$here/shell_reply_fuzzer.cpp" "$src/platform/gnome/shell_reply.cpp")
    corpus="$here/reply_corpus"
    # Qt is built with g++ and without sanitizers: only this program's own code and the readers
    # are instrumented, and Qt asks for position-independent code.
    read -r -a qtFlags <<<"$(pkg-config --cflags Qt6DBus dbus-1)"
    read -r -a libs <<<"$(pkg-config --libs Qt6DBus dbus-1)"
    flags=(-fPIC -fno-sanitize=vptr "${qtFlags[@]}")
    # QtDBus's connections live in its own thread, whose bookkeeping LeakSanitizer takes for
    # leaks; the readers allocate only through standard containers, which AddressSanitizer
    # still checks.
    options=(-timeout=20 -detect_leaks=0)
    environment=(ASAN_OPTIONS=detect_leaks=0)
    ;;
*)
    echo "run_fuzz.sh: no fuzzer called $fuzzer (profile, shell_reply)" >&2
    exit 2
    ;;
esac

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "SKIP: $cxx is not installed (scripts/packages.sh names the clang package of each release)"
    exit 77
fi

mkdir -p "$work/corpus" "$work/artifacts" "$work/scratch"
"$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined "${flags[@]}" \
    -I"$src" "${sources[@]}" "${libs[@]}" -o "$work/fuzzer"

# libFuzzer's own default exit code for a finding is 77, which ctest would read as a skip.
status=0
env "${environment[@]}" "$work/fuzzer" -max_total_time="$seconds" "${options[@]}" -rss_limit_mb=2048 -max_len=4096 \
    -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$corpus" || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: the fuzzer found a fault (exit $status); the input is in $work/artifacts/"
    exit 1
fi
echo "PASS: no finding in $seconds s"
