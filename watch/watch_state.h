// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "settings/settings_in_force.h"

// The two watch flags, shared program-wide. They are touched only on the program's one
// thread, so they carry no lock.

// Set at the find; while set no walk runs.
inline bool ConnectionFound = false;
// Set at the find when AutoClose was set then; while set every tick closes the main window.
inline bool CloseRequested = false;
