#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Runs the tests of the installed package (the PackagedProgram cases) from the build folder BUILD,
# with the files of the package DEB in place: laid over /usr, read-only, in a mount namespace of
# this run's own, so that for these tests alone the system has them where an install puts them.
# Nothing outside sees them, and they go when the run ends. Needs root.
#
#   scripts/packaged_tests.sh DEB BUILD
set -euo pipefail
deb=$(realpath "${1:?usage: scripts/packaged_tests.sh DEB BUILD}")
build=$(realpath "${2:?usage: scripts/packaged_tests.sh DEB BUILD}")
if [ -z "${TAMBLE_PACKAGED_NAMESPACE:-}" ]; then
    TAMBLE_PACKAGED_NAMESPACE=1 exec unshare --mount --propagation private -- bash "$0" "$deb" "$build"
fi
files=$(mktemp -d /tmp/tamble-package-XXXXXX)
trap 'umount /usr 2>/dev/null || true; rm -rf "$files"' EXIT
dpkg-deb -x "$deb" "$files"
mount -t overlay overlay -o "lowerdir=$files/usr:/usr" /usr
env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u LANG -u LANGUAGE -u LC_ALL TAMBLE_TEST_PACKAGE="$deb" \
    ctest --test-dir "$build" --output-on-failure -R '^PackagedProgram\.' --no-tests=error
