#include "platform/wayland/plasma_window_list.h"

#include "plasma-window-management-client-protocol.h"
#include "platform/wayland/announced_windows.h"
#include "platform/current_desktop.h"
#include "platform/title_text.h"

#include <wayland-client.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Why the newest version bound is 10 (kNewestVersion): from 11 on, KWin sends the whole
// stacking order in one message at every change (by number from 11, by uuid from 12). KWin 5.27
// over libwayland 1.21 drops a client whose message outgrows its 4 KiB buffer (about 100
// windows by uuid, 1,000 by number), or whose socket such messages fill between two ticks.
// Version 10 costs no message that grows with the desktop, and tells all that the watch needs.

// Listed from its initial state until it is unmapped.
struct Window : AnnouncedWindow {
    void* owner = nullptr; // the list's Impl
    org_kde_plasma_window* handle = nullptr;
};

} // namespace

struct PlasmaWindowList::Impl {
    std::unique_ptr<WaylandConnection> connection;
    org_kde_plasma_window_management* manager = nullptr;
    std::uint32_t version = 0;
    AnnouncedWindows<Window> windows;
    bool asked = false; // a window was asked for since the last tick

    static Impl* of(void* data) { return static_cast<Impl*>(data); }
    static const org_kde_plasma_window_management_listener kManagerListener;
    static const org_kde_plasma_window_listener kWindowListener;

    void add(org_kde_plasma_window* handle)
    {
        auto w = std::make_unique<Window>();
        w->owner = this;
        w->handle = handle;
        // The listener's data is the proxy's user data: the window, which knows its list.
        org_kde_plasma_window_add_listener(handle, &kWindowListener, w.get());
        windows.add(std::move(w));
        asked = true;
    }
    void remove(Window* w)
    {
        org_kde_plasma_window_destroy(w->handle);
        windows.remove(w);
    }
};

