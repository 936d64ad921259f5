#pragma once

#include "settings/ini_file.h"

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

// The settings file beside the executable at exePath: its directory, then TAMBLE95.INI.
std::string SettingsFilePath(std::string_view exePath);
// The settings file beside the running executable (/proc/self/exe).
std::string SettingsFilePath();

// Loads ConnectWAV, ConnectString and AutoClose from the file, in that order.
void LoadSettingsInForce(const TIniFile& iniFile, char (&connectString)[256]);
