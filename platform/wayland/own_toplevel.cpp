// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/wayland/own_toplevel.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// The version whose events are handled here; parent (3) is read and ignored.
constexpr std::uint32_t kManagerVersion = 3;

} // namespace

struct OwnToplevel::Impl {
    struct Handle {
        Impl* owner = nullptr;
        zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
        std::string title;
        std::string appId;
        bool minimized = false;
    };

    std::string title;
    std::unique_ptr<WaylandConnection> connection;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    // Toplevels that have not yet shown whether they are ours; each is dropped at its first done.
    std::vector<std::unique_ptr<Handle>> unknown;
    std::unique_ptr<Handle> own;
    bool ownListed = false;
    bool started = false; // false while the compositor lists what was there before
    bool askedToMinimize = false;
    bool minimizeAnswered = false;

    // Destroying the proxy first ends its events, so that none reaches the Handle freed on the
    // next line.
    void drop(Handle* handle)
    {
        zwlr_foreign_toplevel_handle_v1_destroy(handle->proxy);
        std::erase_if(unknown, [handle](const std::unique_ptr<Handle>& h) { return h.get() == handle; });
    }

    // A toplevel has been told in full: ours, or someone else's and of no more interest.
    void done(Handle* handle)
    {
        if (handle == own.get()) {
            ownListed = true;
            return;
        }
        if (started && !own && handle->title == title) {
            // Always found: a handle that is not the own one stays in unknown until its first done
            // or its closing. The move leaves the Handle at its address, which the proxy's
            // listener data still points to.
            auto it = std::find_if(unknown.begin(), unknown.end(),
                                   [handle](const std::unique_ptr<Handle>& h) { return h.get() == handle; });
            own = std::move(*it);
            unknown.erase(it);
            ownListed = true;
            return;
        }
        drop(handle);
    }

    void closed(Handle* handle)
    {
        if (handle == own.get()) {
            // Hidden again: a later showing is a new toplevel, and no longer ours to watch.
            zwlr_foreign_toplevel_handle_v1_destroy(own->proxy);
            own.reset();
            ownListed = false;
            return;
        }
        // A toplevel may close before its first done, and is then still among the unknown ones.
        drop(handle);
    }

    static Handle& handleOf(void* data) { return *static_cast<Handle*>(data); }

    static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandleListener{
        // title
        [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* text) { handleOf(data).title = text ? text : ""; },
        // app_id
        [](void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) { handleOf(data).appId = id ? id : ""; },
        // output_enter
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        // output_leave
        [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
        // state
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            // The array's size is in bytes: 8 bytes hold two states. The event carries the full
            // set, so a set without the minimized state clears the flag.
            const auto* begin = static_cast<const std::uint32_t*>(states->data);
            const auto* end = begin + states->size / sizeof(std::uint32_t);
            handleOf(data).minimized = std::find(begin, end, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) != end;
        },
        // done
        [](void* data, zwlr_foreign_toplevel_handle_v1*) { handleOf(data).owner->done(&handleOf(data)); },
        // closed
        [](void* data, zwlr_foreign_toplevel_handle_v1*) { handleOf(data).owner->closed(&handleOf(data)); },
        // parent
        [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };

    static constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener{
        // toplevel
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* proxy) {
            auto* impl = static_cast<Impl*>(data);
            auto handle = std::make_unique<Handle>();
            handle->owner = impl;
            handle->proxy = proxy;
            zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &kHandleListener, handle.get());
            impl->unknown.push_back(std::move(handle));
        },
        // finished: the compositor lists nothing more, so the window will never be seen
        [](void*, zwlr_foreign_toplevel_manager_v1*) {},
    };
};

// Returns nullptr when the compositor does not offer the manager.
std::unique_ptr<OwnToplevel> OwnToplevel::open(std::string title, const std::string& socket)
{
    auto impl = std::make_unique<Impl>();
    impl->title = std::move(title);
    impl->connection = std::make_unique<WaylandConnection>(socket);
    const WaylandConnection::Global* manager = impl->connection->find(zwlr_foreign_toplevel_manager_v1_interface.name);
    if (!manager)
        return nullptr;
    // The smaller version wins: an offer of 2 is bound at 2, an offer of 4 at 3, so no event comes
    // that the listeners have no entry for.
    impl->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(impl->connection->registry(), manager->name, &zwlr_foreign_toplevel_manager_v1_interface,
                         std::min(manager->version, kManagerVersion)));
    // The listener data is the Impl on the heap, whose address stays the same when the unique_ptr
    // moves into the OwnToplevel.
    zwlr_foreign_toplevel_manager_v1_add_listener(impl->manager, &Impl::kManagerListener, impl.get());
    // The first round trip brings the toplevels there are, the second all they carry.
    impl->connection->roundTrip();
    impl->connection->roundTrip();
    // Up to here done() drops every toplevel, even one with the same title, such as that of a
    // second running copy of the program.
    impl->started = true;
    return std::unique_ptr<OwnToplevel>(new OwnToplevel(std::move(impl)));
}

OwnToplevel::OwnToplevel(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

OwnToplevel::~OwnToplevel()
{
    // These were announced but had no done yet. All proxies go before m_impl, and with it the
    // connection, is freed.
    for (const auto& handle : m_impl->unknown)
        zwlr_foreign_toplevel_handle_v1_destroy(handle->proxy);
    if (m_impl->own)
        zwlr_foreign_toplevel_handle_v1_destroy(m_impl->own->proxy);
    zwlr_foreign_toplevel_manager_v1_destroy(m_impl->manager);
}

int OwnToplevel::descriptor() const
{
    return m_impl->connection->descriptor();
}

bool OwnToplevel::readEvents()
{
    return m_impl->connection->readPending();
}

bool OwnToplevel::listed() const
{
    return m_impl->ownListed;
}

// Also false while there is no own toplevel, so listed() is needed to tell a hidden window from an
// open one.
bool OwnToplevel::minimized() const
{
    return m_impl->own && m_impl->own->minimized;
}

std::string OwnToplevel::appId() const
{
    return m_impl->own ? m_impl->own->appId : std::string();
}

bool OwnToplevel::askToMinimize()
{
    if (!m_impl->own || m_impl->askedToMinimize)
        return false;
    m_impl->askedToMinimize = true;
    zwlr_foreign_toplevel_handle_v1_set_minimized(m_impl->own->proxy);
    // wlroots tells a changed state at once and its done when it is idle: the first answer comes
    // after the state, the second after the done.
    Impl* impl = m_impl.get();
    impl->connection->whenAnswered([impl] {
        impl->connection->whenAnswered([impl] { impl->minimizeAnswered = true; });
    });
    impl->connection->send();
    return true;
}

bool OwnToplevel::minimizeAnswered() const
{
    return m_impl->minimizeAnswered;
}

} // namespace platform
