#include "settings/settings_file.h"

#include "watch/watch_state.h"

#include <unistd.h>

std::string SettingsFilePath(std::string_view exePath)
{
    // Everything up to the last '/' is the directory; without one the root stands in.
    std::size_t slash = exePath.rfind('/');
    std::string path = slash == std::string_view::npos ? std::string("/") : std::string(exePath.substr(0, slash + 1));
    path += kSettingsFileName;
    return path;
}

std::string SettingsFilePath()
{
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

void LoadSettingsInForce(const TIniFile& iniFile, char (&connectString)[256])
{
    const std::string wav = iniFile.ReadText(kOptionsSection, kConnectWAVKey, kDefaultConnectWAV);
    CopyShortText(ConnectWAV, wav.data(), wav.size());
    const std::string text = iniFile.ReadText(kOptionsSection, kConnectStringKey, kDefaultConnectString);
    CopyShortText(connectString, text.data(), text.size());
    AutoClose = iniFile.ReadFlag(kOptionsSection, kAutoCloseKey, kDefaultAutoClose);
}
