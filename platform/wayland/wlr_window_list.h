#pragma once

#include "platform/wayland/wayland_connection.h"
#include "platform/window_list.h"

#include <memory>

namespace platform {

// The toplevels that a wlroots compositor (sway, Hyprland, labwc, river, Wayfire) lists through
// its foreign-toplevel-management protocol, mirrored from its events, so that a walk over a
// quiet desktop sends the compositor nothing.
class WlrWindowList final : public WindowList {
public:
    static constexpr const char* kInterface = "zwlr_foreign_toplevel_manager_v1";

    // The list over this connection when the compositor offers the manager; nullptr otherwise.
    static std::unique_ptr<WlrWindowList> open(std::unique_ptr<WaylandConnection> connection);

    // Binds the manager that the connection offers (see kInterface) and reads the list once.
    WlrWindowList(std::unique_ptr<WaylandConnection> connection, const WaylandConnection::Global& manager);
    ~WlrWindowList() override;
    WlrWindowList(const WlrWindowList&) = delete;
    WlrWindowList& operator=(const WlrWindowList&) = delete;

    void enumWindows(WNDENUMPROC proc, LPARAM lParam) override;
    int windowText(HWND window, char* buffer, int count) override;
    bool isWindowVisible(HWND window) override;
    bool connectionLost() const override;
    std::string lostMessage() const override;
    int eventDescriptor() const override;
    void readEvents() override;

    const WaylandConnection& connection() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
