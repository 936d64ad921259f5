// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdlib>
#include <string_view>

namespace platform {

// Whether XDG_CURRENT_DESKTOP, a colon-separated list such as "ubuntu:GNOME" or "KDE", names
// this desktop.
inline bool currentDesktopIs(std::string_view name)
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktops)
        return false;
    std::string_view rest(desktops);
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        if (rest.substr(0, colon) == name)
            return true;
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// Whether XDG_CURRENT_DESKTOP names any desktop at all: unset, empty and only separators name none.
inline bool currentDesktopNamed()
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    return desktops && std::string_view(desktops).find_first_not_of(':') != std::string_view::npos;
}

} // namespace platform
