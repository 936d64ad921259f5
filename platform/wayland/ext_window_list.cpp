// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/wayland/ext_window_list.h"

#include "ext-foreign-toplevel-list-v1-client-protocol.h"

#include <wayland-client.h>

namespace platform {
namespace {

// bindManager() takes the smaller version, so an offer of 2 is still bound at 1.
constexpr std::uint32_t kListVersion = 1;

ext_foreign_toplevel_handle_v1* handleOf(wl_proxy* handle)
{
    return reinterpret_cast<ext_foreign_toplevel_handle_v1*>(handle);
}

} // namespace

ExtWindowList::ExtWindowList(std::unique_ptr<WaylandConnection> connection, const WaylandConnection::Global& list)
    : ForeignToplevelList(std::move(connection),
                          [](wl_proxy* handle) { ext_foreign_toplevel_handle_v1_destroy(handleOf(handle)); })
{
    // Static, because libwayland keeps the pointer to a listener and copies nothing.
    static const ext_foreign_toplevel_handle_v1_listener handleListener{
        // closed
        [](void* data, ext_foreign_toplevel_handle_v1*) { static_cast<Toplevel*>(data)->closed(); },
        // done
        [](void* data, ext_foreign_toplevel_handle_v1*) { static_cast<Toplevel*>(data)->done(); },
        // title
        [](void* data, ext_foreign_toplevel_handle_v1*, const char* title) {
            static_cast<Toplevel*>(data)->pendingTitle.assign(title ? title : "");
        },
        // app_id
        [](void*, ext_foreign_toplevel_handle_v1*, const char*) {},
        // identifier: our own ids serve the walk
        [](void*, ext_foreign_toplevel_handle_v1*, const char*) {},
    };
    static const ext_foreign_toplevel_list_v1_listener listListener{
        // toplevel
        [](void* data, ext_foreign_toplevel_list_v1*, ext_foreign_toplevel_handle_v1* handle) {
            Toplevel& t = static_cast<ExtWindowList*>(data)->announce(reinterpret_cast<wl_proxy*>(handle));
            // The table holds each toplevel by unique_ptr, so this address stays good while the
            // table grows.
            ext_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, &t);
        },
        // finished
        [](void* data, ext_foreign_toplevel_list_v1*) { static_cast<ExtWindowList*>(data)->finish(); },
    };
    m_list = static_cast<ext_foreign_toplevel_list_v1*>(
        bindManager(list, &ext_foreign_toplevel_list_v1_interface, kListVersion));
    // Must come before the first read: libwayland drops events that are dispatched to a proxy
    // without a listener.
    ext_foreign_toplevel_list_v1_add_listener(m_list, &listListener, this);
    readInitialList();
}

std::unique_ptr<ExtWindowList> ExtWindowList::open(std::unique_ptr<WaylandConnection> connection)
{
    return openOffered<ExtWindowList>(std::move(connection));
}

ExtWindowList::~ExtWindowList()
{
    // The base class, destroyed after this body, still holds the connection that this request
    // needs.
    ext_foreign_toplevel_list_v1_destroy(m_list);
}

} // namespace platform
