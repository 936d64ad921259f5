// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/window_list.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <memory>
#include <string>

namespace platform {

// The windows of a GNOME Shell session, as Tamble's shell extension publishes them on the
// session bus: read once, then kept from the extension's signals, so a quiet tick makes no
// call on the bus. While the extension is not there (not installed, disabled, or the shell
// restarting), or refuses this program (no launcher org.tamble.Tamble.desktop names it), the list
// lists nothing and says so through its notice handler, so that its owner can walk another list
// meanwhile; it goes on hearing the bus all the same, asks the extension again as soon as its name
// comes back, and says when it serves again. Lives in the Qt event loop's thread, which delivers
// the signals, and with them every notice, between ticks.
class GnomeWindowList final : public QObject, public WindowList {
    Q_OBJECT

public:
    static constexpr const char* kBusName = "org.tamble.WindowList";
    static constexpr const char* kObjectPath = "/org/tamble/WindowList";
    static constexpr const char* kInterface = "org.tamble.WindowList";
    static constexpr const char* kExtensionUuid = "window-list@tamble";

    // What a notice says happened.
    enum class NoticeCause {
        NotEnabled,   // at the start, the extension is not there
        WentAway,     // the extension that served us left the bus
        Refused,      // the extension does not serve this program
        ForeignOwner, // another program holds the extension's name
        EnabledAgain, // the extension serves us again
    };
    // Receives one line for the user each time the list stops serving or serves again, and why:
    // every cause but EnabledAgain means that it lists nothing until further notice. Called from
    // the constructor, and otherwise from the event loop as the bus tells, never from a walk.
    using NoticeHandler = std::function<void(const std::string& line, NoticeCause cause)>;

    // True in a GNOME session on Wayland, where this list is the source to use: XDG_CURRENT_DESKTOP
    // names GNOME, or names no desktop (a service, a script) while GNOME Shell is on the bus.
    static bool isGnomeWaylandSession(const QDBusConnection& bus);

    // Reads the extension's list at once when its name is on the bus; otherwise tells why through
    // notice before it returns.
    GnomeWindowList(QDBusConnection bus, NoticeHandler notice);
    ~GnomeWindowList() override;
    GnomeWindowList(const GnomeWindowList&) = delete;
    GnomeWindowList& operator=(const GnomeWindowList&) = delete;

    void enumWindows(WNDENUMPROC proc, LPARAM lParam) override;
    int windowText(HWND window, char* buffer, int count) override;
    bool isWindowVisible(HWND window) override;
    bool connectionLost() const override;
    std::string lostMessage() const override;
    void readEvents() override;

    // True while the extension serves this list; false while the list lists nothing.
    bool usingExtension() const;
    // The bus connection's unique name, for benchmarks that count what it sends.
    QString uniqueBusName() const;

private:
    // QtDBus hands signals to slots that it finds by name.
    Q_SLOT void onWindowChanged(const QDBusMessage& signal);
    Q_SLOT void onWindowClosed(const QDBusMessage& signal);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
