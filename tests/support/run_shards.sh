#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Runs a GoogleTest program as SHARDS processes at once, each with its share of the cases
# (GoogleTest's own sharding), and fails if any of them fails. For cases that mostly wait, each
# on servers of its own: together they take the time of a few instead of the sum.
#
#   run_shards.sh SHARDS PROGRAM [ARGUMENTS...]
#
# Each shard's output is shown whole, one after another, once all have ended.
set -uo pipefail
shards=${1:?usage: run_shards.sh SHARDS PROGRAM [ARGUMENTS...]}
shift
logs=$(mktemp -d)
pids=()
stop() {
    [ ${#pids[@]} -eq 0 ] || kill -TERM "${pids[@]}" 2>/dev/null
    rm -rf "$logs"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$logs/$i.log" 2>&1 &
    pids+=($!)
done
failed=()
for i in "${!pids[@]}"; do
    wait "${pids[i]}" || failed+=("$i (exit $?)")
done
pids=()
for ((i = 0; i < shards; i++)); do
    echo "==== shard $i of $shards"
    cat "$logs/$i.log"
done
[ ${#failed[@]} -eq 0 ] || { echo "run_shards.sh: failed shards: ${failed[*]}" >&2; exit 1; }
