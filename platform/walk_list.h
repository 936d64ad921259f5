#pragma once

#include "platform/title_text.h"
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

    // windowText() of a list: the title of the window that the walk has just handed out, else
    // the one that find(window) gives (a const std::string*, nullptr for an unknown window).
    // find is asked only off the walk, so a walk's title reads cost no search.
    template <typename Find>
    int copyText(HWND window, char* buffer, int count, Find find) const
    {
        if (m_current && m_current->id == window)
            return copyTitle(m_titles.data() + m_current->titleOffset, m_current->titleLength, buffer, count);
        const std::string* known = find(window);
        return known ? copyTitle(known->data(), known->size(), buffer, count) : copyTitle("", 0, buffer, count);
    }
    // isWindowVisible() of a list: whether the window that the walk has just handed out is
    // visible, else what shown(window) says.
    template <typename Shown>
    bool visible(HWND window, Shown shown) const
    {
        if (m_current && m_current->id == window)
            return m_current->visible;
        return shown(window);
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
