#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# What a new user meets on a machine of RELEASE with nothing installed, as stages of ./test. A
# minbase chroot of RELEASE is made once with debootstrap, from the archive that this machine's
# apt sources name, and kept in /var/cache/tamble-test/<release>-pristine (TAMBLE_CHROOT_CACHE for
# another folder); every stage runs in a fresh copy of it, an overlay that is thrown away at the
# stage's end:
#
#   run      ./run with no display installs what it needs, builds, and its demonstration ends
#            with 0 and the alarm recorded
#   package  the package builds after its build dependencies alone; lintian on it and its source
#   install  apt-get install of the package and where its files went, then autopkgtest (its null
#            back end, in the copy) runs debian/tests/ on it as a user: the installed program
#            under Xvfb, openbox and a PulseAudio null sink, a setting made through its Options
#            dialog, the connection window found and the alarm recorded
#   piuparts piuparts on the package, from a copy of the same chroot: installation, removal and
#            purge leave no file behind and nothing running
#
#   scripts/pristine.sh RELEASE [STAGE...]   (all four stages when none is named)
#
# Each stage's time is printed as it ends and all of them in one line at the end; a stage that
# fails says in one line which check failed and why, and where its log is.
#
# The checkout's HEAD (committed work only) is what goes in. The package, its build log and what
# lintian, autopkgtest and piuparts said go to build/package/<release>/. Downloaded packages are
# kept in the cache folder, shared by the copies, so each is downloaded once (piuparts, which
# cleans apt's cache in its own copy, downloads its own). Every mount is made in a mount namespace
# of this run's own and undone on every exit, and each copy has a process namespace of its own, so
# nothing started there outlives its stage. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/chroot_lib.sh

release=${1:?usage: scripts/pristine.sh RELEASE [run|package|install|piuparts]...}
shift
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(run package install piuparts)
say() { echo "test [$release pristine]: $*"; }
if [ "$(id -u)" -ne 0 ]; then
    say "left out: its chroot needs root" >&2
    exit 1
fi
# The overlays and their mounts live in a mount namespace of this run's own.
if [ -z "${TAMBLE_PRISTINE_NAMESPACE:-}" ]; then
    TAMBLE_PRISTINE_NAMESPACE=1 exec unshare --mount --propagation private -- bash "$0" "$release" "${stages[@]}"
fi

cache=${TAMBLE_CHROOT_CACHE:-/var/cache/tamble-test}
pristine=$cache/$release-pristine
archives=$cache/$release-pristine.archives
layers=$cache/$release-pristine.layers
out=build/package/$release
find_archives || exit 1

mkdir -p "$cache"
exec 9>"$pristine.lock"
if ! flock -n 9; then
    say "waiting for another run that uses $pristine"
    flock 9
fi

# Only the release and the archive make the chroot; it holds nothing but what debootstrap puts
# there, and the archive's package lists, as a machine that has run apt-get update once.
stamp=$(printf '%s\n' "debootstrap --variant=minbase $release" "$ARCHIVE" "$SECURITY_ARCHIVE")
if [ "$(cat "$pristine/.tamble-stamp" 2>/dev/null)" != "$stamp" ]; then
    say "making $pristine"
    started=$SECONDS
    make_minbase "$release" "$pristine.new" "$pristine.debootstrap.log" || { say "making it failed" >&2; exit 1; }
    in_chroot "$pristine.new" apt-get -q update >"$pristine.update.log" 2>&1 ||
        { say "apt-get update failed: $(tail -n 5 "$pristine.update.log")" >&2; exit 1; }
    echo "$stamp" >"$pristine.new/.tamble-stamp"
    rm -rf --one-file-system "$pristine"
    mv "$pristine.new" "$pristine"
    say "made in $((SECONDS - started)) s: $(du -sh --one-file-system "$pristine" | cut -f1)"
fi

