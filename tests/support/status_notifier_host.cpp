// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// A stand-in for a panel's tray on the session bus (DBUS_SESSION_BUS_ADDRESS): it owns
// org.kde.StatusNotifierWatcher, counts as a registered host, records every item that registers,
// and reads the last one's properties and menu as a panel would. Driven line by line on standard
// input, each line answered by one line on standard output:
//
//   status_notifier_host [--no-host]    --no-host: a watcher whose host has not registered
//   (at start)     "ready" once the watcher's name is owned
//   items          "items N SERVICE..."  every registration so far, in order
//   tooltip        "tooltip TITLE"  the last item's tool tip title
//   icon FILE      "icon same" when one of the item's pixmaps is an image of FILE pixel for pixel,
//                  else "icon differs: ..." naming the sizes it has
//   menu           "menu LABEL|LABEL|..."  the item's menu as a host shows it: labels without
//                  their access-key underscores, "-" for a separator, submenus in brackets
//   activate       "ok" once the item's Activate has been answered
//   click LABEL    "ok" once the menu entry of that label has been sent "clicked"
//   host           "ok" once a host has registered with the watcher (a panel's tray that came up)
//   anything else, or a failure: "error TEXT"
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QImage>
#include <QImageReader>
#include <QSocketNotifier>
#include <QStringList>
#include <QtEndian>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// The watcher's side of the protocol, exported as it stands.
class Watcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit Watcher(bool host)
        : m_host(host)
    {
    }

    QStringList registeredItems() const { return m_items; }
    bool hostRegistered() const { return m_host; }
    void registerHost()
    {
        m_host = true;
        Q_EMIT StatusNotifierHostRegistered();
    }
    int protocolVersion() const { return 0; }

    // Where the last item lives: its bus name and object path.
    QString itemService;
    QString itemPath;

public Q_SLOTS:
    // An item names its own bus name, or an object path on the caller's connection.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        const bool path = service.startsWith(QLatin1Char('/'));
        itemService = path ? message.service() : service;
        itemPath = path ? service : QStringLiteral("/StatusNotifierItem");
        m_items.append(itemService);
        Q_EMIT StatusNotifierItemRegistered(itemService);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    bool m_host;
    QStringList m_items;
};

struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray argb; // ARGB32, network byte order
};

struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

const QDBusArgument& operator>>(const QDBusArgument& in, MenuEntry& entry)
{
    in.beginStructure();
    in >> entry.id >> entry.properties;
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        MenuEntry sub;
        child.variant().value<QDBusArgument>() >> sub;
        entry.children.append(sub);
    }
    in.endArray();
    in.endStructure();
    return in;
}

class Host {
public:
    Host(QDBusConnection bus, Watcher& watcher)
        : m_bus(std::move(bus))
        , m_watcher(watcher)
    {
    }

