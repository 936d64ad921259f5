// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/wayland/wayland_connection.h"

#include <memory>
#include <string>

struct zwlr_foreign_toplevel_manager_v1;

namespace platform {

// Tamble's own main window as a wlroots compositor (sway, labwc, Wayfire, Hyprland) shows it to
// taskbars through zwlr_foreign_toplevel_manager_v1, on a connection of its own: whether the
// compositor has minimized it, and the request that a taskbar sends to minimize it. The window
// is told apart by its title and by coming after the listener: every toplevel that the
// compositor lists at the start belongs to someone else (another Tamble among them).
class OwnToplevel final {
public:
    // Listens for the toplevel titled title on the compositor's socket (empty: $WAYLAND_DISPLAY);
    // nullptr where the compositor does not offer the list. Throws WaylandConnection::ConnectError
    // when the compositor cannot be reached.
    static std::unique_ptr<OwnToplevel> open(std::string title, const std::string& socket = {});
    ~OwnToplevel();
    OwnToplevel(const OwnToplevel&) = delete;
    OwnToplevel& operator=(const OwnToplevel&) = delete;

    // The socket, readable when the compositor has told something.
    int descriptor() const;
    // Applies what the compositor has told, without waiting; false once the connection failed.
    bool readEvents();

    // Once the compositor has listed the window in full (its first done).
    bool listed() const;
    bool minimized() const;
    // The application id that the compositor gives the listed window (a native window's app_id).
    std::string appId() const;
    // Asks the compositor to minimize the listed window, without waiting; false when no window is
    // listed or it was asked already. What the compositor did comes with later readEvents().
    bool askToMinimize();
    // Once the compositor has answered the request and told what it did at once (two round
    // trips, each read by readEvents()); minimized() then says what it did.
    bool minimizeAnswered() const;

private:
    struct Impl;
    explicit OwnToplevel(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
