// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
//
// Another program of the session that takes a name that Tamble reads and speaks in forms of its
// own. As the GNOME Shell extension it answers GetWindows as told, and sends a signal for each
// line on its standard input (answered by "sent"); as the StatusNotifierItem watcher it answers
// the property IsStatusNotifierHostRegistered as told. Prints "ready" once it owns the name.
// Usage: bus_stand_in <bus address> shell:<good|au|a(tss)|s|two|many|long>
//        bus_stand_in <bus address> watcher:<vb|vs|vi|b|s|silent>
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

// Plays one of two D-Bus roles for a test, with the role and the form of its answers fixed by the
// second argument at start. main connects to the given bus, puts a StandIn object on the role's
// path, takes the role's name and then runs the event loop. Method calls reach
// StandIn::handleMessage, which builds its reply from the stored form through replyFor or
// hostAnswerFor. Lines on standard input take a separate path through signalFor, whatever the role
// or form.
const QString kName = QStringLiteral("org.tamble.WindowList");
const QString kPath = QStringLiteral("/org/tamble/WindowList");
const QString kInterface = QStringLiteral("org.tamble.WindowList");
const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

struct Tsb {
    qulonglong id = 0;
    QString title;
    bool minimized = false;
};
// Differs from Tsb only in its last field, so the list goes out as a(tss) where Tsb gives a(tsb).
struct Tss {
    qulonglong id = 0;
    QString title;
    QString other;
};

// The begin and end calls make the three fields one D-Bus structure; without them they would be
// three loose values. The order here sets the signature.
QDBusArgument& operator<<(QDBusArgument& a, const Tsb& w)
{
    a.beginStructure();
    a << w.id << w.title << w.minimized;
    a.endStructure();
    return a;
}
// qDBusRegisterMetaType needs a reader beside the writer, and it must take the fields in the order
// they were written.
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

// The macro specialises a Qt template, so it must stand at global scope; hence the anonymous
// namespace closes before it and opens again after.
Q_DECLARE_METATYPE(Tsb)
Q_DECLARE_METATYPE(Tss)

namespace {

// Each element of the returned list becomes one argument of the reply, so "two" yields a(tsb)
// followed by s. The form is looked up when a call arrives, so an unknown one ends the process
// then, with status 2.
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
    if (form == "many") {
        QList<Tsb> windows;
        for (qulonglong id = 0; id < 5000; ++id)
            windows.append({id, title, false});
        return {QVariant::fromValue(windows)};
    }
    // The title has 25 characters, so this one has 100025.
    if (form == "long")
        return {QVariant::fromValue(QList<Tsb>{{7, title + QString(100000, QLatin1Char('x')), false}})};
    std::fprintf(stderr, "bus_stand_in: no reply form %s\n", form.c_str());
    std::exit(2);
}

// The watcher's answer to Get(IsStatusNotifierHostRegistered): its own form is a variant of a boolean.
QList<QVariant> hostAnswerFor(const std::string& form)
{
    if (form == "vb")
        return {QVariant::fromValue(QDBusVariant(true))};
    if (form == "vs")
        return {QVariant::fromValue(QDBusVariant(QStringLiteral("true")))};
    if (form == "vi")
        return {QVariant::fromValue(QDBusVariant(1))};
    // Without the QDBusVariant wrapper the reply's signature is b instead of v.
    if (form == "b")
        return {true};
    if (form == "s")
        return {QStringLiteral("true")};
    std::fprintf(stderr, "bus_stand_in: no watcher form %s\n", form.c_str());
    std::exit(2);
}

// Any kind that starts with "changed" becomes WindowChanged and every other, even an empty line,
// WindowClosed. A kind that matches no branch goes out without arguments: "changed-x" gives a bare
// WindowChanged.
QDBusMessage signalFor(const std::string& kind)
{
    const bool changed = kind.rfind("changed", 0) == 0;
    QDBusMessage s = QDBusMessage::createSignal(kPath, kInterface, changed ? QStringLiteral("WindowChanged")
                                                                           : QStringLiteral("WindowClosed"));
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

class StandIn final : public QDBusVirtualObject {
public:
    StandIn(bool watcher, std::string form)
        : m_watcher(watcher)
        , m_form(std::move(form))
    {
    }
    QString introspect(const QString&) const override { return {}; }
    // True tells QtDBus that the message is dealt with, false leaves the answer to QtDBus. So
    // "silent" must still return true, or the caller would get an error instead of waiting.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (m_watcher && message.member() == QLatin1String("Get")) {
            // "silent": a watcher that takes the question and never answers.
            if (m_form != "silent")
                connection.send(message.createReply(hostAnswerFor(m_form)));
        }
        else if (!m_watcher && message.member() == QLatin1String("GetWindows"))
            connection.send(message.createReply(replyFor(m_form)));
        else
            return false;
        return true;
    }

private:
    bool m_watcher;
    std::string m_form;
};

} // namespace

int main(int argc, char** argv)
{
    // A wrong argument count gives an empty role, which fails both prefix tests below, so argv[1]
    // is read only when it exists.
    const std::string role = argc == 3 ? argv[2] : "";
    const bool watcher = role.rfind("watcher:", 0) == 0;
    if (!watcher && role.rfind("shell:", 0) != 0) {
        std::fprintf(stderr, "usage: bus_stand_in <bus address> shell:<form>|watcher:<form>\n");
        return 2;
    }
    // "shell:a(tss)" has its colon at 5, so the form is "a(tss)".
    const std::string form = role.substr(role.find(':') + 1);
    QCoreApplication app(argc, argv);
    // QtDBus can marshal these types only once they are registered, and each list type needs its
    // own call after its element.
    qDBusRegisterMetaType<Tsb>();
    qDBusRegisterMetaType<Tss>();
    qDBusRegisterMetaType<QList<Tsb>>();
    qDBusRegisterMetaType<QList<Tss>>();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), QStringLiteral("stand-in"));
    StandIn object(watcher, form);
    const QString name = watcher ? kWatcherName : kName;
    // The object goes first, so that whoever sees the name appear already finds the path
    // answering.
    if (!bus.registerVirtualObject(watcher ? kWatcherPath : kPath, &object) || !bus.registerService(name)) {
        std::fprintf(stderr, "bus_stand_in: cannot take %s\n", qPrintable(name));
        return 1;
    }

    std::string line;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        // One byte per activation never blocks the event loop, and bytes still waiting activate
        // the notifier again. End of input ends the program with status 0 and drops an unfinished
        // line.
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
        // Output to a pipe is buffered in full, so without the flush the reader would wait for a
        // line that never comes.
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