const org_kde_plasma_window_management_listener PlasmaWindowList::Impl::kManagerListener{
    .show_desktop_changed = [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
    .window =
        [](void* data, org_kde_plasma_window_management* manager, std::uint32_t id) {
            of(data)->add(org_kde_plasma_window_management_get_window(manager, id));
        },
    // Not sent at the version we bind (see kNewestVersion).
    .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
    .stacking_order_uuid_changed = [](void*, org_kde_plasma_window_management*, const char*) {},
    .window_with_uuid = [](void*, org_kde_plasma_window_management*, std::uint32_t, const char*) {},
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STACKING_ORDER_CHANGED_2_SINCE_VERSION
    // In the listener of newer protocol headers only (plasma-wayland-protocols 1.17, Debian 13).
    .stacking_order_changed_2 = [](void*, org_kde_plasma_window_management*) {},
#endif
};

const org_kde_plasma_window_listener PlasmaWindowList::Impl::kWindowListener{
    .title_changed =
        [](void* data, org_kde_plasma_window*, const char* title) {
            auto* w = static_cast<Window*>(data);
            w->title.assign(title ? title : "");
            cutTitle(w->title);
            if (w->listed)
                of(w->owner)->windows.changed();
        },
    .app_id_changed = [](void*, org_kde_plasma_window*, const char*) {},
    // Every state counts, minimized included, as an iconic window does on X11; the active
    // window goes first in the walk.
    .state_changed =
        [](void* data, org_kde_plasma_window*, std::uint32_t flags) {
            auto* w = static_cast<Window*>(data);
            const bool active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
            if (w->active != active && w->listed)
                of(w->owner)->windows.changed();
            w->active = active;
        },
    .virtual_desktop_changed = [](void*, org_kde_plasma_window*, std::int32_t) {},
    .themed_icon_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
    // Also sent, before the initial state, for a window that closed before we asked for it.
    .unmapped =
        [](void* data, org_kde_plasma_window*) {
            auto* w = static_cast<Window*>(data);
            of(w->owner)->remove(w);
        },
    .initial_state =
        [](void* data, org_kde_plasma_window*) {
            auto* w = static_cast<Window*>(data);
            w->listed = true;
            of(w->owner)->windows.changed();
        },
    .parent_window = [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
    .geometry = [](void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {},
    .icon_changed = [](void*, org_kde_plasma_window*) {},
    .pid_changed = [](void*, org_kde_plasma_window*, std::uint32_t) {},
    .virtual_desktop_entered = [](void*, org_kde_plasma_window*, const char*) {},
    .virtual_desktop_left = [](void*, org_kde_plasma_window*, const char*) {},
    .application_menu = [](void*, org_kde_plasma_window*, const char*, const char*) {},
    .activity_entered = [](void*, org_kde_plasma_window*, const char*) {},
    .activity_left = [](void*, org_kde_plasma_window*, const char*) {},
    .resource_name_changed = [](void*, org_kde_plasma_window*, const char*) {},
#ifdef ORG_KDE_PLASMA_WINDOW_CLIENT_GEOMETRY_SINCE_VERSION
    .client_geometry = [](void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {},
#endif
};

PlasmaWindowList::PlasmaWindowList(std::unique_ptr<WaylandConnection> connection,
                                   const WaylandConnection::Global& manager, std::uint32_t newestVersion)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.connection = std::move(connection);
    d.version = std::min(manager.version, newestVersion);
    d.manager = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
        d.connection->registry(), manager.name, &org_kde_plasma_window_management_interface, d.version));
    org_kde_plasma_window_management_add_listener(d.manager, &Impl::kManagerListener, &d);
    // The first round trip brings the windows, the second each one's state that we asked for.
    d.connection->roundTrip();
    d.connection->roundTrip();
}

std::unique_ptr<PlasmaWindowList> PlasmaWindowList::open(std::unique_ptr<WaylandConnection>& connection)
{
    const WaylandConnection::Global* manager = connection->find(kInterface);
    if (!manager || manager->version < kMinimumVersion)
        return nullptr;
    const WaylandConnection::Global global = *manager;
    return std::make_unique<PlasmaWindowList>(std::move(connection), global);
}

PlasmaWindowList::~PlasmaWindowList()
{
    Impl& d = *m_impl;
    for (const auto& w : d.windows.all())
        org_kde_plasma_window_destroy(w->handle);
    d.windows.clear();
    if (d.manager)
        org_kde_plasma_window_management_destroy(d.manager);
}

void PlasmaWindowList::enumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    Impl& d = *m_impl;
    // A walk from inside a walk must not change the list that the outer one is going through.
    if (!d.windows.walking()) {
        if (!d.connection->readPending())
            return;
        // KWin tells a new window's title only once asked: wait for the answer in this tick, as
        // the X11 list waits for a new window's properties, rather than a tick later. A window
        // announced meanwhile is asked for in the second round; a quiet tick waits for nothing.
        for (int round = 0; round < 2 && d.asked; ++round) {
            d.asked = false;
            if (!d.connection->roundTrip())
                return;
        }
    }
    d.windows.walk(proc, lParam);
}

int PlasmaWindowList::windowText(HWND window, char* buffer, int count)
{
    return m_impl->windows.windowText(window, buffer, count);
}

bool PlasmaWindowList::isWindowVisible(HWND window)
{
    return m_impl->windows.isWindowVisible(window);
}

bool PlasmaWindowList::connectionLost() const
{
    return m_impl->connection->lost();
}

std::string PlasmaWindowList::lostMessage() const
{
    return m_impl->connection->lostMessage();
}

int PlasmaWindowList::eventDescriptor() const
{
    return m_impl->connection->descriptor();
}

void PlasmaWindowList::readEvents()
{
    // What a window that came is asked for goes out here, so its answer is often in before the
    // tick, which then only confirms it.
    if (!m_impl->windows.walking())
        m_impl->connection->readPending();
}

const WaylandConnection& PlasmaWindowList::connection() const
{
    return *m_impl->connection;
}

std::uint32_t PlasmaWindowList::version() const
{
    return m_impl->version;
}

bool isPlasmaSession(const WaylandConnection& connection)
{
    if (currentDesktopIs("KDE"))
        return true;
    // Globals that KWin offers every client, trusted or not, and other compositors do not.
    return connection.find("org_kde_plasma_shell") || connection.find("kde_output_device_v2") ||
           connection.find(PlasmaWindowList::kInterface);
}

std::string plasmaUntrustedNotice()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string exe = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("tamble95");
    return "KDE Plasma lists its windows only to a program that a launcher names: put a launcher with Exec=" + exe +
           " and X-KDE-Wayland-Interfaces=org_kde_plasma_window_management (the tamble.desktop that cmake --install "
           "writes) into ~/.local/share/applications and start Tamble again.";
}

} // namespace platform
