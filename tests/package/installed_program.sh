#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Run by scripts/pristine.sh in a fresh copy of a pristine chroot, from /root, with the package
# DEB and its unpacked source folder SOURCE beside it:
#   - apt-get install ./DEB, as a user installs a downloaded package, with its recommendations;
#   - checks where its files went, and that it starts nothing at login and enables nothing;
#   - autopkgtest on the installed package, as a normal user (debian/tests/: the program in a
#     desktop session of its own finds the connection window and the alarm is recorded).
# That the purge leaves nothing behind is piuparts' part (scripts/pristine.sh, stage piuparts).
set -euo pipefail
deb=$1
source=$2
export DEBIAN_FRONTEND=noninteractive
step() { echo "pristine: $*"; }
fail() { echo "pristine: FAIL: $*" >&2; exit 1; }
apt_install() { apt-get -q install -y "$@" >>apt.log 2>&1 || { tail -n 30 apt.log; exit 1; }; }

apt-get -q update >apt.log 2>&1
step "apt-get install ./$deb"
apt_install "./$deb"
mapfile -t packaged < <(dpkg -L tamble95)
# No pipe into grep -q here: under pipefail, a writer cut off by grep's early exit fails the check.
has() {
    local path
    for path in "${packaged[@]}"; do [ "$path" = "$1" ] && return 0; done
    fail "the package has no $1"
}
has /usr/bin/tamble95
has /usr/share/applications/org.tamble.Tamble.desktop
has /usr/share/man/man1/tamble95.1.gz
has /usr/share/metainfo/org.tamble.Tamble.metainfo.xml
for size in 16 32 48 64 128; do has "/usr/share/icons/hicolor/${size}x$size/apps/org.tamble.Tamble.png"; done
extension=/usr/share/gnome-shell/extensions/window-list@tamble
has "$extension/extension.js"
has "$extension/metadata.json"
# The variant that this release's GNOME Shell loads.
case "$(. /etc/os-release && echo "$VERSION_ID")" in
    12) shell=43 ;;
    *) shell=48 ;;
esac
grep -q "\"$shell\"" "$extension/metadata.json" || fail "the extension does not list GNOME Shell $shell: $(cat "$extension/metadata.json")"
launcher=/usr/share/applications/org.tamble.Tamble.desktop
grep -qx 'Exec=/usr/bin/tamble95' "$launcher" || fail "the launcher does not start /usr/bin/tamble95"
grep -qx 'X-KDE-Wayland-Interfaces=org_kde_plasma_window_management' "$launcher" ||
    fail "the launcher does not ask KWin for its window list"
# Nothing starts at login, and the extension is enabled for nobody: the package has nothing under
# /etc (autostart entries, dconf defaults) nor any settings schema or override.
! printf '%s\n' "${packaged[@]}" | grep -E '^/etc/|autostart|glib-2.0/schemas|dconf' ||
    fail "the package starts or enables something for every user"
zgrep -q 'tamble95/TAMBLE95.INI' /usr/share/man/man1/tamble95.1.gz ||
    fail "the manual page does not say where the settings file lies"
dpkg-query -W -f='${Status}\n' sound-theme-freedesktop timgm6mb-soundfont | grep -vx 'install ok installed' &&
    fail "the recommended sound theme or soundfont was not installed"
step "the package's files are where they belong ($(printf '%s\n' "${packaged[@]}" | wc -l) paths)"

# Debian's own test runner, on the machine itself (its null back end), installs what the tests
# depend on and runs them as a user who has never run the program.
step "installing autopkgtest"
apt_install --no-install-recommends autopkgtest
user=tester
useradd --create-home --shell /bin/bash "$user"
step "autopkgtest --user $user on ./$deb with the tests of ./$source/"
status=0
autopkgtest --user "$user" --output-dir autopkgtest "./$deb" "./$source/" -- null >autopkgtest.log 2>&1 || status=$?
# What the tests said of themselves, then the summary: one line per test, its result and why.
grep -ah '^desktop-session: ' autopkgtest/*-stdout autopkgtest/*-stderr 2>/dev/null | sed 's/^/pristine: /' || true
sed 's/^/pristine: autopkgtest: /' autopkgtest/summary 2>/dev/null || true
cp autopkgtest/artifacts/alarm.wav installed-alarm.wav 2>/dev/null || true
case $status in
    0) step "autopkgtest: every test passed" ;;
    2) fail "autopkgtest skipped a test (exit 2), see autopkgtest/summary" ;;
    4 | 6)
        why=$(grep -ah -m1 ': FAIL: ' autopkgtest/*-stderr 2>/dev/null || grep -a -m1 ' FAIL ' autopkgtest/summary 2>/dev/null || true)
        fail "autopkgtest: a test failed (exit $status): ${why:-see autopkgtest/log}"
        ;;
    8) fail "autopkgtest found no tests in ./$source/debian/tests/control (exit 8)" ;;
    12 | 14) fail "autopkgtest could not install the package or its tests' dependencies (exit $status): $(grep -a -m1 '^E: ' autopkgtest.log)" ;;
    *) fail "autopkgtest itself failed (exit $status): $(grep -a 'autopkgtest \[.*\]: ERROR\|^E: ' autopkgtest.log | head -n1)" ;;
esac
