// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "settings/ini_file.h"
#include "settings/settings_in_force.h"

#include <string>
#include <string_view>

// The one owner of the settings in force: it loads them from the settings file, and every
// change goes to the file first and into force only once the file took it. Dialogs say what the
// user chose; only this store writes.
class SettingsStore {
public:
    explicit SettingsStore(TIniFile iniFile);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const TIniFile& IniFile() const { return m_iniFile; }
    const SettingsInForce& InForce() const { return m_inForce; }

    // Puts what the file holds now in force (a missing key gives its default).
    void Load();

    // What the Options dialog offers: the file's values now, which may differ from those in force.
    struct Options {
        std::string ConnectString;
        bool AutoClose = true;
    };
    Options ReadOptions() const;

    // Options' OK: both keys in one replace of the file, then both in force. Throws Exception
    // when the file was left as it was; the settings in force are then unchanged too.
    TIniFile::Written SetOptions(std::string_view ConnectString, bool AutoClose);
    // Connect Sound's choice, by the same rule; a path longer than 255 bytes throws Exception.
    TIniFile::Written SetConnectWAV(std::string_view ConnectWAV);

private:
    TIniFile m_iniFile;
    SettingsInForce m_inForce;
};
