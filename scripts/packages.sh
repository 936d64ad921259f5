# Debian packages, sourced by ./run and ./test: one table, with a column per Debian release
# where the names differ. The release this machine runs (VERSION_CODENAME in /etc/os-release)
# chooses the column; a release without one stops here, with the releases that have one.

# The Debian releases the table knows, oldest first; ./test runs the suite on each.
DEBIAN_RELEASES=(bookworm trixie)

# The release this machine runs.
this_debian_release() {
    (. /etc/os-release && echo "${VERSION_CODENAME:-}")
}

# Sets the package lists below, and FUZZ_CXX (the clang that builds the fuzzer), for RELEASE.
# | what                         | bookworm (12)                 | trixie (13)                       |
# | clang for the fuzzer         | clang-14, libclang-rt-14-dev  | clang-19, libclang-rt-19-dev      |
# | wlr-foreign-toplevel XML     | librust-wayland-protocols-dev | librust-wayland-protocols-wlr-dev |
# | compositors only one has     | (labwc came with 13)          | labwc                             |
set_packages_for() {
    local clang wlr_protocols newer_compositors=()
    case "$1" in
        bookworm) clang=14 wlr_protocols=librust-wayland-protocols-dev ;;
        trixie) clang=19 wlr_protocols=librust-wayland-protocols-wlr-dev newer_compositors=(labwc) ;;
        *)
            echo "scripts/packages.sh: no package table for Debian \"$1\" (known: ${DEBIAN_RELEASES[*]})" >&2
            return 1
            ;;
    esac
    FUZZ_CXX=clang++-$clang

    # To build and run the program: compiler, Qt 6, xcb, SDL2_mixer with its MIDI
    # soundfont and the desktop sound theme that gives the default alarm.
    RUN_PACKAGES=(
        build-essential cmake pkg-config
        qt6-base-dev qt6-base-dev-tools libxcb1-dev libsdl2-mixer-dev
        libwayland-dev libwayland-bin "$wlr_protocols" plasma-wayland-protocols qt6-wayland
        timgm6mb-soundfont sound-theme-freedesktop fonts-dejavu-core
        libgtest-dev libgmock-dev
    )

    # What the tests add: their own X server, window manager and sound server, the
    # tools that drive and measure them, and clang for the fuzzer.
    TEST_PACKAGES=(
        xvfb xauth xfonts-base openbox pulseaudio pulseaudio-utils sox libsox-fmt-mp3 xdotool x11-utils x11-apps imagemagick
        desktop-file-utils "clang-$clang" "libclang-rt-$clang-dev" x11-xserver-utils wayland-protocols
        # Qt's GTK theme, which GNOME sessions would load: the OpenGL test shows it stays out.
        qt6-gtk-platformtheme
        # Real clients that store their titles each their own way (xmessage and xev come with x11-utils).
        xterm zenity
        devilspie2 # what peer_bench measures Tamble against on X11
    )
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

# What ./test needs on the machine itself to make the other release's chroot.
CHROOT_HOST_PACKAGES=(debootstrap)

DEBIAN_RELEASE=$(this_debian_release)
set_packages_for "$DEBIAN_RELEASE" || exit 1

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
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    # Another apt run (an unattended upgrade, a second test run) holds the lock for a while: wait.
    local wait_lock=(-o DPkg::Lock::Timeout=600)
    "${sudo[@]}" apt-get "${wait_lock[@]}" update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait_lock[@]}" install -y -q "${extra[@]}" "${missing[@]}"
}

# Installs everything ./test needs for the release this machine runs.
install_test_packages() {
    install_packages "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    install_packages --no-recommends "${WAYLAND_TEST_PACKAGES[@]}"
}
