#include "platform/wayland/wlr_window_list.h"

#include "platform/wayland/announced_windows.h"
#include "platform/title_text.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

// The newest version whose events we handle; parent (3) is read and ignored.
constexpr std::uint32_t kManagerVersion = 3;

// Listed from its first done until closed.
struct Toplevel : AnnouncedWindow {
    void* owner = nullptr; // the list's Impl
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::string pendingTitle;
    bool pendingActivated = false;
};

} // namespace

struct WlrWindowList::Impl {
    std::unique_ptr<WaylandConnection> connection;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    AnnouncedWindows<Toplevel> toplevels;
    bool finished = false;

    static Impl* of(void* data) { return static_cast<Impl*>(data); }
    static const zwlr_foreign_toplevel_manager_v1_listener kManagerListener;
    static const zwlr_foreign_toplevel_handle_v1_listener kHandleListener;

    void remove(Toplevel* t)
    {
        zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
        toplevels.remove(t);
    }
};

const zwlr_foreign_toplevel_manager_v1_listener WlrWindowList::Impl::kManagerListener{
    // toplevel
    [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
        Impl* d = of(data);
        auto t = std::make_unique<Toplevel>();
        t->owner = d;
        t->handle = handle;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kHandleListener, t.get());
        d->toplevels.add(std::move(t));
    },
    // finished: the compositor will list nothing more
    [](void* data, zwlr_foreign_toplevel_manager_v1*) { of(data)->finished = true; },
};

const zwlr_foreign_toplevel_handle_v1_listener WlrWindowList::Impl::kHandleListener{
    // title
    [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
        static_cast<Toplevel*>(data)->pendingTitle.assign(title ? title : "");
    },
    // app_id
    [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
    // output_enter
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    // output_leave
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    // state
    [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        bool activated = false;
        const auto* begin = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
            activated = activated || begin[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        static_cast<Toplevel*>(data)->pendingActivated = activated;
    },
    // done: what came since the last done now holds
    [](void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* t = static_cast<Toplevel*>(data);
        t->title = t->pendingTitle;
        cutTitle(t->title);
        t->active = t->pendingActivated;
        t->listed = true;
        of(t->owner)->toplevels.changed();
    },
    // closed
    [](void* data, zwlr_foreign_toplevel_handle_v1*) {
        auto* t = static_cast<Toplevel*>(data);
        of(t->owner)->remove(t);
    },
    // parent: the relation plays no part in the watch
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

WlrWindowList::WlrWindowList(std::unique_ptr<WaylandConnection> connection, const WaylandConnection::Global& manager)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.connection = std::move(connection);
    d.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(d.connection->registry(), manager.name, &zwlr_foreign_toplevel_manager_v1_interface,
                         std::min(manager.version, kManagerVersion)));
    zwlr_foreign_toplevel_manager_v1_add_listener(d.manager, &Impl::kManagerListener, &d);
    // The first round trip brings the toplevels, the second everything they carry.
    d.connection->roundTrip();
    d.connection->roundTrip();
}

std::unique_ptr<WlrWindowList> WlrWindowList::open(std::unique_ptr<WaylandConnection> connection)
{
    const WaylandConnection::Global* manager = connection->find(kInterface);
    if (!manager)
        return nullptr;
    const WaylandConnection::Global global = *manager;
    return std::make_unique<WlrWindowList>(std::move(connection), global);
}

WlrWindowList::~WlrWindowList()
{
    Impl& d = *m_impl;
    for (const auto& t : d.toplevels.all())
        zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
    d.toplevels.clear();
    if (d.manager)
        zwlr_foreign_toplevel_manager_v1_destroy(d.manager);
}

void WlrWindowList::enumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    Impl& d = *m_impl;
    // A walk from inside a walk must not change the list that the outer one is going through.
    if (!d.toplevels.walking() && (!d.connection->readPending() || d.finished))
        return;
    d.toplevels.walk(proc, lParam);
}

int WlrWindowList::windowText(HWND window, char* buffer, int count)
{
    return m_impl->toplevels.windowText(window, buffer, count);
}

bool WlrWindowList::isWindowVisible(HWND window)
{
    return m_impl->toplevels.isWindowVisible(window);
}

bool WlrWindowList::connectionLost() const
{
    return m_impl->connection->lost() || m_impl->finished;
}

std::string WlrWindowList::lostMessage() const
{
    if (m_impl->connection->lost())
        return m_impl->connection->lostMessage();
    if (m_impl->finished)
        return "The Wayland compositor \"" + m_impl->connection->socketName() +
               "\" stopped listing its windows; nothing can be watched any more.";
    return {};
}

int WlrWindowList::eventDescriptor() const
{
    return m_impl->connection->descriptor();
}

void WlrWindowList::readEvents()
{
    if (!m_impl->toplevels.walking())
        m_impl->connection->readPending();
}

const WaylandConnection& WlrWindowList::connection() const
{
    return *m_impl->connection;
}

} // namespace platform
