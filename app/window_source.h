// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "app/desktop_notices.h"
#include "platform/desktop_api.h"
#include "platform/window_list.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where the watched windows can come from, and how each is opened.
namespace app {

enum class WindowSourceKind { Auto, X11, Wlroots, Ext, Plasma, Gnome };

// The kind for a name as the user writes it ("auto", "x11", "wlroots", "ext", "plasma", "gnome");
// "ext" is known even to a build without that source, so that asking for it says why.
std::optional<WindowSourceKind> parseWindowSourceKind(std::string_view name);
// The names of the sources this build has, for --help.
const char* windowSourceNames();

struct WindowSource {
    std::unique_ptr<platform::WindowList> list;
    std::string name;   // the kind in use, as parseWindowSourceKind names it
    std::string notice; // one line for standard error, or empty: why a fallback was taken
    std::optional<DesktopNotice> desktopNotice = {}; // the notice as the desktop is told it
};

// Where what a source has to say goes: one line for standard error, and the notice for the
// desktop where there is one.
using SayLine = std::function<void(const std::string& line, const std::optional<DesktopNotice>& notice)>;

// A source that stops serving and serves again by itself (the GNOME extension's list, while the
// extension is away or refuses us) says each change here, with the line and the notice that say
// why; while it does not serve, it lists nothing, and its owner walks another list meanwhile.
struct ServingNews {
    bool serving = false;
    std::string line;
    std::optional<DesktopNotice> notice;
};
using ServingHandler = std::function<void(const ServingNews& news)>;

// Opens the window source: the forced kind, or, with Auto, the first window-list protocol that
// the Wayland session offers and Tamble speaks, else the X11 mirror (over XWayland in a Wayland
// session). Runs after the QApplication exists. Throws std::runtime_error with one line for the
// user when no source can be opened. The fallback it took is in the source's notice, untold;
// whether the source serves (the GNOME extension's list) goes to serving, from its opening on,
// or, without one, its line to say, or to standard error alone without that.
WindowSource openWindowSource(WindowSourceKind kind, SayLine say = {}, ServingHandler serving = {});

// The X11 mirror over XWayland, for a Wayland session whose own windows cannot be listed, with
// why in its notice; throws std::runtime_error when there is no X server either.
WindowSource openXWaylandFallback(const std::string& why);

// Before the QApplication exists: keeps Tamble's own windows on X11 (XWayland) in a Wayland
// session unless the user chose a Qt platform, and uses Qt's Wayland platform where there is no
// X server. Returns true when Qt will draw through X11.
bool chooseQtPlatform(int argc, char* argv[]);

} // namespace app
