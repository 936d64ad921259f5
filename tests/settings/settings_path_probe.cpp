// Prints the settings path as the running executable sees it, so a test can copy this
// program under other names and into other directories.
#include "settings/settings_file.h"

#include <cstdio>

int main()
{
    std::fputs(SettingsFilePath().c_str(), stdout);
    return 0;
}
