// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

// A compositor of the test's own: libwayland-server on a thread of the test, offering one global,
// for what real compositors rarely send.
#include "tests/support/process.h"

#include <wayland-server.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace testsupport {

class FakeCompositor {
public:
    // What the compositor does when a client binds the global: make the resource, then script it.
    using Bind = std::function<void(wl_client* client, std::uint32_t version, std::uint32_t id)>;

    FakeCompositor(const wl_interface* global, int version, Bind bind)
        : m_bind(std::move(bind))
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
        wl_global_create(m_display, global, version, this,
                         [](wl_client* client, void* data, std::uint32_t v, std::uint32_t id) {
                             static_cast<FakeCompositor*>(data)->m_bind(client, v, id);
                         });
        m_thread = std::thread([this] { wl_display_run(m_display); });
    }
    ~FakeCompositor()
    {
        wl_display_terminate(m_display);
        m_thread.join();
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
    }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    const std::string& socket() const { return m_socket; }

private:
    TempDir m_dir;
    std::string m_socket;
    int m_fd = -1;
    wl_display* m_display = nullptr;
    Bind m_bind;
    std::thread m_thread;
};

} // namespace testsupport
