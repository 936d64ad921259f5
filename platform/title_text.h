// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace platform {

// Longest title that a window list reports, in bytes: the watcher reads titles into 1000 bytes.
inline constexpr std::size_t kTitleLimit = 999;

// Cuts a UTF-8 title to kTitleLimit bytes, never inside a character.
inline void cutTitle(std::string& s)
{
    if (s.size() <= kTitleLimit)
        return;
    std::size_t n = kTitleLimit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    s.resize(n);
}

// Copies a title into buffer as the watcher reads it: NUL-terminated, cut to count - 1 bytes.
inline int copyTitle(const char* title, std::size_t length, char* buffer, int count)
{
    if (count <= 0)
        return 0;
    const std::size_t n = std::min(length, static_cast<std::size_t>(count - 1));
    if (n > 0)
        std::memcpy(buffer, title, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

} // namespace platform
