// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

// A wlroots-family compositor of the test's own: it offers the foreign-toplevel manager and does
// to each client that binds it what the test's script says, which may be to list nothing at all.
#include "tests/platform/wayland/fake_compositor.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

#include <cstdint>
#include <functional>

namespace testsupport {

class FakeWlrCompositor : public FakeCompositor {
public:
    // What the compositor does to a client that binds the manager.
    using Script = std::function<void(wl_resource* manager, wl_client* client)>;

    explicit FakeWlrCompositor(Script script)
        : FakeCompositor(&zwlr_foreign_toplevel_manager_v1_interface, 3,
                         [script](wl_client* client, std::uint32_t version, std::uint32_t id) {
                             wl_resource* manager = wl_resource_create(
                                 client, &zwlr_foreign_toplevel_manager_v1_interface, static_cast<int>(version), id);
                             wl_resource_set_implementation(manager, &kManagerImplementation, nullptr, nullptr);
                             script(manager, client);
                         })
    {
    }

    // A new toplevel for the client, with its events up to the first done.
    static wl_resource* announce(wl_resource* manager, const char* title)
    {
        wl_resource* handle = wl_resource_create(wl_resource_get_client(manager),
                                                 &zwlr_foreign_toplevel_handle_v1_interface,
                                                 wl_resource_get_version(manager), 0);
        wl_resource_set_implementation(handle, &kHandleImplementation, nullptr, nullptr);
        zwlr_foreign_toplevel_manager_v1_send_toplevel(manager, handle);
        if (title)
            zwlr_foreign_toplevel_handle_v1_send_title(handle, title);
        zwlr_foreign_toplevel_handle_v1_send_done(handle);
        return handle;
    }

private:
    static constexpr struct zwlr_foreign_toplevel_manager_v1_interface kManagerImplementation{
        [](wl_client*, wl_resource* resource) { zwlr_foreign_toplevel_manager_v1_send_finished(resource); },
    };
    static void destroyHandle(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
    static constexpr struct zwlr_foreign_toplevel_handle_v1_interface kHandleImplementation{
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &FakeWlrCompositor::destroyHandle, nullptr, nullptr,
    };
};

} // namespace testsupport