# Every copy's layer is removed on every exit; one left by a run that was killed goes now.
cleanup() {
    local mounted
    mounted=$(awk -v dir="$layers/" 'index($2, dir) == 1 { print $2 }' /proc/self/mounts | sort -r)
    [ -z "$mounted" ] || umount -l $mounted 2>/dev/null || true
    rm -rf --one-file-system "$layers"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cleanup
mkdir -p "$layers" "$archives/partial"

# in_fresh_copy NAME COMMAND...: runs COMMAND (as root, from /root) in a fresh copy of the
# pristine chroot whose /root holds what prepare_NAME put into $copy/root, then throws it away.
in_fresh_copy() {
    local name=$1 status=0
    shift
    local layer=$layers/$name
    copy=$layer/root
    mkdir -p "$layer/upper" "$layer/work" "$copy"
    mount -t overlay overlay -o "lowerdir=$pristine,upperdir=$layer/upper,workdir=$layer/work" "$copy"
    mount --bind "$archives" "$copy/var/cache/apt/archives"
    "prepare_$name"
    # The whole output goes to the stage's log; its own lines ("pristine: ...") are shown.
    in_chroot "$copy" bash -c 'cd /root && exec "$@"' bash "$@" >"$out/$name.log" 2>&1 || status=$?
    grep -a '^pristine:' "$out/$name.log" | sed "s/^pristine:/test [$release pristine] $name:/" || true
    if [ "$status" -ne 0 ]; then
        say "$name failed (exit $status); the end of $out/$name.log:" >&2
        tail -n 40 "$out/$name.log" >&2
        # The check's own one-line verdict when it gave one.
        reason=$(grep -a -m1 '^pristine: FAIL: ' "$out/$name.log" | sed 's/^pristine: FAIL: //' || true)
        reason=${reason:-exit $status, see $out/$name.log}
    fi
    "collect_$name" || true
    umount "$copy/var/cache/apt/archives"
    umount "$copy"
    rm -rf --one-file-system "$layer"
    return "$status"
}

commit=$(git rev-parse HEAD)
version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' debian/changelog)
upstream=${version%-*}
deb=tamble95_${version}_$(dpkg --print-architecture).deb
# A run that builds the package starts the folder anew; one that only installs it takes the
# package that is there.
if [[ " ${stages[*]} " == *" package "* ]]; then
    rm -rf "$out"
    mkdir -p "$out"
    echo "$commit" >"$out/commit"
fi
mkdir -p "$out"

# The README's first command, as a new user runs it from a clone: no display, so the demonstration.
prepare_run() { git archive --prefix=tamble/ "$commit" | tar -x -C "$copy/root"; }
collect_run() { cp "$copy/root/tamble/build/demo/alarm.wav" "$out/run-alarm.wav" 2>/dev/null; }
stage_run() {
    in_fresh_copy run bash -c '
        set -o pipefail && cd tamble && ./run | sed "s/^\(Found\|The alarm\|Tamble ended\|No alarm\)/pristine: &/" &&
        peak=$(sox build/demo/alarm.wav -n stat 2>&1 | awk "/Maximum amplitude/ {print \$3}") &&
        echo "pristine: the recorded alarm peaks at $peak" && awk -v p="$peak" "BEGIN { exit !(p > 0.05) }"'
}

# The package from its source as Debian builds one: an upstream tarball and the debian/ folder.
prepare_package() {
    mkdir -p "$copy/root/build"
    git archive --format=tar "$commit" -- . ':(exclude)debian' | gzip -n >"$copy/root/build/tamble95_$upstream.orig.tar.gz"
    git archive --prefix="tamble95-$upstream/" "$commit" | tar -x -C "$copy/root/build"
    cp tests/package/build_package.sh "$copy/root/"
}
collect_package() {
    cp "$copy/root/build/"*.deb "$copy/root/build/"*.changes "$copy/root/build/"*.dsc "$copy/root/"*.log "$out/" 2>/dev/null
}
stage_package() {
    in_fresh_copy package bash build_package.sh "tamble95-$upstream"
}

# The package as a user installs it, and removes it.
# autopkgtest takes the tests from the unpacked source, as from a source package.
prepare_install() {
    cp "$out/$deb" tests/package/installed_program.sh "$copy/root/"
    git archive --prefix="tamble95-$upstream/" "$commit" | tar -x -C "$copy/root"
}
collect_install() {
    cp "$copy/root/"*.log "$copy/root/"*.wav "$out/" 2>/dev/null
    rm -rf "$out/autopkgtest"
    cp -r "$copy/root/autopkgtest" "$out/autopkgtest" 2>/dev/null && rm -rf "$out/autopkgtest/binaries"
}
stage_install() {
    [ -f "$out/$deb" ] || { reason="no $out/$deb to install: the package stage makes it"; return 1; }
    in_fresh_copy install bash installed_program.sh "$deb" "tamble95-$upstream"
}

# piuparts on the package, in a copy of the pristine chroot that it makes itself (in this run's
# layers folder, which goes on exit): installs it, removes and purges it, and fails on a file left
# behind, a process left running or a broken maintainer script. No upgrade from an earlier
# version: none is in the archive, and the previous commit's package would be a second build.
stage_piuparts() {
    [ -f "$out/$deb" ] || { reason="no $out/$deb to test: the package stage makes it"; return 1; }
    local status=0
    install_packages "${CHROOT_HOST_PACKAGES[@]}" >"$out/piuparts-install.log" 2>&1 ||
        { reason="installing piuparts failed: $(tail -n1 "$out/piuparts-install.log")"; return 1; }
    mkdir -p "$layers/piuparts"
    piuparts --existing-chroot="$pristine" --distribution="$release" --keep-sources-list --no-upgrade-test \
        --tmpdir="$layers/piuparts" --log-file="$out/piuparts.log" "$out/$deb" >/dev/null 2>&1 || status=$?
    rm -rf --one-file-system "$layers/piuparts"
    if [ "$status" -ne 0 ]; then
        say "piuparts failed (exit $status); the end of $out/piuparts.log:" >&2
        tail -n 40 "$out/piuparts.log" >&2
        # Its first verdict, with the first few of the paths or processes that it lists below it.
        reason=$(awk '!found && /(ERROR|FAIL): / { sub(/^.*(ERROR|FAIL): /, ""); found = 1; line = $0; next }
            found && /^[ \t]+[^ \t]/ && n < 3 { sub(/^[ \t]+/, ""); gsub(/\t/, " "); line = line " " $0; n++; next }
            found { exit } END { print line }' "$out/piuparts.log")
        reason="piuparts: ${reason:-exit $status} (see $out/piuparts.log)"
        return 1
    fi
    grep -a 'PASS:' "$out/piuparts.log" | sed "s/^.*PASS:/test [$release pristine] piuparts: PASS:/" || true
}

say "commit ${commit:0:12}"
failed=() times=()
for stage in "${stages[@]}"; do
    started=$SECONDS reason=''
    if "stage_$stage"; then
        say "$stage: passed in $((SECONDS - started)) s"
        times+=("$stage $((SECONDS - started)) s")
    else
        say "$stage: FAILED after $((SECONDS - started)) s: $reason" >&2
        times+=("$stage $((SECONDS - started)) s (failed)")
        failed+=("$stage ($reason)")
    fi
done
joined=$(printf '%s, ' "${times[@]}")
say "stage times: ${joined%, }"
if [ ${#failed[@]} -gt 0 ]; then
    for stage in "${failed[@]}"; do say "FAILED: $stage" >&2; done
    exit 1
fi
say "every stage passed (${stages[*]})"
