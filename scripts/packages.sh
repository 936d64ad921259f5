# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

# Debian packages, sourced by ./run and ./test. What the build needs is the package's
# Build-Depends in debian/control, the one list of it, installed with apt-get build-dep; this
# table holds only what running the program, its demonstration and its tests add, with a column
# per Debian release where the names differ. The release this machine runs (VERSION_CODENAME in
# /etc/os-release) chooses the column; a release without one stops here, with the releases
# that have one.

# The Debian releases the table knows, oldest first; ./test runs the suite on each.
DEBIAN_RELEASES=(bookworm trixie)

# The release this machine runs.
this_debian_release() {
    (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# Sets the package lists below, and FUZZ_CXX (the clang that builds the fuzzer), for RELEASE.
# | what                         | bookworm (12)                 | trixie (13)                       |
# | clang for the fuzzer         | clang-14, libclang-rt-14-dev  | clang-19, libclang-rt-19-dev      |
# | compositors only one has     | (labwc came with 13)          | labwc                             |
set_packages_for() {
    local clang newer_compositors=()
    case "$1" in
        bookworm) clang=14 ;;
        trixie) clang=19 newer_compositors=(labwc) ;;
        *)
            echo "scripts/packages.sh: no package table for Debian \"$1\" (known: ${DEBIAN_RELEASES[*]})" >&2
            return 1
            ;;
    esac
    FUZZ_CXX=clang++-$clang

    # What the built program loads at run time beyond the libraries it links (as the package's
    # Depends and Recommends, and theirs, bring them): Qt's X11 and Wayland platforms, the
    # FluidSynth that SDL2_mixer plays MIDI with (a recommendation of SDL2_mixer, which
    # apt-get build-dep leaves out; without it MIDI falls back to a plainer synthesizer), its
    # soundfont, the desktop sound theme that gives the default alarm, and a font.
    RUN_PACKAGES=(qt6-qpa-plugins qt6-wayland libfluidsynth3 timgm6mb-soundfont sound-theme-freedesktop
        fonts-dejavu-core)

    # What the tests add: their own X server, window manager and sound server, the
    # tools that drive and measure them, and clang for the fuzzer. (GoogleTest is a build
    # dependency of the package's tests, so it comes with the build dependencies.)
    TEST_PACKAGES=(
        xvfb xauth xfonts-base openbox pulseaudio pulseaudio-utils sox libsox-fmt-mp3 xdotool x11-utils x11-apps imagemagick
        desktop-file-utils "clang-$clang" "libclang-rt-$clang-dev" x11-xserver-utils
        # libdbus's headers, for the fuzzer that sends replies of any form to QtDBus
        libdbus-1-dev
        # Qt's GTK theme, which GNOME sessions would load: the OpenGL test shows it stays out.
        qt6-gtk-platformtheme
        # Real clients that store their titles each their own way (xmessage and xev come with x11-utils).
        xterm zenity
        devilspie2 # what peer_bench measures Tamble against on X11
        # The licence of every file (reuse, which asks git which files are the source's), and
        # the AppStream metadata.
        reuse git appstream
        # The accessibility bus and the client a screen reader reads the windows with.
        at-spi2-core python3-pyatspi
    )
    # The other sound server the desktops run, PipeWire with its session manager and its
    # PulseAudio server, and the players that the latency bench sets the alarm beside (pw-play
    # comes with pipewire-bin, aplay with alsa-utils). Without their recommendations, which
    # would route every ALSA program of the machine through PipeWire.
    SOUND_TEST_PACKAGES=(pipewire pipewire-bin wireplumber pipewire-pulse alsa-utils)
    if [ "$1" = trixie ]; then TEST_PACKAGES+=(wlrctl); fi # and on wlroots compositors; new in Debian 13

    # Headless Wayland compositors for the tests. Installed without their recommendations: those
    # bring whole desktops, whose PipeWire would take the place of the tests' PulseAudio. GNOME
    # Shell comes with gjs (which also loads the GNOME 45+ extension under test), the bus daemon
    # and tools that its session runs on, and gdbus to ask the shell how it stands.
    WAYLAND_TEST_PACKAGES=(sway weston xwayland kwin-wayland dbus-daemon gnome-shell gjs dbus-bin libglib2.0-bin
        "${newer_compositors[@]}")

    # The headless demonstration: its own X server, window manager and sound server.
    DEMO_PACKAGES=(xvfb xauth xfonts-base openbox pulseaudio pulseaudio-utils sox xdotool x11-utils x11-apps imagemagick)
}

# What ./test needs on the machine itself to make the chroots of the releases, and to check the
# package's installation, removal and purge from a copy of one (piuparts).
CHROOT_HOST_PACKAGES=(debootstrap piuparts)

DEBIAN_RELEASE=$(this_debian_release)
set_packages_for "$DEBIAN_RELEASE" || exit 1

# sudo when not root.
as_root() {
    if [ "$(id -u)" -ne 0 ]; then
        sudo "$@"
    else
        "$@"
    fi
}

# Another apt run (an unattended upgrade, a second test run) holds the lock for a while: wait.
apt_get() {
    DEBIAN_FRONTEND=noninteractive as_root apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# Installs whatever of the named packages is missing, with sudo when not root;
# --no-recommends first leaves their recommendations out.
install_packages() {
    local extra=()
    if [ "${1:-}" = --no-recommends ]; then
        extra=(--no-install-recommends)
        shift
    fi
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    apt_get update -q
    apt_get install -y -q "${extra[@]}" "${missing[@]}"
}

# Installs the build dependencies of the source folder DIR (its debian/control) that are
# missing; --no-check leaves out those that only the tests need (the nocheck build profile).
install_build_dependencies() {
    local dir profile=()
    dir=$(cd "$1" && pwd) # apt takes a folder by its path, ./ or /, not by a bare name
    [ "${2:-}" = --no-check ] && profile=(-P nocheck)
    # dpkg-checkbuilddeps comes with the build tools, so on a new machine apt asks the archive.
    if command -v dpkg-checkbuilddeps >/dev/null &&
        (cd "$dir" && dpkg-checkbuilddeps "${profile[@]}" 2>/dev/null); then
        return 0
    fi
    echo "Installing the build dependencies of $dir/debian/control"
    apt_get update -q
    apt_get build-dep -y -q "${profile[@]}" "$dir"
}

# Installs everything ./test needs for the release this machine runs, the tests' build
# dependencies among them, from the source folder DIR.
install_test_packages() {
    install_build_dependencies "$1"
    install_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    install_packages --no-recommends "${WAYLAND_TEST_PACKAGES[@]}" "${SOUND_TEST_PACKAGES[@]}"
}
