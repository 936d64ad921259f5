// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct wl_registry;

namespace platform {

// A connection to the Wayland compositor with the globals it offers, shared by the window
// lists built on a Wayland protocol. Nothing here blocks once it has been opened, and no wait
// of the opening or of a round trip outlasts its bound.
class WaylandConnection final {
public:
    // The compositor could not be reached; what() says which socket and why.
    class ConnectError final : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Global {
        std::uint32_t name = 0;
        std::string interface;
        std::uint32_t version = 0;
    };

    // Connects to the socket (empty: $WAYLAND_DISPLAY) and reads the globals; throws ConnectError.
    explicit WaylandConnection(const std::string& socketName = {});
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_registry* registry() const;
    // The socket as the user would name it ("wayland-1").
    const std::string& socketName() const;

    // The offered global of this interface, or nullptr.
    const Global* find(std::string_view interface) const;

    // How long setting up waits for the compositor's answer: a compositor that has not answered
    // by then is hung, and what it tells later is read as news.
    static constexpr std::chrono::milliseconds kSetUpBound{5000};

    // Waits, at most bound, for the compositor to answer everything sent so far and dispatches
    // what came; for setting up, and on a tick only where no loop reads the socket. False once
    // the connection has failed (not when the bound passed first).
    bool roundTrip(std::chrono::milliseconds bound = kSetUpBound);
    // Calls then, from a later readPending(), once the compositor has answered everything sent
    // before this call; never once the connection is gone. Sends nothing by itself: see send().
    void whenAnswered(std::function<void()> then);
    // Sends what is queued, without waiting.
    void send();
    // Sends what is queued, reads what has arrived without waiting and dispatches it. A quiet
    // call sends nothing and allocates nothing. False once the connection has failed.
    bool readPending();

    // The socket, readable when the compositor has sent something.
    int descriptor() const;

    // True once the connection has failed; lostMessage() then says why in one line.
    bool lost() const;
    std::string lostMessage() const;

    // Bytes sent to the compositor since the connection was opened, for diagnostics.
    std::uint64_t bytesSent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
