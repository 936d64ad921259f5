#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Builds the profile-file fuzzer with clang and runs it for a bounded time from the committed
# corpus. Usage: run_fuzz.sh <source root> <work dir> [seconds] [clang++]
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

mkdir -p "$work/corpus" "$work/artifacts" "$work/scratch"
"$cxx" -std=c++20 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" \
    "$here/profile_fuzzer.cpp" "$src/platform/profile/profile_file.cpp" "$src/settings/ini_file.cpp" \
    -o "$work/profile_fuzzer"

# libFuzzer's own default exit code for a finding is 77, which ctest would read as a skip.
status=0
PROFILE_FUZZ_DIR="$work/scratch" "$work/profile_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -error_exitcode=1 -timeout_exitcode=1 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$here/corpus" || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: the fuzzer found a fault (exit $status); the input is in $work/artifacts/"
    exit 1
fi
echo "PASS: no finding in $seconds s"
