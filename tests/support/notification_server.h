// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include "tests/support/process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The stand-in for the desktop's notification server (notification_server) on a session bus:
// it owns org.freedesktop.Notifications when the constructor returns (which throws
// std::runtime_error when it cannot), and records every notice; stopped by process id.
class NotificationServer {
public:
    struct Notice {
        std::chrono::steady_clock::time_point arrived;
        std::string app;
        // The "urgency" hint as the notification server was sent it; -1: none.
        int urgency = -1;
        std::string summary;
        std::string body;
    };

    explicit NotificationServer(const std::string& busAddress);

    // The notices received so far, in order.
    std::vector<Notice> notices() const;
    pid_t pid() const { return m_process->pid(); }

private:
    TempDir m_dir;
    std::unique_ptr<Process> m_process;
};

} // namespace testsupport
