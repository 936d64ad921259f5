// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/window_list.h"

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// What one walk tells of a window: its title, read into 1000 bytes as the watcher reads it,
// and whether it is visible.
using WindowVisit = std::function<void(platform::HWND window, const std::string& title, bool visible)>;

// One whole walk of the list, in its order, the way the watcher makes it.
inline void walkWindows(platform::WindowList& list, const WindowVisit& visit)
{
    struct Context {
        platform::WindowList* list;
        const WindowVisit* visit;
    } context{&list, &visit};
    list.enumWindows(
        [](platform::HWND w, platform::LPARAM lParam) {
            auto* c = reinterpret_cast<Context*>(lParam);
            char title[1000];
            c->list->windowText(w, title, sizeof title);
            (*c->visit)(w, title, c->list->isWindowVisible(w));
            return 1;
        },
        reinterpret_cast<platform::LPARAM>(&context));
}

// The titles of the visible windows, in the walk's order.
inline std::vector<std::string> visibleTitles(platform::WindowList& list)
{
    std::vector<std::string> titles;
    walkWindows(list, [&](platform::HWND, const std::string& title, bool visible) {
        if (visible)
            titles.push_back(title);
    });
    return titles;
}

} // namespace testsupport
