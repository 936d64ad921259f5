#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Run by scripts/pristine.sh in a fresh copy of a pristine chroot, from /root, with the upstream
# tarball and the unpacked source folder SOURCE in build/: installs the package's build
# dependencies and nothing else, builds its source package and, as Debian's builders do, its
# binary package, and then installs lintian and checks both (an error or a warning fails).
set -euo pipefail
source=$1
export DEBIAN_FRONTEND=noninteractive
step() { echo "pristine: $*"; }

step "apt-get build-dep ./$source"
apt-get -q update >apt-update.log 2>&1
(cd build && apt-get build-dep -y -q "./$source") >build-deps.log 2>&1 || { tail -n 30 build-deps.log; exit 1; }
# Left to itself dpkg-buildpackage runs a job for every CPU online, which under taskset or a
# container's CPU limit is more than the run may use: several suites on one machine then fill its
# memory. nproc counts the CPUs this process may run on; a parallel= of the caller's still wins.
jobs=$(nproc)
[[ " ${DEB_BUILD_OPTIONS:-} " =~ \ parallel=([0-9]+)\  ]] && jobs=${BASH_REMATCH[1]}
step "dpkg-source -b, dpkg-buildpackage -us -uc -b -J$jobs${DEB_BUILD_OPTIONS:+ (DEB_BUILD_OPTIONS=$DEB_BUILD_OPTIONS)}"
(cd build && dpkg-source -b "$source") >source-build.log 2>&1 || { tail -n 30 source-build.log; exit 1; }
(cd "build/$source" && dpkg-buildpackage -us -uc -b -J"$jobs") >package-build.log 2>&1 || { tail -n 60 package-build.log; exit 1; }
ls build/*.deb

step "lintian"
apt-get install -y -q --no-install-recommends lintian >lintian-install.log 2>&1 || { tail -n 30 lintian-install.log; exit 1; }
status=0
lintian --display-info --fail-on error,warning build/*.dsc build/*.changes >lintian.log 2>&1 || status=$?
grep -v '^running with root privileges' lintian.log | sed 's/^/pristine: lintian: /' || true
[ "$status" -eq 0 ] || { step "lintian reports errors or warnings (exit $status)"; exit 1; }
step "lintian reports no error and no warning"
