// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include "platform/notify/notifier.h"
#include "platform/sound/sound_player.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace app {

// The player as the watcher sees it, which makes sure that an alarm that cannot be heard (no
// device, a hung sound server, a stream that never starts) is not lost in silence: when no
// sound has started within two seconds of the find, the user is told by a desktop
// notification, or, where no notification server takes it, in the main window; and on
// standard error.
class UnheardAlarm final : public platform::SoundPlayer {
public:
    static constexpr std::chrono::seconds kStartWithin{2};

    // showInWindow restores and raises the main window with the one-line message.
    UnheardAlarm(platform::SoundPlayer& player, platform::Notifier& notifier,
                 std::function<void(const QString&)> showInWindow);

    bool play(const char* path) override;
    void prepare(const char* path) override { m_player.prepare(path); }
    void waitUntilDone(std::chrono::milliseconds timeout) override { m_player.waitUntilDone(timeout); }
    bool waitUntilStarted(std::chrono::milliseconds sinceAsked) override
    {
        return m_player.waitUntilStarted(sinceAsked);
    }

    // Makes the check that is still due for the last alarm now, waiting at most until two
    // seconds past it: for the end of the program, whose event loop no longer runs the timer.
    void checkNow();
    // True once an alarm was found and not heard.
    bool unheard() const { return m_unheard; }
    // True while the notification server's answer is awaited.
    bool noticePending() const { return m_noticePending; }
    // Called once the answer has come, or at once when none is awaited.
    void whenNoticeSettled(std::function<void()> settled);

private:
    void check(unsigned alarm);

    platform::SoundPlayer& m_player;
    platform::Notifier& m_notifier;
    std::function<void(const QString&)> m_showInWindow;
    std::function<void()> m_settled;
    QObject m_timers; // the checks' timers go with this
    unsigned m_alarms = 0;  // alarms asked for so far
    unsigned m_checked = 0; // the last one checked
    bool m_unheard = false;
    bool m_noticePending = false;
};

} // namespace app
