# Debian 12 packages, sourced by ./run and ./test.

# To build and run the program: compiler, Qt 6, xcb, SDL2_mixer with its MIDI
# soundfont and the desktop sound theme that gives the default alarm.
RUN_PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools libxcb1-dev libsdl2-mixer-dev
    timgm6mb-soundfont sound-theme-freedesktop fonts-dejavu-core
    libgtest-dev libgmock-dev
)

# What the tests add: their own X server, window manager and sound server, the
# tools that drive and measure them, and clang for the fuzzer.
TEST_PACKAGES=(
    xvfb xauth xfonts-base openbox pulseaudio pulseaudio-utils sox libsox-fmt-mp3 xdotool x11-utils x11-apps imagemagick
    desktop-file-utils clang-14 libclang-rt-14-dev
)

# The headless demonstration: its own X server, window manager and sound server.
DEMO_PACKAGES=(xvfb xauth xfonts-base openbox pulseaudio pulseaudio-utils sox xdotool x11-utils x11-apps imagemagick)

# Installs whatever of the named packages is missing, with sudo when not root.
install_packages() {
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
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}
