// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/wayland/foreign_toplevel_list.h"

#include <memory>

struct ext_foreign_toplevel_list_v1;

namespace platform {

// The toplevels that a compositor lists through the standard foreign-toplevel list (sway 1.10,
// labwc, and those that offer no other, such as COSMIC's). The protocol knows no minimized or
// active state: every listed toplevel counts, in the order of the shared table.
class ExtWindowList final : public ForeignToplevelList {
public:
    static constexpr const char* kInterface = "ext_foreign_toplevel_list_v1";

    // The list over this connection when the compositor offers it; nullptr otherwise.
    static std::unique_ptr<ExtWindowList> open(std::unique_ptr<WaylandConnection> connection);

    // Binds the list that the connection offers (see kInterface) and reads it once.
    ExtWindowList(std::unique_ptr<WaylandConnection> connection, const WaylandConnection::Global& list);
    ~ExtWindowList() override;

private:
    ext_foreign_toplevel_list_v1* m_list = nullptr;
};

} // namespace platform
