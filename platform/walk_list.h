#pragma once

#include "platform/window_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What a window list's walk reports, laid out flat so that a quiet tick reads two arrays front
// to back; each list rebuilds it only after something changed, never during a walk.
class WalkList {
public:
    void clear()
    {
        m_entries.clear();
        m_titles.clear();
    }
    // Appends a window; the walk goes in the order of the calls.
    void add(HWND id, const std::string& title, bool visible = true)
    {
        m_entries.push_back({id, static_cast<std::uint32_t>(m_titles.size()),
                             static_cast<std::uint16_t>(title.size()), visible});
        m_titles += title;
    }

    // True while a walk is going through the list, a walk from inside it included.
    bool walking() const { return m_walking; }

    // Calls proc once per window until it answers 0. A walk from inside a walk goes through the
    // same entries, which nothing changes meanwhile.
    void walk(WNDENUMPROC proc, LPARAM lParam)
    {
        const bool outer = !m_walking;
        m_walking = true;
        for (const Entry& entry : m_entries) {
            m_current = &entry;
            if (proc(entry.id, lParam) == 0)
                break;
        }
        if (outer) {
            m_walking = false;
            m_current = nullptr;
        }
    }

    // The title of the window the walk has just handed out, when it is this one.
    bool currentTitle(HWND window, const char*& title, std::size_t& length) const
    {
        if (!m_current || m_current->id != window)
            return false;
        title = m_titles.data() + m_current->titleOffset;
        length = m_current->titleLength;
        return true;
    }
    // Whether the window the walk has just handed out, when it is this one, is visible.
    bool currentVisible(HWND window, bool& visible) const
    {
        if (!m_current || m_current->id != window)
            return false;
        visible = m_current->visible;
        return true;
    }

private:
    struct Entry {
        HWND id;
        std::uint32_t titleOffset;
        std::uint16_t titleLength;
        bool visible;
    };
    std::vector<Entry> m_entries;
    std::string m_titles;
    const Entry* m_current = nullptr;
    bool m_walking = false;
};

} // namespace platform
