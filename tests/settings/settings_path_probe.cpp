// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Prints the settings path as the running executable sees it, so a test can copy this
// program under other names and into other directories, or run it in other environments: beside
// the executable, or with "user-config" in the configuration folder, whichever this build uses.
#include "settings/settings_file.h"

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    const bool userConfig = argc > 1 && std::strcmp(argv[1], "user-config") == 0;
    std::fputs(SettingsFilePath(userConfig ? SettingsLocation::UserConfig : SettingsLocation::BesideExecutable).c_str(),
               stdout);
    return 0;
}
