// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class QDBusServiceWatcher;
class TForm1;

// The minimized application's entry on a desktop that cannot minimize the main window: a status
// item in the panel's tray, with the program icon and the application title. Activating it
// shows the main window, normal and focused, and activating it while the window is the active
// one takes the window back; so does minimizing the shown window. Its menu holds the main menu's
// own commands, so they run through the same handlers. The window
// is hidden while the item stands for it, and a hidden window is no visible window to Qt: the
// program ends with the main window's close, shown or not, and not with its last visible window
// (an error box that a command of the item's menu showed, say).
class TrayEntry final : public QObject {
public:
    // The main window is hidden already, or is hidden by the caller.
    explicit TrayEntry(TForm1& form);
    ~TrayEntry() override;
    TrayEntry(const TrayEntry&) = delete;
    TrayEntry& operator=(const TrayEntry&) = delete;

    // Asks, without waiting, whether a tray is there to show the item: a StatusNotifierItem
    // watcher on the session bus that has a host (a panel's tray) registered. answer runs once,
    // in a later turn of the loop and never after context is gone; no answer within 2 s is no.
    // Qt settles at its first look, once per process, whether such a tray is there, so Qt is
    // asked only once the watcher said yes: a panel that comes up a moment after Tamble (both
    // started at login) still gets the item.
    static void lookForTray(QObject* context, std::function<void(bool)> answer);

    // Shows the main window normal and focused.
    void restore();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TForm1& m_form;
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};

// Calls back once, when a tray comes up after the start found none.
class TrayWatch final : public QObject {
    Q_OBJECT

public:
    explicit TrayWatch(std::function<void()> trayUp);
    ~TrayWatch() override;
    TrayWatch(const TrayWatch&) = delete;
    TrayWatch& operator=(const TrayWatch&) = delete;

private:
    // QtDBus hands signals to slots that it finds by name.
    Q_SLOT void lookAgain();

    std::function<void()> m_trayUp;
    QDBusServiceWatcher* m_names = nullptr;
    bool m_done = false;
    bool m_looking = false;
    bool m_again = false; // news came while a look was under way
};