    std::string answer(const std::string& line)
    {
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        const QString argument = space == std::string::npos ? QString() : QString::fromStdString(line.substr(space + 1));
        if (command == "host") {
            m_watcher.registerHost();
            return "ok";
        }
        if (command == "items")
            return "items " + std::to_string(m_watcher.registeredItems().size()) + " " +
                   m_watcher.registeredItems().join(QLatin1Char(' ')).toStdString();
        if (m_watcher.itemService.isEmpty())
            return "error no item has registered";
        if (command == "tooltip")
            return tooltip();
        if (command == "icon")
            return icon(argument);
        if (command == "menu")
            return "menu " + describe(menu().children).toStdString();
        if (command == "activate")
            return call(m_watcher.itemService, m_watcher.itemPath, kItemInterface, QStringLiteral("Activate"),
                        {0, 0});
        if (command == "click")
            return click(argument);
        return "error unknown command \"" + line + "\"";
    }

private:
    QVariant property(const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall(m_watcher.itemService, m_watcher.itemPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << kItemInterface << name;
        const QDBusMessage reply = m_bus.call(get);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    std::string tooltip()
    {
        // (icon name, icon pixmaps, title, description)
        const QDBusArgument in = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
        QString iconName;
        QString title;
        in.beginStructure();
        in >> iconName;
        readPixmaps(in);
        in >> title;
        in.endStructure();
        return "tooltip " + title.toStdString();
    }

    static QList<Pixmap> readPixmaps(const QDBusArgument& in)
    {
        QList<Pixmap> pixmaps;
        in.beginArray();
        while (!in.atEnd()) {
            Pixmap p;
            in.beginStructure();
            in >> p.width >> p.height >> p.argb;
            in.endStructure();
            pixmaps.append(p);
        }
        in.endArray();
        return pixmaps;
    }

    std::string icon(const QString& file)
    {
        const QList<Pixmap> pixmaps = readPixmaps(property(QStringLiteral("IconPixmap")).value<QDBusArgument>());
        QImageReader reader(file);
        QStringList sizes;
        for (const Pixmap& p : pixmaps)
            sizes.append(QStringLiteral("%1x%2").arg(p.width).arg(p.height));
        for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
            if (i > 0 && !reader.jumpToImage(i))
                break;
            const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
            if (image.isNull())
                return "error cannot read " + file.toStdString() + ": " + reader.errorString().toStdString();
            for (const Pixmap& p : pixmaps) {
                if (p.width == image.width() && p.height == image.height() && same(p, image))
                    return "icon same";
            }
        }
        return "icon differs: the item has " + (sizes.isEmpty() ? QStringLiteral("no pixmap") : sizes.join(u' ')).toStdString();
    }

    static bool same(const Pixmap& p, const QImage& image)
    {
        if (p.argb.size() != image.width() * image.height() * 4)
            return false;
        const auto* data = reinterpret_cast<const uchar*>(p.argb.constData());
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qFromBigEndian<quint32>(data + 4 * (y * image.width() + x)) != image.pixel(x, y))
                    return false;
            }
        }
        return true;
    }

    MenuEntry menu()
    {
        const QString path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        m_menuPath = path;
        // What a host does before it shows the menu.
        call(m_watcher.itemService, path, kMenuInterface, QStringLiteral("AboutToShow"), {0});
        QDBusMessage get = QDBusMessage::createMethodCall(m_watcher.itemService, path, kMenuInterface,
                                                          QStringLiteral("GetLayout"));
        get << 0 << -1 << QStringList();
        const QDBusMessage reply = m_bus.call(get);
        MenuEntry root;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            reply.arguments().at(1).value<QDBusArgument>() >> root;
        return root;
    }

    static QString label(const MenuEntry& entry)
    {
        if (entry.properties.value(QStringLiteral("type")).toString() == QLatin1String("separator"))
            return QStringLiteral("-");
        return entry.properties.value(QStringLiteral("label")).toString().remove(u'_');
    }

    static QString describe(const QList<MenuEntry>& entries)
    {
        QStringList parts;
        for (const MenuEntry& entry : entries) {
            if (!entry.properties.value(QStringLiteral("visible"), true).toBool())
                continue;
            parts.append(label(entry) + (entry.children.isEmpty() ? QString() : "[" + describe(entry.children) + "]"));
        }
        return parts.join(u'|');
    }

    static const MenuEntry* find(const QList<MenuEntry>& entries, const QString& wanted)
    {
        for (const MenuEntry& entry : entries) {
            if (label(entry) == wanted)
                return &entry;
            if (const MenuEntry* inner = find(entry.children, wanted))
                return inner;
        }
        return nullptr;
    }

    std::string click(const QString& wanted)
    {
        const MenuEntry root = menu();
        const MenuEntry* entry = find(root.children, wanted);
        if (!entry)
            return "error no menu entry \"" + wanted.toStdString() + "\" in " + describe(root.children).toStdString();
        return call(m_watcher.itemService, m_menuPath, kMenuInterface, QStringLiteral("Event"),
                    {entry->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    }

    std::string call(const QString& service, const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(message);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return "error " + reply.errorMessage().toStdString();
        return "ok";
    }

    QDBusConnection m_bus;
    Watcher& m_watcher;
    QString m_menuPath;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const bool host = !app.arguments().contains(QStringLiteral("--no-host"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher(host);
    if (!bus.isConnected() ||
        !bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllContents) ||
        !bus.registerService(kWatcher)) {
        std::cout << "error cannot own " << kWatcher.toStdString() << ": " << bus.lastError().message().toStdString()
                  << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;

    Host answers(bus, watcher);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::cout << answers.answer(line) << std::endl;
        }
    });
    return QCoreApplication::exec();
}

#include "status_notifier_host.moc"
