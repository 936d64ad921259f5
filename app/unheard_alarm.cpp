// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "app/unheard_alarm.h"

#include <QTimer>

#include <cstdio>
#include <utility>

namespace app {

UnheardAlarm::UnheardAlarm(platform::SoundPlayer& player, platform::Notifier& notifier,
                           std::function<void(const QString&)> showInWindow)
    : m_player(player)
    , m_notifier(notifier)
    , m_showInWindow(std::move(showInWindow))
{
}

bool UnheardAlarm::play(const char* path)
{
    const bool asked = m_player.play(path);
    const unsigned alarm = ++m_alarms;
    // Precise: a coarse timer of two seconds may fire 100 ms early, and the check would then
    // wait out the rest on the GUI thread.
    QTimer::singleShot(kStartWithin, Qt::PreciseTimer, &m_timers, [this, alarm] { check(alarm); });
    return asked;
}

void UnheardAlarm::checkNow()
{
    check(m_alarms);
}

void UnheardAlarm::check(unsigned alarm)
{
    // A later alarm has a check of its own; each is checked once.
    if (alarm != m_alarms || alarm <= m_checked)
        return;
    m_checked = alarm;
    if (m_player.waitUntilStarted(kStartWithin))
        return;
    m_unheard = true;
    std::fprintf(stderr, "tamble95: the alarm was not heard: no sound started within %lld s of the find\n",
                 static_cast<long long>(kStartWithin.count()));
    std::fflush(stderr);
    // Nothing of the window that was found goes to the notification server, another program.
    const QString message = QStringLiteral("The connection was found, but its alarm could not be played.");
    m_noticePending = true;
    m_notifier.notify("Tamble95: the alarm was not heard", message.toStdString(), [this, message](bool shown) {
        if (!shown)
            m_showInWindow(message);
        m_noticePending = false;
        if (auto settled = std::exchange(m_settled, nullptr))
            settled();
    });
}

void UnheardAlarm::whenNoticeSettled(std::function<void()> settled)
{
    if (!m_noticePending)
        settled();
    else
        m_settled = std::move(settled);
}

} // namespace app
