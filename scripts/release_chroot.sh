#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Runs ./test on another Debian release, inside a chroot of that release that this script keeps
# in /var/cache/tamble-test/<release> (TAMBLE_CHROOT_CACHE for another folder).
#
#   scripts/release_chroot.sh RELEASE [options for the ./test inside]
#
# The chroot is made with debootstrap --variant=minbase from the Debian archive that this
# machine's apt sources name, with the packages that scripts/packages.sh lists for RELEASE; it is
# reused while that list and the archive stay the same, and made anew when they change. The
# checkout's HEAD (committed work only) is cloned into it, at /srv/tamble, and tested there.
# Every mount is made in a mount namespace of this run's own and undone on every exit; the run
# has a process namespace of its own too, so nothing it started outlives it. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/chroot_lib.sh

release=${1:?usage: scripts/release_chroot.sh RELEASE [./test options]}
shift
cache=${TAMBLE_CHROOT_CACHE:-/var/cache/tamble-test}
root=$cache/$release
say() { echo "test [$release chroot]: $*"; }

find_archives || exit 1

# What the chroot is made of; a change to any of it makes the chroot anew.
stamp=$(
    set_packages_for "$release"
    printf '%s\n' "debootstrap --variant=minbase $release" "$ARCHIVE" "$SECURITY_ARCHIVE" \
        "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" --no-install-recommends "${WAYLAND_TEST_PACKAGES[@]}" \
        "${SOUND_TEST_PACKAGES[@]}"
    sed -n '/^Build-Depends:/,/^[^ #]/p' debian/control
)

mkdir -p "$cache"
exec 9>"$cache/$release.lock"
if ! flock -n 9; then
    say "waiting for another run that uses $root"
    flock 9
fi

if [ "$(cat "$root/.tamble-stamp" 2>/dev/null)" != "$stamp" ]; then
    if [ -d "$root" ]; then
        say "its package list or archive changed: making $root anew"
    else
        say "making $root"
    fi
    fresh=$root.new
    make_minbase "$release" "$fresh" "$cache/$release.debootstrap.log" || { say "making $fresh failed" >&2; exit 1; }
    # The same table and build dependencies that the stamp was made from.
    mkdir -p "$fresh/root/tamble-deps/debian"
    cp scripts/packages.sh "$fresh/root/tamble-deps/"
    cp debian/control debian/changelog "$fresh/root/tamble-deps/debian/"
    in_chroot "$fresh" bash -c 'source /root/tamble-deps/packages.sh && install_test_packages /root/tamble-deps && apt-get clean'
    rm -r "$fresh/root/tamble-deps"
    echo "$stamp" >"$fresh/.tamble-stamp"
    rm -rf --one-file-system "$root"
    mv "$fresh" "$root"
    say "made: $(du -sh --one-file-system "$root" | cut -f1)"
fi

# The checkout's HEAD, into the chroot's own clone; its build folders stay for the next run.
commit=$(git rev-parse HEAD)
clone=$root/srv/tamble
[ -d "$clone/.git" ] || git clone -q --no-checkout . "$clone"
git -C "$clone" fetch -q "$PWD" HEAD
# A cache copied or restored keeps its files' times but not their inodes, which the index also
# notes; a checkout would then write every file anew and the builds would start from nothing.
# Refreshing compares the contents and writes only the index.
git -C "$clone" update-index -q --refresh >/dev/null || true
git -C "$clone" checkout -q --force --detach "$commit"
git -C "$clone" clean -q -ffdx -e /build/ -e /build-sanitize/
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
    say "testing commit ${commit:0:12}; this checkout's uncommitted changes are not in it"
else
    say "testing commit ${commit:0:12}"
fi

# The package that scripts/pristine.sh made for this release, for the package's tests inside;
# with --no-package-tests it may still be in the making, and is not wanted.
rm -rf "$clone/build/package"
if [ -d "build/package/$release" ] && [[ " $* " != *" --no-package-tests "* ]]; then
    mkdir -p "$clone/build/package"
    cp -a "build/package/$release" "$clone/build/package/"
fi

# The stages on a machine with nothing installed are run from here, not from inside.
in_chroot "$root" /srv/tamble/test --this-release-only --no-pristine "$@"
