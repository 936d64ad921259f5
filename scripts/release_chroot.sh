#!/usr/bin/env bash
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

release=${1:?usage: scripts/release_chroot.sh RELEASE [./test options]}
shift
cache=${TAMBLE_CHROOT_CACHE:-/var/cache/tamble-test}
root=$cache/$release
say() { echo "test [$release chroot]: $*"; }

# The URI of the archive that apt here takes SUITE from ("" when none does): deb822 stanzas in
# sources.list.d/*.sources, and one-line entries in sources.list and sources.list.d/*.list.
archive_uri_for() {
    local suite=$1 file line types uris suites enabled
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        types="" uris="" suites="" enabled=yes
        while IFS= read -r line || [ -n "$line" ]; do
            case "$line" in
                [Tt]ypes:*) types=${line#*:} ;;
                URIs:*) uris=${line#*:} ;;
                [Ss]uites:*) suites=${line#*:} ;;
                [Ee]nabled:*) enabled=${line#*:} enabled=${enabled// /} ;;
                "")
                    if [[ " $types " == *" deb "* && " $suites " == *" $suite "* && $enabled != no ]]; then
                        read -r line _ <<<"$uris"
                        echo "$line"
                        return
                    fi
                    types="" uris="" suites="" enabled=yes
                    ;;
            esac
        done < <(grep -v '^[[:space:]]*#' "$file"; echo)
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        # deb [options] URI SUITE COMPONENTS...
        sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" | while read -r types uris suites _; do
            if [ "$types" = deb ] && [ "$suites" = "$suite" ]; then
                echo "$uris"
                break
            fi
        done | head -n1
    done | head -n1
}

# Runs a command inside the chroot, in namespaces of its own (see chroot_enter.sh).
in_chroot() {
    local dir=$1
    shift
    unshare --mount --pid --fork --propagation private -- bash scripts/chroot_enter.sh "$dir" "$@"
}

archive=$(archive_uri_for "$DEBIAN_RELEASE")
security=$(archive_uri_for "$DEBIAN_RELEASE-security")
if [ -z "$archive" ]; then
    say "no Debian archive for $DEBIAN_RELEASE in this machine's apt sources, so none to make the chroot from" >&2
    exit 1
fi

# What the chroot is made of; a change to any of it makes the chroot anew.
stamp=$(
    set_packages_for "$release"
    printf '%s\n' "debootstrap --variant=minbase $release" "$archive" "$security" \
        "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" --no-install-recommends "${WAYLAND_TEST_PACKAGES[@]}"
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
    install_packages "${CHROOT_HOST_PACKAGES[@]}"
    fresh=$root.new
    rm -rf --one-file-system "$fresh"
    debootstrap --variant=minbase "$release" "$fresh" "$archive" >"$cache/$release.debootstrap.log" 2>&1 || {
        say "debootstrap failed; the end of $cache/$release.debootstrap.log:" >&2
        tail -n 20 "$cache/$release.debootstrap.log" >&2
        exit 1
    }
    {
        echo "deb $archive $release main"
        echo "deb $archive $release-updates main"
        if [ -n "$security" ]; then
            echo "deb $security $release-security main"
        fi
    } >"$fresh/etc/apt/sources.list"
    # apt inside needs the names resolved as here; nothing else in the chroot reaches the network.
    cp /etc/resolv.conf "$fresh/etc/resolv.conf"
    # The same table that the stamp was made from.
    cp scripts/packages.sh "$fresh/root/packages.sh"
    in_chroot "$fresh" bash -c 'source /root/packages.sh && install_test_packages && apt-get clean'
    rm "$fresh/root/packages.sh"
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
git -C "$clone" checkout -q --force --detach "$commit"
git -C "$clone" clean -q -ffdx -e /build/ -e /build-sanitize/
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
    say "testing commit ${commit:0:12}; this checkout's uncommitted changes are not in it"
else
    say "testing commit ${commit:0:12}"
fi

in_chroot "$root" /srv/tamble/test --this-release-only "$@"
