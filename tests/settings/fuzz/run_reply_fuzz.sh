#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT
#
# Builds the fuzzer of the GNOME Shell extension's reply readers with clang and runs it for a
# bounded time from the committed corpus. Usage: run_reply_fuzz.sh <source root> <work dir> [seconds] [clang++]
# Exit 0: no finding; 77: that clang++ is missing (the test is skipped); anything else: a finding.
set -euo pipefail
src=$1
work=$2
seconds=${3:-40}
cxx=${4:-clang++}
here="$src/tests/settings/fuzz"

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "SKIP: $cxx is not installed (scripts/packages.sh names the clang package of each release)"
    exit 77
fi

mkdir -p "$work/reply_corpus" "$work/reply_artifacts"
# Qt is built with g++ and without sanitizers: only this program's own code and the readers are
# instrumented, and Qt asks for position-independent code.
# shellcheck disable=SC2046
"$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer -fPIC \
    -fsanitize=fuzzer,address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined \
    -I"$src" $(pkg-config --cflags Qt6DBus dbus-1) \
    "$here/shell_reply_fuzzer.cpp" "$src/platform/gnome/shell_reply.cpp" \
    $(pkg-config --libs Qt6DBus dbus-1) \
    -o "$work/shell_reply_fuzzer"

# libFuzzer's own default exit code for a finding is 77, which ctest would read as a skip.
# QtDBus's connections live in its own thread, whose bookkeeping LeakSanitizer takes for leaks;
# the readers allocate only through standard containers, which AddressSanitizer still checks.
status=0
ASAN_OPTIONS=detect_leaks=0 "$work/shell_reply_fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 -detect_leaks=0 \
    -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 \
    -artifact_prefix="$work/reply_artifacts/" "$work/reply_corpus" "$here/reply_corpus" || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: the fuzzer found a fault (exit $status); the input is in $work/reply_artifacts/"
    exit 1
fi
echo "PASS: no finding in $seconds s"
