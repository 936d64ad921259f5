// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <string>

namespace platform {

// The running program's executable (/proc/self/exe, links resolved): the path that a launcher's
// Exec= must name for KWin and Tamble's GNOME Shell extension to show this program their window
// lists. "tamble95" when it cannot be read.
std::string ownExecutable();

} // namespace platform
