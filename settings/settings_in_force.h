// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

inline constexpr std::size_t kShortTextSize = 256; // 255 bytes and the NUL

// The settings the running program acts on. The settings store alone writes them, after the
// file took the change; the watcher reads them at every window, so a change counts at once.
struct SettingsInForce {
    // The sound to play at the find (NUL-terminated path, at most 255 bytes).
    char ConnectWAV[kShortTextSize] = "";
    // The text a connection window's title begins with (NUL-terminated, at most 255 bytes).
    char ConnectString[kShortTextSize] = "";
    // Close the program after the alarm.
    bool AutoClose = true;
};

// Copies text into a short-text buffer, cut to 255 bytes (never inside a UTF-8 sequence).
void CopyShortText(char (&buffer)[kShortTextSize], const char* text, std::size_t length);
