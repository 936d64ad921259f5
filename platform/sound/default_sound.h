// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The sound played when the chosen file cannot be: the desktop sound theme's, else a beep of our own.
namespace platform {

// Reads one environment variable; nullptr when unset. Tests pass their own.
using EnvLookup = std::function<const char*(const char*)>;
EnvLookup processEnvironment();

// The event whose sound stands in for an unplayable alarm file.
inline constexpr std::string_view kDefaultSoundName = "network-connectivity-established";

// The user's sound theme (gtk-sound-theme-name in GTK's settings.ini), else "freedesktop".
std::string soundThemeName(const EnvLookup& env);

// The theme file for an event: the theme and what it inherits, then "freedesktop", over
// XDG_DATA_HOME and XDG_DATA_DIRS; a name with dashes falls back to its shorter forms,
// then to "bell". Empty when no theme file exists.
std::string findThemeSound(std::string_view name, const EnvLookup& env);

// A 0.4 s two-tone beep as a complete 16-bit mono WAV file, for desktops without a sound theme.
std::vector<unsigned char> fallbackBeepWav();
inline constexpr double kFallbackBeepSeconds = 0.4;

} // namespace platform
