// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "settings/settings_file.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

// The folder under the configuration folder, after the executable's name as packages have it.
constexpr std::string_view kConfigFolderName = "tamble95";

// The XDG base-directory rule: only an absolute path counts; anything else is ignored.
bool isAbsolute(const char* path)
{
    return path && path[0] == '/';
}

std::string accountHome()
{
    // getpwuid_r's buffer grows until the entry fits; a user without one has no home.
    std::vector<char> buffer(1024);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return found && found->pw_dir ? std::string(found->pw_dir) : std::string();
    }
}

} // namespace

SettingsLocation BuildSettingsLocation()
{
#if TAMBLE_SETTINGS_IN_USER_CONFIG
    return SettingsLocation::UserConfig;
#else
    return SettingsLocation::BesideExecutable;
#endif
}

std::string SettingsFilePath(std::string_view exePath)
{
    // Everything up to the last '/' is the directory; without one the root stands in.
    std::size_t slash = exePath.rfind('/');
    std::string path = slash == std::string_view::npos ? std::string("/") : std::string(exePath.substr(0, slash + 1));
    path += kSettingsFileName;
    return path;
}

std::string UserConfigSettingsFilePath(const char* xdgConfigHome, const char* home, const char* accountHome)
{
    std::string config;
    if (isAbsolute(xdgConfigHome)) {
        config = xdgConfigHome;
    } else {
        config = isAbsolute(home) ? home : isAbsolute(accountHome) ? accountHome : "";
        if (!config.ends_with('/'))
            config += '/';
        config += ".config";
    }
    if (!config.ends_with('/'))
        config += '/';
    config += kConfigFolderName;
    config += '/';
    config += kSettingsFileName;
    return config;
}

std::string SettingsFilePath(SettingsLocation location)
{
    if (location == SettingsLocation::UserConfig) {
        const char* home = std::getenv("HOME");
        // The account is asked only when HOME cannot say.
        const std::string account = isAbsolute(home) ? std::string() : accountHome();
        return UserConfigSettingsFilePath(std::getenv("XDG_CONFIG_HOME"), home, account.c_str());
    }
    // The path is never cut: a cut path would read and write some other file.
    std::string exePath(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", exePath.data(), exePath.size());
        if (n < 0)
            return SettingsFilePath(std::string_view());
        if (static_cast<std::size_t>(n) < exePath.size()) {
            exePath.resize(static_cast<std::size_t>(n));
            return SettingsFilePath(exePath);
        }
        exePath.resize(exePath.size() * 2);
    }
}

std::string SettingsFilePath()
{
    return SettingsFilePath(BuildSettingsLocation());
}

TIniFile OpenSettingsFile()
{
    const SettingsLocation location = BuildSettingsLocation();
    return TIniFile(SettingsFilePath(location), location == SettingsLocation::UserConfig
                                                    ? TIniFile::MissingFolder::Create
                                                    : TIniFile::MissingFolder::Fail);
}

std::string_view SettingsLocationRule()
{
    if (BuildSettingsLocation() == SettingsLocation::UserConfig)
        return "in $XDG_CONFIG_HOME/tamble95/, else in ~/.config/tamble95/; the first change from the\n"
               "  menu makes it and its folder";
    return "beside the executable; the first change from the menu makes it";
}

void LoadSettingsInForce(const TIniFile& iniFile, SettingsInForce& settings)
{
    const std::string wav = iniFile.ReadText(kOptionsSection, kConnectWAVKey, kDefaultConnectWAV);
    CopyShortText(settings.ConnectWAV, wav.data(), wav.size());
    const std::string text = iniFile.ReadText(kOptionsSection, kConnectStringKey, kDefaultConnectString);
    CopyShortText(settings.ConnectString, text.data(), text.size());
    settings.AutoClose = iniFile.ReadFlag(kOptionsSection, kAutoCloseKey, kDefaultAutoClose);
}
