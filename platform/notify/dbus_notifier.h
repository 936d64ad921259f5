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
    // The application's name as the server shows it, and how long its answer may take.
    explicit DBusNotifier(std::string appName, std::chrono::milliseconds answerWithin = std::chrono::seconds(2));
    void notify(const std::string& summary, const std::string& body, Shown shown) override;

private:
    std::string m_appName;
    std::chrono::milliseconds m_answerWithin;
};

} // namespace platform
