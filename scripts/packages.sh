# Debian 12 packages, sourced by ./run and ./test.

# To build and run the program: compiler, Qt 6, xcb, SDL2_mixer with its MIDI
# soundfont and the desktop sound theme that gives the default alarm.
RUN_PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools libxcb1-dev libsdl2-mixer-dev
    libwayland-dev libwayland-bin librust-wayland-protocols-dev plasma-wayland-protocols qt6-wayland
    timgm6mb-soundfont sound-theme-freedesktop fonts-dejavu-core
    libgtest-dev libgmock-dev
)

# What the tests add: their own X server, window manager and sound server, the
# tools that drive and measure them, and clang for the fuzzer.
TEST_PACKAGES=(
    xvfb xauth xfonts-base openbox pulseaudio pulseaudio-utils sox libsox-fmt-mp3 xdotool x11-utils x11-apps imagemagick
    desktop-file-utils clang-14 libclang-rt-14-dev x11-xserver-utils wayland-protocols
    # Qt's GTK theme, which GNOME sessions would load: the OpenGL test shows it stays out.
    qt6-gtk-platformtheme
    # Real clients that store their titles each their own way (xmessage and xev come with x11-utils).
    xterm zenity
)

# Headless Wayland compositors for the tests. Installed without their recommendations: those
# bring whole desktops, whose PipeWire would take the place of the tests' PulseAudio. GNOME
# Shell comes with gjs (which also loads the GNOME 45+ extension under test), the bus daemon
# and tools that its session runs on, and gdbus to ask the shell how it stands.
WAYLAND_TEST_PACKAGES=(sway weston xwayland kwin-wayland dbus-daemon gnome-shell gjs dbus-bin libglib2.0-bin wayfire)
# labwc came with Debian 13.
grep -qs '^VERSION_CODENAME=bookworm' /etc/os-release || WAYLAND_TEST_PACKAGES+=(labwc)

# The headless demonstration: its own X server, window manager and sound server.
DEMO_PACKAGES=(xvfb xauth xfonts-base openbox pulseaudio pulseaudio-utils sox xdotool x11-utils x11-apps imagemagick)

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
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${extra[@]}" "${missing[@]}"
}
