// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/wayland/wayland_connection.h"
#include "platform/window_list.h"

#include <memory>
#include <string>

namespace platform {

// The windows that KWin (KDE Plasma) lists through Plasma's window management, mirrored from
// its events, so that a walk over a quiet desktop sends the compositor nothing. KWin shows the
// interface only to a program that a launcher entry names; see plasmaUntrustedNotice().
class PlasmaWindowList final : public WindowList {
public:
    static constexpr const char* kInterface = "org_kde_plasma_window_management";
    // Older versions cannot let go of a window (org_kde_plasma_window.destroy came with 4).
    static constexpr std::uint32_t kMinimumVersion = 4;
    // From this version on KWin tells the stacking order only when asked (KWin 6), and the list
    // follows windows by uuid; below it, the list binds kOlderKWinVersion (why: see the source).
    static constexpr std::uint32_t kStackingOrderVersion = 17;
    static constexpr std::uint32_t kOlderKWinVersion = 10;
    // The newest version that this build speaks: what the protocol's XML that it was built
    // from describes, up to the newest that the list was written for.
    static const std::uint32_t kNewestVersion;

    // The list over this connection when KWin offers its window management at a version we speak;
    // the connection is taken only then. Otherwise nullptr, and the connection stays the caller's.
    static std::unique_ptr<PlasmaWindowList> open(std::unique_ptr<WaylandConnection>& connection);

    // Binds the window management that the connection offers (see kInterface) and reads the list
    // once: at the newest version that both speak when KWin offers kStackingOrderVersion or
    // later, else at kOlderKWinVersion. A benchmark that shows why may name the version to bind
    // at most instead (forcedNewest, 0 for the choice above).
    PlasmaWindowList(std::unique_ptr<WaylandConnection> connection, const WaylandConnection::Global& manager,
                     std::uint32_t forcedNewest = 0);
    ~PlasmaWindowList() override;
    PlasmaWindowList(const PlasmaWindowList&) = delete;
    PlasmaWindowList& operator=(const PlasmaWindowList&) = delete;

    void enumWindows(WNDENUMPROC proc, LPARAM lParam) override;
    int windowText(HWND window, char* buffer, int count) override;
    bool isWindowVisible(HWND window) override;
    bool connectionLost() const override;
    std::string lostMessage() const override;
    int eventDescriptor() const override;
    void readEvents() override;

    // The application id that KWin gives a listed window, which Plasma's task manager matches to
    // a launcher: a native window's app_id, or what KWin makes of an X11 window. Empty where KWin
    // names none or the window is not listed.
    std::string appId(HWND window) const;

    const WaylandConnection& connection() const;
    // The version bound, for tests and diagnostics.
    std::uint32_t version() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// True when the session looks like KDE Plasma: XDG_CURRENT_DESKTOP names KDE, or the
// compositor offers globals that only KWin offers.
bool isPlasmaSession(const WaylandConnection& connection);

// The line for standard error when KWin hides its window list from this program: where the
// launcher must go and what it must say, for the executable that is running now.
std::string plasmaUntrustedNotice();

} // namespace platform
