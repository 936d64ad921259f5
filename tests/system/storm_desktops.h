// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/system/desktop_session.h"

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The storms of windows that the storm tests, and the benchmark of the program's CPU in them,
// put the real program through: another application creating, retitling and destroying
// windows by the thousand, on X11 (Xvfb and openbox) and on headless sway (native toplevels).
namespace systemtest {

struct StormReport {
    unsigned long long created = 0, retitled = 0, destroyed = 0, errors = 0;
    double seconds = 0;
    bool parsed = false;
};

// What a storm maker printed at its end.
StormReport stormReport(const std::string& text);

// One desktop of the storm: how it starts, what makes the storm, and the window that must
// still be found in it.
struct StormDesktop {
    const char* name;
    int windowsPerSecond;
    std::function<std::unique_ptr<DesktopSession>()> start;
    // The storm maker's command line for a storm of this many seconds.
    std::function<std::vector<std::string>(DesktopSession&, int seconds)> stormCommand;
    std::function<std::map<std::string, std::string>(DesktopSession&)> stormEnv;
    // Opens the connection window and returns once it is shown, with what keeps it open.
    std::function<std::shared_ptr<void>(DesktopSession&)> openConnection;
    // Titles of the windows the desktop shows, where it can tell; empty otherwise.
    std::function<std::vector<std::string>(DesktopSession&)> shownTitles;
};

inline void PrintTo(const StormDesktop& d, std::ostream* os)
{
    *os << d.name;
}

const std::vector<StormDesktop>& stormDesktops();

} // namespace systemtest
