#pragma once

// A wlroots-family compositor of the test's own (libwayland-server on a thread): it offers the
// foreign-toplevel manager and does to each client that binds it what the test's script says,
// which may be to list nothing at all.
#include "tests/support/process.h"
#include "wlr-foreign-toplevel-management-unstable-v1-server-protocol.h"

#include <wayland-server.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

// What the fake compositor does to a client that binds the manager.
using Script = std::function<void(wl_resource* manager, wl_client* client)>;

class FakeCompositor {
public:
    explicit FakeCompositor(Script script)
        : m_script(std::move(script))
    {
        m_display = wl_display_create();
        m_socket = m_dir.file("wayland-fake");
        // An absolute path under a folder of the test's own, not $XDG_RUNTIME_DIR.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_socket.c_str());
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 4) != 0)
            throw std::runtime_error("cannot listen on " + m_socket);
        wl_display_add_socket_fd(m_display, m_fd);
        wl_global_create(m_display, &zwlr_foreign_toplevel_manager_v1_interface, 3, this, &FakeCompositor::bind);
        m_thread = std::thread([this] { wl_display_run(m_display); });
    }
    ~FakeCompositor()
    {
        wl_display_terminate(m_display);
        m_thread.join();
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
    }
    const std::string& socket() const { return m_socket; }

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
    static void bind(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
    {
        auto* self = static_cast<FakeCompositor*>(data);
        wl_resource* manager = wl_resource_create(client, &zwlr_foreign_toplevel_manager_v1_interface,
                                                  static_cast<int>(version), id);
        wl_resource_set_implementation(manager, &kManagerImplementation, nullptr, nullptr);
        self->m_script(manager, client);
    }
    static constexpr struct zwlr_foreign_toplevel_manager_v1_interface kManagerImplementation{
        [](wl_client*, wl_resource* resource) { zwlr_foreign_toplevel_manager_v1_send_finished(resource); },
    };
    static void destroyHandle(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
    static constexpr struct zwlr_foreign_toplevel_handle_v1_interface kHandleImplementation{
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &FakeCompositor::destroyHandle, nullptr, nullptr,
    };

    testsupport::TempDir m_dir;
    std::string m_socket;
    int m_fd = -1;
    wl_display* m_display = nullptr;
    Script m_script;
    std::thread m_thread;
};

} // namespace testsupport
