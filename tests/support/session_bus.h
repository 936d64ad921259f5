// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/process.h"

#include <memory>
#include <string>

namespace testsupport {

// A D-Bus session bus of the test's own (dbus-daemon) on a socket in a folder of its own, that
// starts no services and lets every client own any name and see all traffic. Ready when the
// constructor returns (the daemon has printed its address); stopped by process id.
class SessionBus {
public:
    SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    // The value for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return m_address; }
    pid_t pid() const { return m_process->pid(); }
    void stop() { m_process->stop(); }

private:
    TempDir m_dir;
    std::string m_address;
    std::unique_ptr<Process> m_process;
};

} // namespace testsupport
