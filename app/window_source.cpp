// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "app/window_source.h"

#include "platform/gnome/gnome_window_list.h"
#ifdef TAMBLE_HAVE_EXT_LIST
#include "platform/wayland/ext_window_list.h"
#endif
#include "platform/wayland/plasma_window_list.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wlr_window_list.h"
#include "platform/x11/x11_window_list.h"

#include <QDBusConnection>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace app {
namespace {

#ifdef TAMBLE_HAVE_EXT_LIST
constexpr bool kExtBuilt = true;
#else
constexpr bool kExtBuilt = false;
#endif

struct KindName {
    WindowSourceKind kind;
    const char* name;
    bool built = true; // false: named, so that asking for it says why it is missing, but not offered
};

constexpr KindName kKinds[] = {
    {WindowSourceKind::Auto, "auto"},
    {WindowSourceKind::X11, "x11"},
    {WindowSourceKind::Wlroots, "wlroots"},
    {WindowSourceKind::Ext, "ext", kExtBuilt},
    {WindowSourceKind::Plasma, "plasma"},
    {WindowSourceKind::Gnome, "gnome"},
};

const char* nameOf(WindowSourceKind kind)
{
    for (const KindName& k : kKinds) {
        if (k.kind == kind)
            return k.name;
    }
    return "auto";
}

std::string envText(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// How the desktop calls itself, for the lines that tell the user what cannot be seen.
std::string desktopName(const platform::WaylandConnection& connection)
{
    const std::string desktop = envText("XDG_CURRENT_DESKTOP");
    return desktop.empty() ? "\"" + connection.socketName() + "\"" : desktop + " (\"" + connection.socketName() + "\")";
}

WindowSource x11Source(std::string notice = {}, std::optional<DesktopNotice> desktopNotice = {})
{
    return {std::make_unique<platform::X11WindowList>(), nameOf(WindowSourceKind::X11), std::move(notice),
            std::move(desktopNotice)};
}

// The X11 mirror over XWayland, for a Wayland session whose own windows cannot be listed.
WindowSource fallbackToXWayland(const std::string& why, DesktopNotice desktopNotice = xwaylandOnlyNotice())
{
    try {
        return x11Source(why + " Only windows under XWayland can be seen; native Wayland windows cannot.",
                         std::move(desktopNotice));
    } catch (const platform::X11WindowList::DisplayError& error) {
        throw std::runtime_error(why + " Nor can XWayland windows be watched instead: " + error.what() + ".");
    }
}

// A foreign-toplevel list of this kind where the compositor offers it; the connection is taken
// only then.
template <typename List>
WindowSource foreignToplevelSource(std::unique_ptr<platform::WaylandConnection>& connection, WindowSourceKind kind)
{
    if (!connection->find(List::kInterface))
        return {};
    return {List::open(std::move(connection)), nameOf(kind), {}};
}

// KWin's list where it shows it to us; the connection is taken only then.
WindowSource plasmaSource(std::unique_ptr<platform::WaylandConnection>& connection)
{
    auto list = platform::PlasmaWindowList::open(connection);
    if (!list)
        return {};
    return {std::move(list), nameOf(WindowSourceKind::Plasma), {}};
}

// GNOME lists its windows only through Tamble's shell extension; the list says each time that the
// extension goes away or refuses us, and comes back, for its owner to walk XWayland's meanwhile.
WindowSource gnomeSource(const SayLine& say, const ServingHandler& serving)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    using Cause = platform::GnomeWindowList::NoticeCause;
    auto list = std::make_unique<platform::GnomeWindowList>(
        bus, [say, serving](const std::string& line, Cause cause) {
            std::optional<DesktopNotice> notice;
            if (cause != Cause::EnabledAgain)
                notice = gnomeExtensionNotice(cause == Cause::Refused        ? GnomeExtensionTrouble::Refused
                                              : cause == Cause::ForeignOwner ? GnomeExtensionTrouble::ForeignOwner
                                                                             : GnomeExtensionTrouble::NotEnabled);
            if (serving) {
                serving(ServingNews{cause == Cause::EnabledAgain, line, notice});
                return;
            }
            if (say) {
                say(line, notice);
                return;
            }
            std::fprintf(stderr, "tamble95: %s\n", line.c_str());
            std::fflush(stderr);
        });
    return {std::move(list), nameOf(WindowSourceKind::Gnome), {}};
}

std::unique_ptr<platform::WaylandConnection> connectWayland()
{
    return std::make_unique<platform::WaylandConnection>();
}

// A compositor that lacks the list a forced source reads.
std::runtime_error lacksInterface(const std::string& socket, const char* interface)
{
    return std::runtime_error("The Wayland compositor \"" + socket + "\" does not list its windows through " +
                              interface + ".");
}

// The foreign-toplevel list of this kind, which the user asked for by name.
template <typename List>
WindowSource forcedForeignToplevelSource(WindowSourceKind kind)
{
    auto connection = connectWayland();
    if (WindowSource source = foreignToplevelSource<List>(connection, kind); source.list)
        return source;
    throw lacksInterface(connection->socketName(), List::kInterface);
}

} // namespace

