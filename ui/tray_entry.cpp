// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "ui/tray_entry.h"

#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/tray_watcher_reply.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEvent>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher answers at once; one that hangs must not hold up the start for D-Bus's 25 s.
constexpr int kWatcherTimeout = 2000; // ms

} // namespace

bool WatcherReplyHasHost(const QDBusMessage& reply)
{
    // A string or a number in the variant would read as true.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("v") ||
        reply.arguments().size() != 1 || reply.arguments().constFirst().metaType() != QMetaType::fromType<QDBusVariant>())
        return false;
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    return value.metaType() == QMetaType::fromType<bool>() && value.toBool();
}

void AskWatcherForHost(const QDBusConnection& bus, QObject* context, std::function<void(bool)> answer)
{
    if (!bus.isConnected()) {
        QTimer::singleShot(0, context, [answer = std::move(answer)] { answer(false); });
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, kWatcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Straight to the name: the bus itself answers at once that nobody owns it, and starts no
    // watcher for the question.
    get.setAutoStartService(false);
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(get, kWatcherTimeout), context);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         answer(WatcherReplyHasHost(call->reply()));
                     });
}

void TrayEntry::lookForTray(QObject* context, std::function<void(bool)> answer)
{
    AskWatcherForHost(QDBusConnection::sessionBus(), context, [answer = std::move(answer)](bool hasHost) {
        // Qt's own look comes only once a watcher with a host has answered: it asks the same one.
        answer(hasHost && QSystemTrayIcon::isSystemTrayAvailable());
    });
}

TrayEntry::TrayEntry(TForm1& form)
    : m_form(form)
{
    // The menu bar's own actions, File's and then Help's, so that a command runs exactly as it
    // does from the main window.
    for (QAction* heading : m_form.menuBar()->actions()) {
        if (!heading->menu())
            continue;
        if (!m_menu.isEmpty())
            m_menu.addSeparator();
        m_menu.addActions(heading->menu()->actions());
    }
    m_icon.setIcon(QApplication::windowIcon());
    m_icon.setToolTip(ApplicationTitle());
    m_icon.setContextMenu(&m_menu);
    // A click shows the window; a click while the user is at it puts it away again: on a desktop
    // without minimize the only other way is to close it, which ends the program.
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        // Qt's own active window stays empty where the desktop focused the window before it was
        // first hidden (sway does, at its first showing); the window's focus is told all the same.
        if (m_form.isVisible() && m_form.windowHandle() && m_form.windowHandle()->isActive())
            m_form.hide();
        else
            restore();
    });
    QApplication::setQuitOnLastWindowClosed(false);
    m_form.installEventFilter(this);
    m_icon.show();
}

TrayEntry::~TrayEntry()
{
    m_form.removeEventFilter(this);
}

void TrayEntry::restore()
{
    // Shown from here at the user's request, the window may take the focus.
    m_form.setAttribute(Qt::WA_ShowWithoutActivating, false);
    m_form.setWindowState(m_form.windowState() & ~Qt::WindowMinimized);
    m_form.show();
    m_form.raise();
    m_form.activateWindow();
}

bool TrayEntry::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_form)
        return false;
    switch (event->type()) {
    case QEvent::WindowStateChange:
        // Minimized here means back into the tray, once the state change is through.
        if (m_form.isVisible() && m_form.isMinimized()) {
            QTimer::singleShot(0, this, [this] {
                if (m_form.isMinimized())
                    m_form.hide();
            });
        }
        break;
    case QEvent::Close:
        // The main window takes every close (it asks no question), and its close ends the program.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        break;
    default:
        break;
    }
    return false;
}

TrayWatch::TrayWatch(std::function<void()> trayUp)
    : m_trayUp(std::move(trayUp))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_names = new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_names, &QDBusServiceWatcher::serviceRegistered, this, &TrayWatch::lookAgain);
    // A watcher may take its name before its host registers.
    bus.connect(QString(), kWatcherPath, kWatcher, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(lookAgain()));
}

TrayWatch::~TrayWatch() = default;

void TrayWatch::lookAgain()
{
    // One look at a time; news that comes meanwhile asks again once the answer is in, since the
    // answer may have been given before that news.
    if (m_done)
        return;
    if (m_looking) {
        m_again = true;
        return;
    }
    m_looking = true;
    TrayEntry::lookForTray(this, [this](bool available) {
        m_looking = false;
        if (m_done)
            return;
        if (available) {
            m_done = true;
            m_trayUp();
            return;
        }
        if (std::exchange(m_again, false))
            lookAgain();
    });
}
