// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include "platform/notify/notifier.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <set>
#include <string>

class QMessageBox;
class QWidget;

namespace app {

// What a notice is about. Each is told on the desktop once per start, however often its cause
// comes back (an extension that goes and comes, a tray that never appears).
enum class NoticeTopic {
    XWaylandOnly,    // the session's own windows cannot be listed: only XWayland windows are seen
    OwnWindowUnseen, // the source does not list even Tamble's own window
    GnomeExtension,  // the GNOME Shell extension is not enabled, went away, or refuses this copy
    PlasmaUntrusted, // KWin hides its list from a program that no launcher names
    NoTray,          // the window cannot be minimized and there is no tray to keep it in
    SourceLost,      // the window source dropped Tamble and it is connecting again
};

// A notice as the desktop shows it: what is wrong, and in one line what the user can do. It
// never holds a window's title: the notification server is another program.
struct DesktopNotice {
    NoticeTopic topic;
    std::string summary;
    std::string todo;
};

DesktopNotice xwaylandOnlyNotice();
DesktopNotice ownWindowUnseenNotice(const std::string& source);
DesktopNotice plasmaUntrustedDesktopNotice();
DesktopNotice noTrayNotice();
DesktopNotice sourceLostNotice();

// Why the GNOME Shell extension does not serve Tamble.
enum class GnomeExtensionTrouble { NotEnabled, Refused, ForeignOwner };
DesktopNotice gnomeExtensionNotice(GnomeExtensionTrouble trouble);

// The notices about how Tamble watches, for a user who started it from a menu or at login and
// never sees its standard error: each goes to the desktop's notification server, and where none
// takes it, it waits for the main window and shows there, in a message beside it, once the user
// restores the window. The standard error lines stay with their callers.
class DesktopNotices final : public QObject {
public:
    explicit DesktopNotices(platform::Notifier& notifier);
    ~DesktopNotices() override;
    DesktopNotices(const DesktopNotices&) = delete;
    DesktopNotices& operator=(const DesktopNotices&) = delete;

    // Tells the user, unless this topic was told already since the start.
    void tell(const DesktopNotice& notice);
    // The main window, where the notices that no server took are shown once it is restored;
    // those that came before it are shown then too.
    void showIn(QWidget& window);

    // The texts that wait for the main window to be restored.
    const QStringList& waiting() const { return m_waiting; }
    // The message that shows them in the main window, or null while none does.
    QMessageBox* message() const;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showWhenRestored();

    platform::Notifier& m_notifier;
    std::set<NoticeTopic> m_told;
    QStringList m_waiting;
    QStringList m_shown;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_message;
};

} // namespace app