std::optional<WindowSourceKind> parseWindowSourceKind(std::string_view name)
{
    for (const KindName& k : kKinds) {
        if (name == k.name)
            return k.kind;
    }
    return std::nullopt;
}

const char* windowSourceNames()
{
    static const std::string names = [] {
        std::string all;
        for (const KindName& k : kKinds) {
            if (k.built)
                all += (all.empty() ? "" : ", ") + std::string(k.name);
        }
        return all;
    }();
    return names.c_str();
}

namespace {

WindowSource openSource(WindowSourceKind kind, const SayLine& say, const ServingHandler& serving)
{
    switch (kind) {
    case WindowSourceKind::X11:
        return x11Source();
    case WindowSourceKind::Wlroots:
        return forcedForeignToplevelSource<platform::WlrWindowList>(kind);
    case WindowSourceKind::Ext:
#ifdef TAMBLE_HAVE_EXT_LIST
        return forcedForeignToplevelSource<platform::ExtWindowList>(kind);
#else
        throw std::runtime_error("This Tamble was built without the ext window source: the wayland-protocols it "
                                 "was built with predate ext-foreign-toplevel-list (version 1.32).");
#endif
    case WindowSourceKind::Plasma: {
        auto connection = connectWayland();
        if (WindowSource source = plasmaSource(connection); source.list)
            return source;
        if (platform::isPlasmaSession(*connection))
            throw std::runtime_error(platform::plasmaUntrustedNotice());
        throw lacksInterface(connection->socketName(), platform::PlasmaWindowList::kInterface);
    }
    case WindowSourceKind::Gnome: {
        WindowSource source = gnomeSource(say, serving);
        if (!source.list)
            throw std::runtime_error("There is no session bus to read the GNOME Shell extension's window list from.");
        return source;
    }
    case WindowSourceKind::Auto:
        break;
    }

    if (envText("WAYLAND_DISPLAY").empty())
        return x11Source();
    std::unique_ptr<platform::WaylandConnection> connection;
    try {
        connection = connectWayland();
    } catch (const platform::WaylandConnection::ConnectError& error) {
        return fallbackToXWayland(std::string(error.what()) + ".");
    }
    const std::string desktop = desktopName(*connection);
    if (WindowSource source = plasmaSource(connection); source.list)
        return source;
    // KWin hides its list from a program that no launcher names: say what to do about it.
    const bool plasma = platform::isPlasmaSession(*connection);
    if (WindowSource source = foreignToplevelSource<platform::WlrWindowList>(connection, WindowSourceKind::Wlroots);
        source.list)
        return source;
#ifdef TAMBLE_HAVE_EXT_LIST
    if (WindowSource source = foreignToplevelSource<platform::ExtWindowList>(connection, WindowSourceKind::Ext);
        source.list)
        return source;
#endif
    if (platform::GnomeWindowList::isGnomeWaylandSession(QDBusConnection::sessionBus())) {
        if (WindowSource source = gnomeSource(say, serving); source.list)
            return source;
        return fallbackToXWayland("This GNOME session has no session bus to read Tamble's GNOME Shell extension from.");
    }
    if (plasma)
        return fallbackToXWayland(platform::plasmaUntrustedNotice(), plasmaUntrustedDesktopNotice());
    return fallbackToXWayland("This Wayland desktop, " + desktop +
                              ", offers no window list that Tamble can read (" + platform::WlrWindowList::kInterface +
#ifdef TAMBLE_HAVE_EXT_LIST
                              std::string(", ") + platform::ExtWindowList::kInterface +
#endif
                              ").");
}

} // namespace

WindowSource openWindowSource(WindowSourceKind kind, SayLine say, ServingHandler serving)
{
    return openSource(kind, say, serving);
}

WindowSource openXWaylandFallback(const std::string& why)
{
    return fallbackToXWayland(why);
}

bool chooseQtPlatform(int argc, char* argv[])
{
    // The user's own choice stands: Qt's -platform option, or QT_QPA_PLATFORM.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "-platform" || arg == "--platform") && i + 1 < argc)
            return std::string_view(argv[i + 1]).rfind("xcb", 0) == 0;
        if (arg.rfind("-platform=", 0) == 0 || arg.rfind("--platform=", 0) == 0)
            return arg.substr(arg.find('=') + 1).rfind("xcb", 0) == 0;
    }
    const std::string chosen = envText("QT_QPA_PLATFORM");
    if (!chosen.empty())
        return chosen.rfind("xcb", 0) == 0;
    // In a Wayland session our windows stay on XWayland, where a window can start minimized
    // without taking the focus; only without an X server do they become Wayland windows.
    const bool xcb = !(!envText("WAYLAND_DISPLAY").empty() && envText("DISPLAY").empty());
    ::setenv("QT_QPA_PLATFORM", xcb ? "xcb" : "wayland", 1);
    return xcb;
}

} // namespace app
