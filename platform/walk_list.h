// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/title_text.h"
#include "platform/window_list.h"

#include <cstdint>
#include <cstring>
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
        // The titles end in kShortCopy spare bytes, so that a short title's copy may read past it.
        if (!m_titles.empty())
            m_titles.resize(m_titles.size() - kShortCopy);
        m_entries.push_back({id, static_cast<std::uint32_t>(m_titles.size()),
                             static_cast<std::uint16_t>(title.size()), visible});
        m_titles += title;
        m_titles.append(kShortCopy, '\0');
    }

    // True while a walk is going through the list, a walk from inside it included.
    bool walking() const { return m_walking; }

    // Calls proc once per window until it answers 0. A walk from inside a walk goes through the
    // same entries, which nothing changes meanwhile.
    void walk(WNDENUMPROC proc, LPARAM lParam)
    {
        // Put back as it was however the walk ends, a proc that throws included.
        struct Restore {
            WalkList& list;
            const bool outer = !list.m_walking;
            const WalkList* const inHand = s_inHand;
            ~Restore()
            {
                s_inHand = inHand;
                if (outer) {
                    list.m_walking = false;
                    list.m_current = nullptr;
                }
            }
        } restore{*this};
        m_walking = true;
        s_inHand = this;
        for (const Entry& entry : m_entries) {
            m_current = &entry;
            if (proc(entry.id, lParam) == 0)
                break;
        }
    }

    // The list whose walk, the innermost one under way, hands out the windows, or nullptr: a
    // walk's own reads of the window in hand need no detour through the list that holds it.
    static const WalkList* inHand() { return s_inHand; }
    // True when window is the one that this list's walk has just handed out; then copyHandedOut()
    // and handedOutVisible() answer for it as copyText() and visible() would.
    bool handsOut(HWND window) const { return m_current && m_current->id == window; }
    int copyHandedOut(char* buffer, int count) const
    {
        const char* title = m_titles.data() + m_current->titleOffset;
        const std::size_t n = m_current->titleLength;
        // Most titles are short: one copy of fixed size, which the compiler makes two moves,
        // costs less than a call of memcpy for a length it cannot know.
        if (n < kShortCopy && count > static_cast<int>(kShortCopy)) {
            std::memcpy(buffer, title, kShortCopy);
            buffer[n] = '\0';
            return static_cast<int>(n);
        }
        return copyTitle(title, n, buffer, count);
    }
    bool handedOutVisible() const { return m_current->visible; }

    // windowText() of a list: the title of the window that the walk has just handed out, else
    // the one that find(window) gives (a const std::string*, nullptr for an unknown window).
    // find is asked only off the walk, so a walk's title reads cost no search. The bytes of
    // buffer after the title's NUL may be overwritten.
    template <typename Find>
    int copyText(HWND window, char* buffer, int count, Find find) const
    {
        if (handsOut(window))
            return copyHandedOut(buffer, count);
        const std::string* known = find(window);
        return known ? copyTitle(known->data(), known->size(), buffer, count) : copyTitle("", 0, buffer, count);
    }
    // isWindowVisible() of a list: whether the window that the walk has just handed out is
    // visible, else what shown(window) says.
    template <typename Shown>
    bool visible(HWND window, Shown shown) const
    {
        if (handsOut(window))
            return handedOutVisible();
        return shown(window);
    }

private:
    static constexpr std::size_t kShortCopy = 32;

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
    inline static const WalkList* s_inHand = nullptr;
};

} // namespace platform
