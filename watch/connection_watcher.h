// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/window_list.h"
#include "settings/settings_in_force.h"

namespace watch {

// What a tick may do to the main window that owns the watch.
class TickHost {
public:
    virtual ~TickHost() = default;

    // Stops the watch timer for good.
    virtual void stopTimer() = 0;
    // Closes the main window, which ends the program.
    virtual void closeMainWindow() = 0;
};

// Clears both watch flags; the main window's creation does this before anything else.
void ClearWatchFlags();

// One tick of the watch timer: walks the windows with the settings in force until the find,
// then stops the timer, and closes the main window once the find asked for it.
void Timer1Timer(TickHost& host, const SettingsInForce& settings);

// The per-window test of a walk; lParam is the address of the settings in force.
int CheckWindowTitle(platform::HWND window, platform::LPARAM lParam);

} // namespace watch
