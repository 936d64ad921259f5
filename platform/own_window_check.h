// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/window_list.h"

#include <chrono>
#include <string>

namespace platform {

// Whether a window source can see at all: Tamble's own main window is a top-level window like any
// other, so every source must list it. A source that binds but never shows a window (or an
// extension that answers but lists nothing) reports no error; this is what catches it.
class OwnWindowCheck {
public:
    using Clock = std::chrono::steady_clock;
    // How long a source may take to list the own window before the user is told.
    static constexpr std::chrono::milliseconds kPatience{3000};

    enum class Verdict {
        Looking, // not seen yet, still within kPatience
        Seen,    // the own window was among the windows: the check is over
        Blind,   // kPatience passed without it, though the source listed other windows
        Empty,   // kPatience passed and the source listed no window at all
    };

    // ownTitle is the main window's caption; the check starts now.
    OwnWindowCheck(std::string ownTitle, Clock::time_point start);

    // One look at the list, each tick until the verdict is Seen. Blind and Empty are given once,
    // at the first look after kPatience; later looks give Looking until the window is seen.
    Verdict look(WindowList& list, Clock::time_point now);
    // The own window is out of sight on purpose (hidden in the tray): no list can show it, so
    // the patience starts again from now.
    void postpone(Clock::time_point now) { m_deadline = now + kPatience; }
    bool seen() const { return m_seen; }

private:
    std::string m_ownTitle;
    Clock::time_point m_deadline;
    bool m_seen = false;
    bool m_told = false;
};

// The line for standard error when a source does not list the own window (source: its name).
std::string blindSourceNotice(const std::string& source);

} // namespace platform
