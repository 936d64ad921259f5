// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/walk_list.h"
#include "platform/window_list.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// A window as a Wayland compositor's list protocol announces it.
struct AnnouncedWindow {
    HWND id = 0;
    std::string title; // cut to kTitleLimit
    bool active = false;
    bool listed = false; // from when the compositor has told all of it until it goes
    // Where the compositor stacks it, higher above, for a protocol that tells; 0 where none does.
    std::uint32_t stackLevel = 0;
};

// The windows that a compositor announced, in that order, and the walk over the listed ones.
// Where the protocol tells no stacking order, the active window is the one on top, and after it
// the newest are the likeliest to lie above the others; where it does, the walk follows the
// windows' stackLevel. Window derives from AnnouncedWindow.
template <typename Window>
class AnnouncedWindows {
public:
    // Takes a new window and gives it its id.
    Window& add(std::unique_ptr<Window> window)
    {
        window->id = m_nextId++;
        m_windows.push_back(std::move(window));
        return *m_windows.back();
    }
    void remove(const Window* window)
    {
        std::erase_if(m_windows, [window](const std::unique_ptr<Window>& w) { return w.get() == window; });
        m_stale = true;
    }
    // A window's title, activity or listing changed.
    void changed() { m_stale = true; }

    const std::vector<std::unique_ptr<Window>>& all() const { return m_windows; }
    void clear() { m_windows.clear(); }

    // Walks the listed windows, after bringing the walk up to date when nothing walks already.
    void walk(WNDENUMPROC proc, LPARAM lParam)
    {
        if (m_stale && !m_walk.walking())
            rebuildWalk();
        m_walk.walk(proc, lParam);
    }
    bool walking() const { return m_walk.walking(); }

    int windowText(HWND window, char* buffer, int count) const
    {
        return m_walk.copyText(window, buffer, count, [this](HWND w) {
            const Window* known = find(w);
            return known ? &known->title : nullptr;
        });
    }
    // Every listed window is shown by its application, minimized or not.
    bool isWindowVisible(HWND window) const
    {
        return m_walk.visible(window, [this](HWND w) { return find(w) != nullptr; });
    }

    // The window while it is listed, else nullptr.
    const Window* find(HWND id) const
    {
        for (const auto& w : m_windows) {
            if (w->id == id && w->listed)
                return w.get();
        }
        return nullptr;
    }

private:
    void rebuildWalk()
    {
        m_order.clear();
        for (const bool active : {true, false}) {
            for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
                if ((*it)->listed && (*it)->active == active)
                    m_order.push_back(it->get());
            }
        }
        std::stable_sort(m_order.begin(), m_order.end(),
                         [](const Window* a, const Window* b) { return a->stackLevel > b->stackLevel; });
        m_walk.clear();
        for (const Window* w : m_order)
            m_walk.add(w->id, w->title);
        m_stale = false;
    }

    std::vector<std::unique_ptr<Window>> m_windows;
    HWND m_nextId = 1;
    std::vector<const Window*> m_order; // kept, so that a rebuild reuses its room
    WalkList m_walk;
    bool m_stale = true;
};

} // namespace platform
