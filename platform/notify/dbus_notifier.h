// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include "platform/notify/notifier.h"

#include <chrono>

namespace platform {

// Notices through the desktop's notification server (org.freedesktop.Notifications) on the
// session bus. The call is asynchronous: its answer comes through the caller's event loop,
// which therefore must run (a thread with a Qt event loop, the GUI's).
class DBusNotifier final : public Notifier {
public:
    // The numbers of the notification server's "urgency" hint: a critical notice stays until
    // the user has seen it, a normal one goes into the server's list after a while.
    enum class Urgency : unsigned char { Low = 0, Normal = 1, Critical = 2 };

    // The application's name as the server shows it, how long its answer may take, and how
    // urgent its notices are.
    explicit DBusNotifier(std::string appName, std::chrono::milliseconds answerWithin = std::chrono::seconds(2),
                          Urgency urgency = Urgency::Critical);
    void notify(const std::string& summary, const std::string& body, Shown shown) override;

private:
    std::string m_appName;
    std::chrono::milliseconds m_answerWithin;
    Urgency m_urgency;
};

} // namespace platform
