#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Run by scripts/pristine.sh in a fresh copy of a pristine chroot, from /root, with the package
# DEB, the list TOOLS of what this check drives the desktop with, and scripts/desktop.sh beside it:
#   - installs the tools and makes a user, then lists every file of the system;
#   - apt-get install ./DEB, as a user installs a downloaded package, with its recommendations;
#   - checks where its files went, and that it starts nothing at login and enables nothing;
#   - as that user, under Xvfb, openbox and a PulseAudio null sink: the installed program starts
#     without making its settings folder, takes a new title text through its Options dialog into
#     ~/.config/tamble95/TAMBLE95.INI, finds a window with that title, and the alarm is heard;
#   - apt-get purge, and the list of files is the same as before the install.
set -euo pipefail
deb=$1
tools=$2
export DEBIAN_FRONTEND=noninteractive
step() { echo "pristine: $*"; }
fail() { echo "pristine: FAIL: $*" >&2; exit 1; }
apt_install() { apt-get -q install -y "$@" >>apt.log 2>&1 || { tail -n 30 apt.log; exit 1; }; }

step "installing the tools of this check: $(tr '\n' ' ' <"$tools")"
apt-get -q update >apt.log 2>&1
mapfile -t tool_packages <"$tools"
apt_install "${tool_packages[@]}"
user=tester
useradd --create-home --shell /bin/bash "$user"
home=/home/$user

# Every file of the system but the users' own, the kernel's and the runtime ones, apt's and dpkg's
# logs and download cache (bind-mounted from outside, so -xdev leaves it out anyway), and man-db's
# index, which man-db's trigger rebuilds, with a CACHEDIR.TAG in each language's folder, whenever
# any package's manual pages come or go.
files() {
    find / -xdev \( -path /root -o -path /home -o -path /tmp -o -path /var/log -o -path /var/cache/apt \
        -o -path /var/cache/debconf -o -path /var/cache/man \) -prune -o -print | sort
}
files >files-before.txt

step "apt-get install ./$deb"
apt_install "./$deb"
mapfile -t packaged < <(dpkg -L tamble95)
has() { printf '%s\n' "${packaged[@]}" | grep -qx "$1" || fail "the package has no $1"; }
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
gunzip -c /usr/share/man/man1/tamble95.1.gz | grep -q 'tamble95/TAMBLE95.INI' ||
    fail "the manual page does not say where the settings file lies"
dpkg-query -W -f='${Status}\n' sound-theme-freedesktop timgm6mb-soundfont | grep -vx 'install ok installed' &&
    fail "the recommended sound theme or soundfont was not installed"
step "the package's files are where they belong ($(printf '%s\n' "${packaged[@]}" | wc -l) paths)"

# The user's session, in a folder the user can read.
session=/srv/session
mkdir -p "$session"
cp desktop.sh "$session/"
cat >"$session/check.sh" <<'CHECK'
set -euo pipefail
fail() { echo "pristine: FAIL: $*" >&2; exit 1; }
logs=$HOME/check
mkdir -p "$logs"
source /srv/session/desktop.sh
trap desktop_stop EXIT
desktop_start "$logs"
sound_start "$logs"
sound_record "$logs/alarm.wav"
recorder=$recorder_pid

tamble95 >"$logs/tamble.log" 2>&1 &
tamble=$!
desktop_track $tamble
main=$(wait_for_window "Tamble'95 0.5") || fail "no main window: $(cat "$logs/tamble.log")"
[ ! -e "$HOME/.config/tamble95" ] || fail "the settings folder was made at start"
tamble95 --help | grep -qx "Settings file: $HOME/.config/tamble95/TAMBLE95.INI" ||
    fail "--help does not name the settings file in ~/.config: $(tamble95 --help)"
# The window starts minimized; only once openbox has taken it on can it be activated.
for _ in $(seq 100); do xprop -id "$main" WM_STATE 2>/dev/null | grep -q Iconic && break; sleep 0.05; done
xdotool windowactivate --sync "$main"
xdotool key --delay 60 alt+f o
options=$(wait_for_window Options) || fail "the Options dialog did not open"
# From OK, past Cancel and the check box, to the title text.
xdotool key --delay 60 Tab Tab Tab ctrl+a
xdotool type --delay 20 "Connected to Package ISP"
xdotool key Return
for _ in $(seq 100); do xdotool search --name '^Options$' >/dev/null 2>&1 || break; sleep 0.05; done
settings=$HOME/.config/tamble95/TAMBLE95.INI
[ -f "$settings" ] || fail "no $settings after OK: $(ls -la "$HOME/.config" 2>&1)"
grep -qx 'ConnectString=Connected to Package ISP' "$settings" || fail "the settings file holds: $(cat "$settings")"
[ "$(stat -c %a "$HOME/.config/tamble95")" = 700 ] || fail "the settings folder is not the user's alone"
echo "pristine: the Options dialog wrote $settings"

xmessage -title "Connected to Package ISP" "The link is up." &
desktop_track $!
for _ in $(seq 300); do kill -0 "$tamble" 2>/dev/null || break; sleep 0.05; done
kill -0 "$tamble" 2>/dev/null && fail "the connection window was not found: $(cat "$logs/tamble.log")"
status=0
wait "$tamble" || status=$?
[ "$status" -eq 0 ] || fail "tamble95 ended with $status: $(cat "$logs/tamble.log")"
sleep 0.5
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
peak=$(sox "$logs/alarm.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "no alarm was heard (peak amplitude $peak)"
echo "pristine: the installed program found the window, ended with 0, and the alarm peaks at $peak"
cat "$logs/tamble.log"
CHECK
chown -R "$user:" "$session"
step "the installed program, as the user $user"
setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin bash "$session/check.sh"
cp "$home/check/alarm.wav" installed-alarm.wav
rm -rf "$session"

step "apt-get purge tamble95"
apt-get -q purge -y --autoremove tamble95 >>apt.log 2>&1 || { tail -n 30 apt.log; exit 1; }
files >files-after.txt
if ! diff files-before.txt files-after.txt >purge.diff; then
    cat purge.diff
    fail "the purge left the system other than it was before the install"
fi
step "after the purge the system holds the same files as before the install"
