// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/compositor.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// KWin (KDE Plasma's compositor) with its virtual back end and the QPainter renderer, inside a
// D-Bus session of its own, with a private runtime folder and HOME. KWin shows its window list
// only to programs that a launcher in that HOME's ~/.local/share/applications names; KWin 6 also
// needs the application menu that a Plasma session has.
class KWinServer final : public Compositor {
public:
    struct Options {
        bool xwayland = true;
        int width = 1024;
        int height = 768;
        // Executables (absolute paths) to name in launchers with X-KDE-Wayland-Interfaces,
        // so that KWin offers them org_kde_plasma_window_management.
        std::vector<std::string> trusted;
    };

    explicit KWinServer(Options options);
    // With these launchers (.desktop files) beside those of Options::trusted, copied as they are.
    KWinServer(Options options, const std::vector<std::string>& launchers);
    KWinServer();
    ~KWinServer() override;
    KWinServer(const KWinServer&) = delete;
    KWinServer& operator=(const KWinServer&) = delete;

    std::string waylandSocket() const override { return m_socket; }
    std::string xDisplay() const override { return m_xDisplay; }
    std::map<std::string, std::string> clientEnv() const override;
    pid_t pid() const override { return m_process->pid(); }
    void stop() override { m_process->stop(); }
    // What KWin has logged so far, for failure messages.
    std::string log() const;

    // Empty when KWin can run here; otherwise why not, for GTEST_SKIP().
    static std::string unavailableReason();
    // The running program's own executable, symbolic links resolved.
    static std::string selfExecutable();

private:
    void writeLauncher(const std::string& executable, int index) const;
    void writeApplicationMenu() const;

    TempDir m_dir;
    std::string m_home;
    std::string m_runtime;
    std::string m_socket;
    std::string m_xDisplay;
    std::map<std::string, std::string> m_sessionEnv; // what KWin hands the programs it starts
    std::unique_ptr<Process> m_process;
};

} // namespace testsupport
