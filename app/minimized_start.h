// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class QSocketNotifier;
class TForm1;
class TrayEntry;
class TrayWatch;

namespace platform {
class OwnToplevel;
}

namespace app {

class DesktopNotices;

// Shows the main window minimized without the focus, as its layout has it, and sees that the
// desktop keeps it out of the way. Where the desktop does not minimize it (sway tiles every
// window and focuses the newest), the window leaves the desktop again at once and a status item
// in the panel's tray stands for it, as the minimized application's entry would. Without a tray
// the window stays, since nothing else could reach it, and one line says why; a tray that comes
// up later (a panel started at login beside Tamble) takes the window in, unless the user has one
// of its dialogs or menus open. That line is told on the desktop too, where notices is given.
//
// A wlroots compositor tells what it did: it lists the window to taskbars, minimized or not. A
// window listed as shown is asked to minimize, as a taskbar asks (labwc maps every new window,
// whatever state it asks for, and minimizes it then), and what the compositor has done when it
// answers holds. Every other desktop is left to honour the request as it always was: X11 window
// managers, KWin and GNOME Shell do. Their WM_STATE would tell too, but only as it stands when it
// is read, which a user who restores the window at once has already changed.
class MinimizedStart final : public QObject {
public:
    explicit MinimizedStart(TForm1& form, DesktopNotices* notices = nullptr);
    ~MinimizedStart() override;
    MinimizedStart(const MinimizedStart&) = delete;
    MinimizedStart& operator=(const MinimizedStart&) = delete;

private:
    void toplevelNews();
    // What the compositor did with the window; connected is false once it went away.
    void decide(bool connected);
    void inTheWay();
    void moveToTray();

    TForm1& m_form;
    DesktopNotices* m_notices;
    bool m_decided = false;
    std::unique_ptr<platform::OwnToplevel> m_toplevel;
    std::unique_ptr<QSocketNotifier> m_toplevelNews;
    QTimer m_minimizeBound;
    std::unique_ptr<TrayWatch> m_trayWatch;
    std::unique_ptr<TrayEntry> m_tray;
};

} // namespace app
