// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/wayland/wlr_window_list.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

namespace platform {
namespace {

// The newest version whose events we handle; parent (3) is read and ignored.
constexpr std::uint32_t kManagerVersion = 3;

zwlr_foreign_toplevel_handle_v1* handleOf(wl_proxy* handle)
{
    return reinterpret_cast<zwlr_foreign_toplevel_handle_v1*>(handle);
}

} // namespace

WlrWindowList::WlrWindowList(std::unique_ptr<WaylandConnection> connection, const WaylandConnection::Global& manager)
    : ForeignToplevelList(std::move(connection),
                          [](wl_proxy* handle) { zwlr_foreign_toplevel_handle_v1_destroy(handleOf(handle)); })
{
    static const zwlr_foreign_toplevel_handle_v1_listener handleListener{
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
            static_cast<Toplevel*>(data)->pendingActive = activated;
        },
        // done
        [](void* data, zwlr_foreign_toplevel_handle_v1*) { static_cast<Toplevel*>(data)->done(); },
        // closed
        [](void* data, zwlr_foreign_toplevel_handle_v1*) { static_cast<Toplevel*>(data)->closed(); },
        // parent: the relation plays no part in the watch
        [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };
    static const zwlr_foreign_toplevel_manager_v1_listener managerListener{
        // toplevel
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
            Toplevel& t = static_cast<WlrWindowList*>(data)->announce(reinterpret_cast<wl_proxy*>(handle));
            zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, &t);
        },
        // finished
        [](void* data, zwlr_foreign_toplevel_manager_v1*) { static_cast<WlrWindowList*>(data)->finish(); },
    };
    m_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        bindManager(manager, &zwlr_foreign_toplevel_manager_v1_interface, kManagerVersion));
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &managerListener, this);
    readInitialList();
}

std::unique_ptr<WlrWindowList> WlrWindowList::open(std::unique_ptr<WaylandConnection> connection)
{
    return openOffered<WlrWindowList>(std::move(connection));
}

WlrWindowList::~WlrWindowList()
{
    zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
}

} // namespace platform
