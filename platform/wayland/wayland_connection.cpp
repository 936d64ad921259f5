// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/wayland/wayland_connection.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <vector>

namespace platform {

struct WaylandConnection::Impl {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    std::string socketName;
    std::vector<Global> globals;
    std::uint64_t bytesSent = 0;
    bool failed = false;

    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)
    {
        static_cast<Impl*>(data)->globals.push_back({name, interface, version});
    }
    static void globalRemove(void* data, wl_registry*, std::uint32_t name)
    {
        std::erase_if(static_cast<Impl*>(data)->globals, [name](const Global& g) { return g.name == name; });
    }
    static constexpr wl_registry_listener kRegistryListener{&Impl::global, &Impl::globalRemove};

    enum class Answer { Given, NotInTime, Failed };
    // Waits for the compositor to answer everything sent so far, within bound, dispatching what
    // comes meanwhile.
    Answer roundTrip(std::chrono::milliseconds bound);
    struct Pending {
        Impl* owner = nullptr;
        wl_callback* callback = nullptr;
        std::function<void()> then;
    };
    std::vector<std::unique_ptr<Pending>> pending;

    bool check()
    {
        if (!failed && wl_display_get_error(display) != 0)
            failed = true;
        return !failed;
    }
    void flush()
    {
        const int sent = wl_display_flush(display);
        // EAGAIN: the socket is full; the rest goes with the next flush.
        if (sent > 0)
            bytesSent += static_cast<std::uint64_t>(sent);
        else if (sent < 0 && errno != EAGAIN)
            failed = true;
    }
};

WaylandConnection::Impl::Answer WaylandConnection::Impl::roundTrip(std::chrono::milliseconds bound)
{
    static constexpr wl_callback_listener kDone{[](void* data, wl_callback* callback, std::uint32_t) {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(callback);
    }};
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool done = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &kDone, &done);
    // wl_display_roundtrip would wait without end and its flushes would go uncounted: read as
    // readPending does, with the time that is left as poll's limit.
    while (!done && !failed) {
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                failed = true;
            continue;
        }
        flush();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (failed || left.count() <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            if (wl_display_read_events(display) < 0)
                failed = true;
        } else {
            wl_display_cancel_read(display);
        }
        if (!failed && wl_display_dispatch_pending(display) < 0)
            failed = true;
    }
    if (done)
        return check() ? Answer::Given : Answer::Failed;
    // The answer that comes after the bound finds no listener: the proxy is gone.
    wl_callback_destroy(sync);
    return check() ? Answer::NotInTime : Answer::Failed;
}

WaylandConnection::WaylandConnection(const std::string& socketName)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    const char* env = std::getenv("WAYLAND_DISPLAY");
    d.socketName = !socketName.empty() ? socketName : (env && *env ? env : "wayland-0");
    d.display = wl_display_connect(socketName.empty() ? nullptr : socketName.c_str());
    if (!d.display)
        throw ConnectError("Cannot connect to the Wayland compositor \"" + d.socketName + "\": " + std::strerror(errno));
    d.registry = wl_display_get_registry(d.display);
    wl_registry_add_listener(d.registry, &Impl::kRegistryListener, &d);
    if (d.roundTrip(kSetUpBound) != Impl::Answer::Given) {
        wl_registry_destroy(d.registry);
        wl_display_disconnect(d.display);
        throw ConnectError("The Wayland compositor \"" + d.socketName + "\" does not answer");
    }
}

WaylandConnection::~WaylandConnection()
{
    for (const auto& p : m_impl->pending)
        wl_callback_destroy(p->callback);
    if (m_impl->registry)
        wl_registry_destroy(m_impl->registry);
    if (m_impl->display)
        wl_display_disconnect(m_impl->display);
}

wl_registry* WaylandConnection::registry() const
{
    return m_impl->registry;
}

const std::string& WaylandConnection::socketName() const
{
    return m_impl->socketName;
}

const WaylandConnection::Global* WaylandConnection::find(std::string_view interface) const
{
    for (const Global& g : m_impl->globals) {
        if (g.interface == interface)
            return &g;
    }
    return nullptr;
}

bool WaylandConnection::roundTrip(std::chrono::milliseconds bound)
{
    Impl& d = *m_impl;
    if (!d.check())
        return false;
    return d.roundTrip(bound) != Impl::Answer::Failed;
}

void WaylandConnection::whenAnswered(std::function<void()> then)
{
    Impl& d = *m_impl;
    if (!d.check())
        return;
    static constexpr wl_callback_listener kAnswered{[](void* data, wl_callback* callback, std::uint32_t) {
        auto* p = static_cast<Impl::Pending*>(data);
        wl_callback_destroy(callback);
        // Out of the list before the call, which may ask for the next answer.
        std::function<void()> then = std::move(p->then);
        std::erase_if(p->owner->pending, [p](const auto& q) { return q.get() == p; });
        then();
    }};
    auto p = std::make_unique<Impl::Pending>();
    p->owner = &d;
    p->then = std::move(then);
    p->callback = wl_display_sync(d.display);
    wl_callback_add_listener(p->callback, &kAnswered, p.get());
    d.pending.push_back(std::move(p));
}

void WaylandConnection::send()
{
    Impl& d = *m_impl;
    if (d.check())
        d.flush();
}

bool WaylandConnection::readPending()
{
    Impl& d = *m_impl;
    if (!d.check())
        return false;
    // The documented way to read without blocking: claim the read, see whether the socket has
    // anything, and read it or give the claim back.
    while (wl_display_prepare_read(d.display) != 0) {
        if (wl_display_dispatch_pending(d.display) < 0) {
            d.failed = true;
            return false;
        }
    }
    d.flush();
    pollfd p{wl_display_get_fd(d.display), POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0) {
        // A hang-up reads as an error here, which is how a compositor that went away shows.
        if (wl_display_read_events(d.display) < 0)
            d.failed = true;
    } else {
        wl_display_cancel_read(d.display);
    }
    if (!d.failed && wl_display_dispatch_pending(d.display) < 0)
        d.failed = true;
    // What the events just dispatched asked for goes out now, not with the next read.
    if (!d.failed)
        d.flush();
    return d.check();
}

int WaylandConnection::descriptor() const
{
    return wl_display_get_fd(m_impl->display);
}

bool WaylandConnection::lost() const
{
    return m_impl->failed || wl_display_get_error(m_impl->display) != 0;
}

std::string WaylandConnection::lostMessage() const
{
    if (!lost())
        return {};
    const int error = wl_display_get_error(m_impl->display);
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(m_impl->display, &interface, &id);
        return "The Wayland compositor \"" + m_impl->socketName + "\" ended the connection with a protocol error (" +
               (interface ? interface->name : "unknown interface") + ", code " + std::to_string(code) +
               "); nothing can be watched any more.";
    }
    return "The Wayland compositor \"" + m_impl->socketName + "\" went away (" +
           std::strerror(error ? error : EPIPE) + "); nothing can be watched any more.";
}

std::uint64_t WaylandConnection::bytesSent() const
{
    return m_impl->bytesSent;
}

} // namespace platform
