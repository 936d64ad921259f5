// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/wayland/plasma_window_list.h"

#include "plasma-window-management-client-protocol.h"
#include "platform/wayland/announced_windows.h"
#include "platform/current_desktop.h"
#include "platform/own_executable.h"
#include "platform/title_text.h"

#include <wayland-client.h>

// Declared by the protocol's header from version 17 on only.
struct org_kde_plasma_stacking_order;

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Why KWin 5.27 (which offers at most version 16) is bound at version 10: from 11 on, KWin 5.27
// sends the whole stacking order in one message at every change (by number from 11, by uuid
// from 12), and over libwayland 1.21 it drops a client whose message outgrows its 4 KiB buffer
// (about 100 windows by uuid, 1,000 by number), or whose socket such messages fill between two
// ticks. Version 10 costs no message that grows with the desktop, and tells all that the watch
// needs. From 17 on (KWin 6) the order is only announced, and asked for in a tick after a change;
// KWin 6 also answers a request by number with a stand-in that it unmaps at once, so there the
// list must ask for each window by its uuid.

// The protocol's XML of older releases (Debian 12's) has no version 17: the build speaks 16 then.
#ifdef ORG_KDE_PLASMA_WINDOW_MANAGEMENT_GET_STACKING_ORDER_SINCE_VERSION
#define TAMBLE_PLASMA_STACKING_ORDER 1
#endif

// How long a tick of a list that no loop reads waits, per round, for what it asked KWin.
constexpr std::chrono::milliseconds kUnwatchedTickBound{1000};

// Listed from its initial state until it is unmapped.
struct Window : AnnouncedWindow {
    void* owner = nullptr; // the list's Impl
    org_kde_plasma_window* handle = nullptr;
    std::string uuid; // empty where the window was asked for by number
    std::string appId;
};

// The level of a window that KWin has not yet placed in a stacking order we have read: it has
// just come, so it is most likely on top.
constexpr std::uint32_t kNotYetStacked = UINT32_MAX;

} // namespace

#ifdef TAMBLE_PLASMA_STACKING_ORDER
#ifdef ORG_KDE_PLASMA_WINDOW_CLIENT_GEOMETRY_SINCE_VERSION
const std::uint32_t PlasmaWindowList::kNewestVersion = 18;
#else
const std::uint32_t PlasmaWindowList::kNewestVersion = 17;
#endif
#else
const std::uint32_t PlasmaWindowList::kNewestVersion = 16;
#endif

struct PlasmaWindowList::Impl {
    std::unique_ptr<WaylandConnection> connection;
    org_kde_plasma_window_management* manager = nullptr;
    std::uint32_t version = 0;
    AnnouncedWindows<Window> windows;
    bool asked = false; // a window or the stacking order was asked for since the last walk
    bool news = false;  // a window was listed or retitled since readEvents() began
    // The uuid path (kStackingOrderVersion and later): windows by uuid, and the stacking order.
    std::unordered_map<std::string, Window*> byUuid;
    bool stackingStale = false;  // KWin said the order changed, and nobody has asked since
    org_kde_plasma_stacking_order* stackingRequest = nullptr; // asked for, until done
    std::vector<std::string> stacking; // its uuids so far, bottom first

    static Impl* of(void* data) { return static_cast<Impl*>(data); }
    static const org_kde_plasma_window_management_listener kManagerListener;
    static const org_kde_plasma_window_listener kWindowListener;
#ifdef TAMBLE_PLASMA_STACKING_ORDER
    static const org_kde_plasma_stacking_order_listener kStackingOrderListener;
#endif

    Window& add(org_kde_plasma_window* handle)
    {
        auto w = std::make_unique<Window>();
        w->owner = this;
        w->handle = handle;
        w->stackLevel = followsStacking() ? kNotYetStacked : 0;
        // The listener's data is the proxy's user data: the window, which knows its list.
        org_kde_plasma_window_add_listener(handle, &kWindowListener, w.get());
        asked = true;
        return windows.add(std::move(w));
    }
    void addByUuid(const char* uuid)
    {
        Window& w = add(org_kde_plasma_window_management_get_window_by_uuid(manager, uuid));
        w.uuid = uuid;
        byUuid[w.uuid] = &w;
    }
    void remove(Window* w)
    {
        org_kde_plasma_window_destroy(w->handle);
        if (!w->uuid.empty()) {
            auto it = byUuid.find(w->uuid);
            if (it != byUuid.end() && it->second == w)
                byUuid.erase(it);
        }
        windows.remove(w);
    }

    bool followsStacking() const { return version >= kStackingOrderVersion; }
    // Asks for the stacking order when KWin said it changed and no answer is on its way.
    void askStackingOrder();
    void applyStackingOrder()
    {
        std::uint32_t level = 1;
        for (const std::string& uuid : stacking) {
            if (auto it = byUuid.find(uuid); it != byUuid.end())
                it->second->stackLevel = level;
            ++level;
        }
        windows.changed();
    }
};

#ifdef TAMBLE_PLASMA_STACKING_ORDER
const org_kde_plasma_stacking_order_listener PlasmaWindowList::Impl::kStackingOrderListener{
    .window = [](void* data, org_kde_plasma_stacking_order*,
                 const char* uuid) { of(data)->stacking.emplace_back(uuid ? uuid : ""); },
    .done =
        [](void* data, org_kde_plasma_stacking_order* request) {
            Impl* d = of(data);
            // KWin lets go of its side of the object once it is done.
            org_kde_plasma_stacking_order_destroy(request);
            d->stackingRequest = nullptr;
            d->applyStackingOrder();
        },
};

