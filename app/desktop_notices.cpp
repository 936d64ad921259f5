// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "app/desktop_notices.h"

#include "platform/own_executable.h"

#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

namespace app {

DesktopNotice xwaylandOnlyNotice()
{
    return {NoticeTopic::XWaylandOnly, "Tamble95 sees only XWayland windows on this desktop",
            "A connection window of a native Wayland program is missed: start that program under XWayland "
            "(QT_QPA_PLATFORM=xcb for a Qt program, GDK_BACKEND=x11 for a GTK one)."};
}

DesktopNotice ownWindowUnseenNotice(const std::string& source)
{
    return {NoticeTopic::OwnWindowUnseen, "Tamble95 may not see the connection window",
            "The window source \"" + source +
                "\" does not list even Tamble's own window: start Tamble with --window-source naming another "
                "(tamble95 --help lists them)."};
}

DesktopNotice plasmaUntrustedDesktopNotice()
{
    return {NoticeTopic::PlasmaUntrusted, "KDE Plasma does not show its windows to this copy of Tamble95",
            "Put a launcher with Exec=" + platform::ownExecutable() +
                " and X-KDE-Wayland-Interfaces=org_kde_plasma_window_management into ~/.local/share/applications "
                "and start Tamble again."};
}

DesktopNotice noTrayNotice()
{
    return {NoticeTopic::NoTray, "Tamble95's window cannot be minimized on this desktop",
            "Leave it open while you wait for the connection, or start a panel with a system tray (a "
            "StatusNotifierItem host) and the window moves there."};
}

DesktopNotice sourceLostNotice()
{
    return {NoticeTopic::SourceLost, "Tamble95 lost the desktop's window list for a moment",
            "The desktop dropped Tamble's connection, as it does with a program that falls far behind; Tamble "
            "connected again and watches on. If it keeps happening, close programs that retitle their windows "
            "nonstop."};
}

DesktopNotice gnomeExtensionNotice(GnomeExtensionTrouble trouble)
{
    switch (trouble) {
    case GnomeExtensionTrouble::Refused:
        return {NoticeTopic::GnomeExtension, "Tamble's GNOME Shell extension refused this copy of Tamble95",
                "Put a launcher org.tamble.Tamble.desktop with Exec=" + platform::ownExecutable() +
                    " into ~/.local/share/applications and start Tamble again."};
    case GnomeExtensionTrouble::ForeignOwner:
        return {NoticeTopic::GnomeExtension, "Tamble95 cannot see native Wayland windows on GNOME",
                "Another program holds the name of Tamble's GNOME Shell extension (org.tamble.WindowList) on the "
                "session bus: end it, or log out and in again."};
    case GnomeExtensionTrouble::NotEnabled:
        break;
    }
    // gnome-extensions enables an extension that the shell knows at once; one installed since the
    // login is known to a Wayland shell only from the next login on.
    return {NoticeTopic::GnomeExtension, "Tamble95 cannot see native Wayland windows on GNOME",
            "Run: gnome-extensions enable window-list@tamble (on Wayland, an extension installed since you "
            "logged in works only after a new login)."};
}

DesktopNotices::DesktopNotices(platform::Notifier& notifier)
    : m_notifier(notifier)
{
}

DesktopNotices::~DesktopNotices() = default;

void DesktopNotices::tell(const DesktopNotice& notice)
{
    if (!m_told.insert(notice.topic).second)
        return;
    const QString text = QString::fromStdString(notice.summary) + QLatin1Char('\n') + QString::fromStdString(notice.todo);
    // The answer may come after the end of the program's loop, when this is gone.
    QPointer<DesktopNotices> self(this);
    m_notifier.notify(notice.summary, notice.todo, [self, text](bool shown) {
        if (shown || !self)
            return;
        self->m_waiting.append(text);
        self->showWhenRestored();
    });
}

void DesktopNotices::showIn(QWidget& window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = &window;
    window.installEventFilter(this);
    showWhenRestored();
}

QMessageBox* DesktopNotices::message() const
{
    return m_message;
}

bool DesktopNotices::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || (m_waiting.isEmpty() && !m_message))
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowStateChange || type == QEvent::Show || type == QEvent::Hide) {
        // After the event, when the window's state is the new one.
        QTimer::singleShot(0, this, [this] { showWhenRestored(); });
    }
    return false;
}

void DesktopNotices::showWhenRestored()
{
    // A minimized or hidden window is not where the user looks; it is shown when they bring it up.
    // A message not yet closed goes away with its window (into the tray, say) and comes back with it.
    const bool restored = m_window && m_window->isVisible() && !m_window->isMinimized();
    if (m_message && m_message->isVisible() != restored) {
        m_message->setVisible(restored);
    }
    if (m_waiting.isEmpty() || !restored)
        return;
    // A message that the user closed was read: a later notice comes alone.
    if (!m_message)
        m_shown.clear();
    m_shown += m_waiting;
    m_waiting.clear();
    const QString text = m_shown.join(QStringLiteral("\n\n"));
    if (m_message) {
        m_message->setText(text);
        return;
    }
    m_message = new QMessageBox(QMessageBox::Information, QStringLiteral("Tamble95"), text, QMessageBox::Ok, m_window);
    m_message->setAttribute(Qt::WA_DeleteOnClose);
    m_message->setModal(false);
    // Beside the window, which keeps the focus the user gave it.
    m_message->setAttribute(Qt::WA_ShowWithoutActivating);
    m_message->show();
}

} // namespace app
