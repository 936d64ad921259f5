// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "tests/support/notification_server.h"

#include <sstream>
#include <stdexcept>

namespace testsupport {

NotificationServer::NotificationServer(const std::string& busAddress)
{
    const std::string log = m_dir.file("notices.log");
    m_process = std::make_unique<Process>(std::vector<std::string>{TAMBLE_NOTIFICATION_SERVER},
                                          std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", busAddress}},
                                          log);
    // Its own word that it owns the name, or its end. Its log holds Qt's own warnings too (a
    // locale, say), so the word is looked for as a line of its own.
    auto saidReady = [log] { return ("\n" + readFile(log)).find("\nready\n") != std::string::npos; };
    const bool ready = waitFor([&] { return saidReady() || !m_process->running(); }, std::chrono::seconds(10));
    if (!ready || !saidReady())
        throw std::runtime_error("the notification server did not start: " + readFile(log));
}

std::vector<NotificationServer::Notice> NotificationServer::notices() const
{
    std::vector<Notice> notices;
    std::istringstream lines(readFile(m_dir.file("notices.log")));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("notify ", 0) != 0)
            continue;
        std::istringstream fields(line.substr(7));
        std::string nanoseconds;
        std::string urgency;
        Notice notice;
        std::getline(fields, nanoseconds, '\t');
        std::getline(fields, notice.app, '\t');
        std::getline(fields, urgency, '\t');
        notice.urgency = std::stoi(urgency);
        std::getline(fields, notice.summary, '\t');
        std::getline(fields, notice.body);
        notice.arrived = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::stoll(nanoseconds)));
        notices.push_back(std::move(notice));
    }
    return notices;
}

} // namespace testsupport
