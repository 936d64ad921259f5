// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "settings/ini_file.h"
#include "settings/settings_in_force.h"

#include <string>
#include <string_view>

inline constexpr std::string_view kSettingsFileName = "TAMBLE95.INI";
inline constexpr std::string_view kOptionsSection = "Options";
inline constexpr std::string_view kConnectWAVKey = "ConnectWAV";
inline constexpr std::string_view kConnectStringKey = "ConnectString";
inline constexpr std::string_view kAutoCloseKey = "AutoClose";
inline constexpr std::string_view kDefaultConnectWAV = "C:\\windows\\media\\tada.wav";
inline constexpr std::string_view kDefaultConnectString = "Connected to";
inline constexpr bool kDefaultAutoClose = true;

// Where the settings file lies: beside the executable (the portable build, in a folder of the
// user's own), or in the user's configuration folder (the packaged build, whose executable's
// folder is the system's).
enum class SettingsLocation { BesideExecutable, UserConfig };
// Where this build keeps it.
SettingsLocation BuildSettingsLocation();

// The settings file beside the executable at exePath: its directory, then TAMBLE95.INI.
std::string SettingsFilePath(std::string_view exePath);
// The settings file in the user's configuration folder: xdgConfigHome/tamble95/TAMBLE95.INI, where
// an unset, empty or relative xdgConfigHome stands for home/.config, and an unset, empty or
// relative home for accountHome (the user's entry in the password database).
std::string UserConfigSettingsFilePath(const char* xdgConfigHome, const char* home, const char* accountHome);
// The running program's settings file in that location: beside /proc/self/exe, or in the
// configuration folder that XDG_CONFIG_HOME and HOME name.
std::string SettingsFilePath(SettingsLocation location);
// The running program's settings file where this build keeps it.
std::string SettingsFilePath();
// The settings-file object for that file. In the configuration folder the first write makes the
// folder; beside the executable the folder is there already, or the write fails.
TIniFile OpenSettingsFile();
// Where this build keeps the file, in words, for --help.
std::string_view SettingsLocationRule();

// Loads ConnectWAV, ConnectString and AutoClose from the file, in that order.
void LoadSettingsInForce(const TIniFile& iniFile, SettingsInForce& settings);
