// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/own_window_check.h"

#include "platform/title_text.h"

#include <cstring>
#include <utility>

namespace platform {
namespace {

// Each look walks the source's windows until one bears the program's own title; a match settles
// the check for good, a miss past the deadline is told once.
struct Look {
    WindowList* list;
    const std::string* ownTitle;
    bool any = false;
    bool own = false;
};

int lookAt(HWND window, LPARAM lParam)
{
    auto* look = reinterpret_cast<Look*>(lParam);
    look->any = true;
    char title[kTitleLimit + 1];
    const int n = look->list->windowText(window, title, sizeof title);
    // The size test comes first, so a longer title that merely starts with the own one is no
    // match.
    look->own = static_cast<std::size_t>(n) == look->ownTitle->size() &&
                std::memcmp(title, look->ownTitle->data(), look->ownTitle->size()) == 0;
    // Zero stops the walk; going on would let the next window overwrite own with false.
    return look->own ? 0 : 1;
}

} // namespace

OwnWindowCheck::OwnWindowCheck(std::string ownTitle, Clock::time_point start)
    : m_ownTitle(std::move(ownTitle))
    , m_deadline(start + kPatience)
{
}

OwnWindowCheck::Verdict OwnWindowCheck::look(WindowList& list, Clock::time_point now)
{
    if (m_seen)
        return Verdict::Seen;
    Look look{&list, &m_ownTitle};
    list.enumWindows(&lookAt, reinterpret_cast<LPARAM>(&look));
    if (look.own) {
        m_seen = true;
        return Verdict::Seen;
    }
    // With a start at 0 ms, a look at 2999 gives Looking and one at 3000 the verdict; postpone
    // leaves m_told set.
    if (m_told || now < m_deadline)
        return Verdict::Looking;
    m_told = true;
    return look.any ? Verdict::Blind : Verdict::Empty;
}

std::string blindSourceNotice(const std::string& source)
{
    return "The window source \"" + source + "\" does not list even Tamble's own window, so the watched window may "
           "not be seen either.";
}

} // namespace platform
