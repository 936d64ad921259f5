// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "platform/notify/dbus_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace platform {

// Each notice becomes one asynchronous Notify call on the session bus, and a watcher made for that
// call turns the server's answer into shown(true) or shown(false). Notices share no pending state,
// so several can wait at once.
DBusNotifier::DBusNotifier(std::string appName, std::chrono::milliseconds answerWithin, Urgency urgency)
    : m_appName(std::move(appName))
    , m_answerWithin(answerWithin)
    , m_urgency(urgency)
{
}

void DBusNotifier::notify(const std::string& summary, const std::string& body, Shown shown)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Here shown runs before notify returns, so the caller must be ready for that.
    if (!bus.isConnected()) {
        shown(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The uchar makes QtDBus send a D-Bus byte, the type this hint has; an int would go out as
    // another type.
    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(static_cast<uchar>(m_urgency))}};
    call << QString::fromStdString(m_appName) << uint(0) << QString() << QString::fromStdString(summary)
         << QString::fromStdString(body) << QStringList() << hints << int(-1);
    // The watcher has no parent, so its handler must free it. A missing answer also ends in
    // finished, as an error, after 2000 ms by default.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(m_answerWithin.count())));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [shown = std::move(shown)](QDBusPendingCallWatcher* done) {
                         const QDBusPendingReply<uint> reply = *done;
                         done->deleteLater();
                         // The id is the server's word that it took the notice; a reply of
                         // another type is no such word.
                         shown(!reply.isError() && reply.isValid());
                     });
}

} // namespace platform
