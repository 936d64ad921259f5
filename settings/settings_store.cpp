// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "settings/settings_store.h"

#include "settings/settings_file.h"

#include <cstring>
#include <utility>

SettingsStore::SettingsStore(TIniFile iniFile)
    : m_iniFile(std::move(iniFile))
{
}

void SettingsStore::Load()
{
    LoadSettingsInForce(m_iniFile, m_inForce);
}

SettingsStore::Options SettingsStore::ReadOptions() const
{
    return {m_iniFile.ReadText(kOptionsSection, kConnectStringKey, kDefaultConnectString),
            m_iniFile.ReadFlag(kOptionsSection, kAutoCloseKey, kDefaultAutoClose)};
}

TIniFile::Written SettingsStore::SetOptions(std::string_view ConnectString, bool AutoClose)
{
    // Cut first, so that the file holds exactly what comes into force.
    char text[kShortTextSize];
    CopyShortText(text, ConnectString.data(), ConnectString.size());
    const TIniFile::Written written =
        m_iniFile.WriteTexts(kOptionsSection, {{kAutoCloseKey, AutoClose ? "1" : "0"}, {kConnectStringKey, text}});
    std::memcpy(m_inForce.ConnectString, text, sizeof text);
    m_inForce.AutoClose = AutoClose;
    return written;
}

TIniFile::Written SettingsStore::SetConnectWAV(std::string_view ConnectWAV)
{
    // A cut path would name some other file: a longer one is refused, not cut.
    if (ConnectWAV.size() >= kShortTextSize)
        throw Exception("The sound file's path is longer than 255 bytes: " + std::string(ConnectWAV));
    char path[kShortTextSize];
    CopyShortText(path, ConnectWAV.data(), ConnectWAV.size());
    // One key through the same replace as Options' two: its result tells a folder sync that
    // failed after the file was replaced apart from a write that never reached the file.
    const TIniFile::Written written = m_iniFile.WriteTexts(kOptionsSection, {{kConnectWAVKey, path}});
    std::memcpy(m_inForce.ConnectWAV, path, sizeof path);
    return written;
}
