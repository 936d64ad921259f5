// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

// The settings in force and the two watch flags, shared program-wide. They are
// touched only on the program's one thread, so they carry no lock.

inline constexpr std::size_t kShortTextSize = 256; // 255 bytes and the NUL

// The sound to play at the find (NUL-terminated path, at most 255 bytes).
inline char ConnectWAV[kShortTextSize] = "";
// Close the program after the alarm.
inline bool AutoClose = true;

// Set at the find; while set no walk runs.
inline bool ConnectionFound = false;
// Set at the find when AutoClose was set then; while set every tick closes the main window.
inline bool CloseRequested = false;

// Copies text into a short-text buffer, cut to 255 bytes (never inside a UTF-8 sequence).
void CopyShortText(char (&buffer)[kShortTextSize], const char* text, std::size_t length);
