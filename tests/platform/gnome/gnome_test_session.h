// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/gnome/gnome_window_list.h"
#include "tests/platform/gnome/owner_stand_in.h"
#include "tests/support/gnome_shell_server.h"

#include <memory>
#include <string>
#include <vector>

// What the GNOME window-list tests share: the event loop that the program would run between
// ticks, and a GnomeWindowList on a shell's own session bus with XWayland walked in its place
// while it does not serve.
namespace gnometest {

// The built extension that the shell of this machine loads.
std::string extensionDir();

// The QCoreApplication that QtDBus delivers its signals through, made once per process.
void ensureApplication();

// A GnomeWindowList with the event loop run before each walk, as it runs between the program's
// ticks; records the notices it gives.
class PumpedList final : public platform::WindowList {
public:
    explicit PumpedList(const testsupport::GnomeShellServer& shell);
    ~PumpedList() override;

    void enumWindows(platform::WNDENUMPROC proc, platform::LPARAM lParam) override;
    int windowText(platform::HWND window, char* buffer, int count) override;
    bool isWindowVisible(platform::HWND window) override;
    bool connectionLost() const override;
    std::string lostMessage() const override;

    platform::GnomeWindowList& list() { return *m_list; }
    const std::vector<std::string>& notices() const { return m_owner->notices; }

private:
    std::string m_connectionName;
    std::unique_ptr<OwnerStandIn> m_owner;
    std::unique_ptr<platform::GnomeWindowList> m_list;
};

} // namespace gnometest
