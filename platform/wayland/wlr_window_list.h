// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/wayland/foreign_toplevel_list.h"

#include <memory>

struct zwlr_foreign_toplevel_manager_v1;

namespace platform {

// The toplevels that a wlroots compositor (sway, Hyprland, labwc, river, Wayfire) lists through
// its foreign-toplevel-management protocol.
class WlrWindowList final : public ForeignToplevelList {
public:
    static constexpr const char* kInterface = "zwlr_foreign_toplevel_manager_v1";

    // The list over this connection when the compositor offers the manager; nullptr otherwise.
    static std::unique_ptr<WlrWindowList> open(std::unique_ptr<WaylandConnection> connection);

    // Binds the manager that the connection offers (see kInterface) and reads the list once.
    WlrWindowList(std::unique_ptr<WaylandConnection> connection, const WaylandConnection::Global& manager);
    ~WlrWindowList() override;

private:
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
};

} // namespace platform
