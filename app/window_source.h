#pragma once

#include "platform/window_list.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where the watched windows come from: decided once, at start, in this one place.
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
};

// Opens the window source: the forced kind, or, with Auto, the first window-list protocol that
// the Wayland session offers and Tamble speaks, else the X11 mirror (over XWayland in a Wayland
// session). Runs after the QApplication exists. Throws std::runtime_error with one line for the
// user when no source can be opened.
WindowSource openWindowSource(WindowSourceKind kind);

// Before the QApplication exists: keeps Tamble's own windows on X11 (XWayland) in a Wayland
// session unless the user chose a Qt platform, and uses Qt's Wayland platform where there is no
// X server. Returns true when Qt will draw through X11.
bool chooseQtPlatform(int argc, char* argv[]);

} // namespace app
