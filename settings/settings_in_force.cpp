// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "settings/settings_in_force.h"

#include <algorithm>
#include <cstring>

void CopyShortText(char (&buffer)[kShortTextSize], const char* text, std::size_t length)
{
    std::size_t n = std::min(length, kShortTextSize - 1);
    // Back off to the start of a UTF-8 sequence so a cut never leaves half a character.
    if (n < length)
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}
