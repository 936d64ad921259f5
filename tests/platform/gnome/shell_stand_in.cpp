// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
//
// Another program of the session that takes the GNOME Shell extension's name and speaks in forms
// of its own: it answers GetWindows as its first argument says, and sends a signal for each line
// on its standard input (answered by "sent"). Prints "ready" once it owns the name.
// Usage: shell_stand_in <bus address> <reply: good|au|a(tss)|s|two|many|long>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QList>
#include <QSocketNotifier>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The bus name and the interface name are the same text but have separate roles: registerService
// takes the first, and signals are sent under the second.
const QString kName = QStringLiteral("org.tamble.WindowList");
const QString kPath = QStringLiteral("/org/tamble/WindowList");
const QString kInterface = QStringLiteral("org.tamble.WindowList");

// Marshalled as the D-Bus struct (tsb), so a QList of it is a(tsb), the array that the "good" form
// replies with.
struct Tsb {
    qulonglong id = 0;
    QString title;
    bool minimized = false;
};
// Differs from Tsb only in its third field, a string where Tsb has a bool, which makes the list
// a(tss).
struct Tss {
    qulonglong id = 0;
    QString title;
    QString other;
};

// The order and types of the fields streamed here fix the D-Bus signature, so they must match the
// reading operator below.
QDBusArgument& operator<<(QDBusArgument& a, const Tsb& w)
{
    a.beginStructure();
    a << w.id << w.title << w.minimized;
    a.endStructure();
    return a;
}
// This program reads no Tsb, but qDBusRegisterMetaType needs both operators to compile.
const QDBusArgument& operator>>(const QDBusArgument& a, Tsb& w)
{
    a.beginStructure();
    a >> w.id >> w.title >> w.minimized;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const Tss& w)
{
    a.beginStructure();
    a << w.id << w.title << w.other;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Tss& w)
{
    a.beginStructure();
    a >> w.id >> w.title >> w.other;
    a.endStructure();
    return a;
}

} // namespace

// The macro specialises a Qt template and must stand at global scope, so the unnamed namespace is
// closed around it.
Q_DECLARE_METATYPE(Tsb)
Q_DECLARE_METATYPE(Tss)

namespace {

// Each QVariant in the list becomes one argument of the reply, so "two" sends an array followed by
// a separate string.
QList<QVariant> replyFor(const std::string& form)
{
    const QString title = QStringLiteral("Connected to Stand-in ISP");
    if (form == "good")
        return {QVariant::fromValue(QList<Tsb>{{7, title, false}})};
    if (form == "au")
        return {QVariant::fromValue(QList<uint>{7, 8})};
    if (form == "a(tss)")
        return {QVariant::fromValue(QList<Tss>{{7, title, QStringLiteral("x")}})};
    if (form == "s")
        return {title};
    if (form == "two")
        return {QVariant::fromValue(QList<Tsb>{{7, title, false}}), title};
    // 5000 entries with ids 0 to 4999, all with the same title.
    if (form == "many") {
        QList<Tsb> windows;
        for (qulonglong id = 0; id < 5000; ++id)
            windows.append({id, title, false});
        return {QVariant::fromValue(windows)};
    }
    // One entry whose title is 25 + 100000 = 100025 characters long.
    if (form == "long")
        return {QVariant::fromValue(QList<Tsb>{{7, title + QString(100000, QLatin1Char('x')), false}})};
    // main does not look at the form, so an unknown one ends the program at the first GetWindows
    // call.
    std::fprintf(stderr, "shell_stand_in: no reply form %s\n", form.c_str());
    std::exit(2);
}

QDBusMessage signalFor(const std::string& kind)
{
    // A search backwards from position 0 can match only at the start, so this tests for a prefix;
    // any other line, even an empty one, becomes WindowClosed.
    const bool changed = kind.rfind("changed", 0) == 0;
    QDBusMessage s = QDBusMessage::createSignal(kPath, kInterface, changed ? QStringLiteral("WindowChanged")
                                                                           : QStringLiteral("WindowClosed"));
    // The values go out as separate arguments, not as a struct, and the casts make the ids 64-bit
    // unsigned (t). A kind that matches no branch, such as plain "closed", is sent without
    // arguments.
    if (kind == "changed-good")
        s << qulonglong(9) << QStringLiteral("Connected to Signalled ISP") << false;
    else if (kind == "changed-ts")
        s << qulonglong(9) << QStringLiteral("Connected to Signalled ISP");
    else if (kind == "changed-sss")
        s << QStringLiteral("9") << QStringLiteral("Connected to Signalled ISP") << QStringLiteral("false");
    else if (kind == "changed-long")
        s << qulonglong(9) << QString(100000, QLatin1Char('x')) << false;
    else if (kind == "closed-s")
        s << QStringLiteral("7");
    else if (kind == "closed-tt")
        s << qulonglong(7) << qulonglong(8);
    return s;
}

// A virtual object is handed the raw message, so the reply's signature can follow m_form; an
// ordinary exported slot would be tied to its return type.
class StandIn final : public QDBusVirtualObject {
public:
    explicit StandIn(std::string form)
        : m_form(std::move(form))
    {
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false tells QtDBus that the call was not handled here.
        if (message.member() != QLatin1String("GetWindows"))
            return false;
        connection.send(message.createReply(replyFor(m_form)));
        return true;
    }

private:
    std::string m_form;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: shell_stand_in <bus address> <reply form>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    // Needed before the first reply, since QtDBus cannot marshal unregistered types. The lists
    // need registering as well as their elements; QList<uint> is already known to QtDBus.
    qDBusRegisterMetaType<Tsb>();
    qDBusRegisterMetaType<Tss>();
    qDBusRegisterMetaType<QList<Tsb>>();
    qDBusRegisterMetaType<QList<Tss>>();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("stand-in"));
    StandIn object(argv[2]);
    // The object goes first, so that a program that sees the name appear finds the path already
    // served.
    if (!bus.registerVirtualObject(kPath, &object) || !bus.registerService(kName)) {
        std::fprintf(stderr, "shell_stand_in: cannot take %s\n", qPrintable(kName));
        return 1;
    }

    std::string line;
    // Input is watched from the event loop, so GetWindows is still answered between lines.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        // One byte is taken per activation, and the notifier fires again while more are waiting.
        // End of input or a read error ends the program with 0, and an unfinished line is dropped.
        // For "closed-s" and a newline, eight activations fill the line and the ninth sends the
        // signal.
        if (::read(0, &c, 1) != 1) {
            QCoreApplication::exit(0);
            return;
        }
        if (c != '\n') {
            line += c;
            return;
        }
        bus.send(signalFor(line));
        line.clear();
        std::printf("sent\n");
        // Output to a pipe is buffered in blocks, so without the flush a program waiting for
        // "sent" would not see it.
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
