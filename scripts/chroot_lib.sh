# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# What the chroot scripts share, sourced by scripts/release_chroot.sh and scripts/pristine.sh:
# the Debian archive that this machine's apt takes a release from, a minbase chroot made from it,
# and a command run inside a chroot. Needs scripts/packages.sh sourced first.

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

# Sets ARCHIVE and SECURITY_ARCHIVE, the archives that this machine's release comes from; fails
# with a line saying so when there is none.
find_archives() {
    ARCHIVE=$(archive_uri_for "$DEBIAN_RELEASE")
    SECURITY_ARCHIVE=$(archive_uri_for "$DEBIAN_RELEASE-security")
    if [ -z "$ARCHIVE" ]; then
        echo "no Debian archive for $DEBIAN_RELEASE in this machine's apt sources, so none to make a chroot from" >&2
        return 1
    fi
}

# Runs a command inside the chroot, in namespaces of its own (see chroot_enter.sh).
in_chroot() {
    local dir=$1
    shift
    # Descriptor 9 holds the cache's lock (release_chroot.sh, pristine.sh): the chroot's processes
    # do not hold it too.
    unshare --mount --pid --fork --kill-child --propagation private -- bash scripts/chroot_enter.sh "$dir" "$@" 9>&-
}

# make_minbase RELEASE DIR LOG: debootstrap --variant=minbase of RELEASE into DIR from ARCHIVE,
# with apt pointed at the release, its updates and its security archive, and names resolved
# as here (nothing else in the chroot reaches the network). Its output goes to LOG.
make_minbase() {
    local release=$1 dir=$2 log=$3
    install_packages "${CHROOT_HOST_PACKAGES[@]}"
    rm -rf --one-file-system "$dir"
    debootstrap --variant=minbase "$release" "$dir" "$ARCHIVE" >"$log" 2>&1 || {
        echo "debootstrap failed; the end of $log:" >&2
        tail -n 20 "$log" >&2
        return 1
    }
    {
        echo "deb $ARCHIVE $release main"
        echo "deb $ARCHIVE $release-updates main"
        if [ -n "$SECURITY_ARCHIVE" ]; then
            echo "deb $SECURITY_ARCHIVE $release-security main"
        fi
    } >"$dir/etc/apt/sources.list"
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
}
