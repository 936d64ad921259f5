// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
//
// A stand-in for the desktop's notification server on a session bus (DBUS_SESSION_BUS_ADDRESS):
// it owns org.freedesktop.Notifications, answers Notify with a new id, and writes one line per
// notice on standard output as it comes:
//
//   (at start)   "ready" once the name is owned
//   per Notify   "notify NANOSECONDS<TAB>APP<TAB>URGENCY<TAB>SUMMARY<TAB>BODY", the time on the
//                monotonic clock (the one the tests' steady_clock reads) at which the call arrived,
//                and the urgency hint as a number (-1 without one)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>
#include <ctime>

namespace {

class Server final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public Q_SLOTS:
    uint Notify(const QString& app, uint /*replaces*/, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& hints, int /*timeout*/)
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const QVariant urgency = hints.value(QStringLiteral("urgency"));
        std::printf("notify %lld\t%s\t%d\t%s\t%s\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                    qPrintable(app), urgency.isValid() ? urgency.toInt() : -1, qPrintable(summary), qPrintable(body));
        std::fflush(stdout);
        return ++m_last;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    void CloseNotification(uint /*id*/) {}

private:
    uint m_last = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Server server;
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notification_server: cannot own the name: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "notification_server.moc"