void PlasmaWindowList::Impl::askStackingOrder()
{
    if (!stackingStale || stackingRequest)
        return;
    stackingStale = false;
    stacking.clear();
    stackingRequest = org_kde_plasma_window_management_get_stacking_order(manager);
    org_kde_plasma_stacking_order_add_listener(stackingRequest, &kStackingOrderListener, this);
    asked = true;
}
#else
void PlasmaWindowList::Impl::askStackingOrder() {}
#endif

const org_kde_plasma_window_management_listener PlasmaWindowList::Impl::kManagerListener{
    .show_desktop_changed = [](void*, org_kde_plasma_window_management*, std::uint32_t) {},
    // Sent below version 13 only; KWin 5.27 answers a request by number with the window.
    .window =
        [](void* data, org_kde_plasma_window_management* manager, std::uint32_t id) {
            of(data)->add(org_kde_plasma_window_management_get_window(manager, id));
        },
    // The whole order in one message, which the list does without (see above).
    .stacking_order_changed = [](void*, org_kde_plasma_window_management*, wl_array*) {},
    .stacking_order_uuid_changed = [](void*, org_kde_plasma_window_management*, const char*) {},
    // Sent instead of window from version 13 on.
    .window_with_uuid = [](void* data, org_kde_plasma_window_management*, std::uint32_t,
                           const char* uuid) { of(data)->addByUuid(uuid ? uuid : ""); },
#ifdef TAMBLE_PLASMA_STACKING_ORDER
    // Asked for in the next tick, so that a burst of changes costs one answer.
    .stacking_order_changed_2 = [](void* data, org_kde_plasma_window_management*) { of(data)->stackingStale = true; },
#endif
};
const org_kde_plasma_window_listener PlasmaWindowList::Impl::kWindowListener{
    .title_changed =
        [](void* data, org_kde_plasma_window*, const char* title) {
            auto* w = static_cast<Window*>(data);
            w->title.assign(title ? title : "");
            cutTitle(w->title);
            if (w->listed) {
                of(w->owner)->windows.changed();
                of(w->owner)->news = true;
            }
        },
    // Not news: the watch goes by titles.
    .app_id_changed = [](void* data, org_kde_plasma_window*,
                         const char* id) { static_cast<Window*>(data)->appId.assign(id ? id : ""); },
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
            of(w->owner)->news = true;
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
                                   const WaylandConnection::Global& manager, std::uint32_t forcedNewest)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.connection = std::move(connection);
    if (forcedNewest != 0)
        d.version = std::min({manager.version, forcedNewest, kNewestVersion});
    else if (manager.version >= kStackingOrderVersion && kNewestVersion >= kStackingOrderVersion)
        d.version = std::min(manager.version, kNewestVersion);
    else
        d.version = std::min(manager.version, kOlderKWinVersion);
    d.manager = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
        d.connection->registry(), manager.name, &org_kde_plasma_window_management_interface, d.version));
    org_kde_plasma_window_management_add_listener(d.manager, &Impl::kManagerListener, &d);
    // KWin announces no stacking order on binding: ask for the one there is.
    d.stackingStale = d.followsStacking();
    d.askStackingOrder();
    // The first round trip brings the windows and the order, the second each window's state
    // that we asked for.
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
#ifdef TAMBLE_PLASMA_STACKING_ORDER
    if (d.stackingRequest)
        org_kde_plasma_stacking_order_destroy(d.stackingRequest);
#endif
    if (d.manager)
        org_kde_plasma_window_management_destroy(d.manager);
}

void PlasmaWindowList::enumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    Impl& d = *m_impl;
    // A walk from inside a walk must not change the list that the outer one is going through.
    if (!d.windows.walking()) {
        // Where the loop reads the socket as news comes, a walk has nothing left to read.
        if (newsWatched() ? d.connection->lost() : !d.connection->readPending())
            return;
        d.askStackingOrder();
        if (newsWatched()) {
            // KWin tells a new window's title only once asked. Its answer comes to the loop as
            // news, which walks again at once: the tick sends what it asked for and waits for
            // nothing.
            if (d.asked) {
                d.asked = false;
                d.connection->send();
            }
        } else {
            // Read by its walks alone, the list waits for the answer in this tick, each round
            // bounded. A window announced meanwhile is asked for in the second round; a quiet
            // tick waits for nothing.
            for (int round = 0; round < 2 && d.asked; ++round) {
                d.asked = false;
                if (!d.connection->roundTrip(kUnwatchedTickBound))
                    return;
            }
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
    // walk, which then only confirms it.
    Impl& d = *m_impl;
    if (d.windows.walking())
        return;
    d.news = false;
    d.connection->readPending();
    if (d.news)
        tellNews();
}

std::string PlasmaWindowList::appId(HWND window) const
{
    const Window* w = m_impl->windows.find(window);
    return w ? w->appId : std::string();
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
    return "KDE Plasma lists its windows only to a program that a launcher names: put a launcher with Exec=" +
           ownExecutable() +
           " and X-KDE-Wayland-Interfaces=org_kde_plasma_window_management (the org.tamble.Tamble.desktop that cmake --install "
           "writes) into ~/.local/share/applications and start Tamble again.";
}

} // namespace platform
