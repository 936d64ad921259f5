#include "platform/gnome/gnome_window_list.h"

#include "platform/current_desktop.h"
#include "platform/news_watch.h"
#include "platform/own_executable.h"
#include "platform/title_text.h"
#include "platform/walk_list.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// A shell that does not answer its own extension within this long is stuck; the fallback is
// better than a frozen watch.
constexpr int kReadTimeoutMs = 5000;

struct Window {
    qulonglong key = 0; // the shell's window id
    HWND id = 0;
    std::string title;
};

std::string enableHint()
{
    return std::string("gnome-extensions enable ") + GnomeWindowList::kExtensionUuid;
}

// The extension answers only the program that its launcher names, as KWin does.
bool isRefusal(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage &&
           reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.AccessDenied");
}

std::string refusalNotice()
{
    return std::string("Tamble's GNOME Shell extension ") + GnomeWindowList::kExtensionUuid +
           " lists the windows only to the program that the launcher org.tamble.Tamble.desktop names, and refused this one: "
           "put a launcher org.tamble.Tamble.desktop with Exec=" +
           ownExecutable() +
           " (the one that cmake --install writes) into ~/.local/share/applications and start Tamble again. Only "
           "windows under XWayland can be seen; native Wayland windows cannot.";
}

} // namespace

struct GnomeWindowList::Impl {
    QDBusConnection bus;
    FallbackFactory openFallback;
    NoticeHandler notice;
    QDBusServiceWatcher* watcher = nullptr;

    // The extension's windows, topmost first, as the last read and the signals since left them.
    std::vector<Window> windows;
    HWND nextId = 1;
    // The extension's list is read and current: the walk may switch to it.
    bool extensionReady = false;
    QDBusPendingCallWatcher* pendingRead = nullptr;
    // The extension is there but refused us; it is asked again only when its name changes hands.
    bool refused = false;
    bool refusalTold = false; // since the extension last served us

    // What the walk goes through; switched only at the start of an outer walk, never inside one.
    bool usingExtension = false;
    bool startedOnce = false;
    std::unique_ptr<WindowList> fallback;
    // Reads the fallback's news as it comes, as the program reads its own source's.
    std::unique_ptr<NewsWatch> fallbackNews;
    // Passes news on to whoever hears this list's.
    std::function<void()> passOnNews;

    WalkList walkList;
    bool stale = true;
    bool walkingFallback = false;

    explicit Impl(QDBusConnection connection)
        : bus(std::move(connection))
    {
    }

    QDBusMessage readCall() const
    {
        return QDBusMessage::createMethodCall(kBusName, kObjectPath, kInterface, QStringLiteral("GetWindows"));
    }

    Window* findByKey(qulonglong key)
    {
        for (Window& w : windows) {
            if (w.key == key)
                return &w;
        }
        return nullptr;
    }

    const Window* find(HWND id) const
    {
        for (const Window& w : windows) {
            if (w.id == id)
                return &w;
        }
        return nullptr;
    }

    // Takes the whole list from a GetWindows reply; a window keeps its id across reads.
    bool takeReply(const QDBusMessage& reply)
    {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        const QDBusArgument array = reply.arguments().constFirst().value<QDBusArgument>();
        std::vector<Window> read;
        array.beginArray();
        while (!array.atEnd()) {
            Window w;
            QString title;
            bool minimized = false; // counts all the same, as an iconic window does on X11
            array.beginStructure();
            array >> w.key >> title >> minimized;
            array.endStructure();
            w.title = title.toStdString();
            cutTitle(w.title);
            const Window* known = findByKey(w.key);
            w.id = known ? known->id : nextId++;
            read.push_back(std::move(w));
        }
        array.endArray();
        windows = std::move(read);
        stale = true;
        return true;
    }

    // Takes the answer to a GetWindows call: the list, a refusal, or neither (no answer in time).
    void takeRead(const QDBusMessage& reply)
    {
        refused = isRefusal(reply);
        extensionReady = !refused && takeReply(reply);
    }

    // Says once that the extension refused us, and watches the XWayland windows meanwhile.
    bool settleRefusal()
    {
        if (extensionReady || !refused)
            return false;
        if (!refusalTold)
            useFallback(refusalNotice());
        refusalTold = true;
        startedOnce = true;
        return true;
    }

    void rebuildWalkList()
    {
        walkList.clear();
        for (const Window& w : windows)
            walkList.add(w.id, w.title);
        stale = false;
    }

    void useFallback(const std::string& why)
    {
        usingExtension = false;
        std::string line = why;
        if (!fallback) {
            try {
                fallback = openFallback();
                fallbackNews = std::make_unique<NewsWatch>(*fallback, passOnNews);
            } catch (const std::exception& error) {
                line += " The XWayland windows cannot be watched either: " + std::string(error.what());
            }
        }
        notice(line);
    }
    void dropFallback()
    {
        fallbackNews.reset();
        fallback.reset();
    }

    // Brings the walk's source in line with what the bus says, between walks only.
    void settleSource()
    {
        if (settleRefusal())
            return;
        if (extensionReady && !usingExtension) {
            usingExtension = true;
            refusalTold = false;
            dropFallback();
            if (startedOnce)
                notice(std::string("The GNOME Shell extension ") + kExtensionUuid +
                       " is enabled again: watching the native Wayland windows.");
        } else if (!extensionReady && (usingExtension || !startedOnce)) {
            if (startedOnce)
                useFallback(std::string("The GNOME Shell extension ") + kExtensionUuid +
                                " went away: watching only XWayland windows until it is enabled again (" +
                                enableHint() + ").");
            else
                useFallback(std::string("Native Wayland windows cannot be seen on GNOME without Tamble's "
                                        "GNOME Shell extension ") +
                                kExtensionUuid +
                                ", which is not enabled: watching only XWayland windows. Enable it with \"" +
                                enableHint() + "\" (a newly installed extension loads at the next login).");
        }
        startedOnce = true;
    }
};

bool GnomeWindowList::isGnomeWaylandSession(const QDBusConnection& bus)
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland)
        return false;
    if (currentDesktopNamed())
        return currentDesktopIs("GNOME");
    // The shell owns its name on the session bus from its start, extension or not.
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.gnome.Shell")).value();
}

GnomeWindowList::GnomeWindowList(QDBusConnection bus, FallbackFactory fallback, NoticeHandler notice)
    : m_impl(std::make_unique<Impl>(std::move(bus)))
{
    Impl& d = *m_impl;
    d.openFallback = std::move(fallback);
    d.notice = std::move(notice);
    d.passOnNews = [this] { tellNews(); };

    d.bus.connect(kBusName, kObjectPath, kInterface, QStringLiteral("WindowChanged"), this,
                  SLOT(onWindowChanged(qulonglong, QString, bool)));
    d.bus.connect(kBusName, kObjectPath, kInterface, QStringLiteral("WindowClosed"), this,
                  SLOT(onWindowClosed(qulonglong)));

    d.watcher = new QDBusServiceWatcher(QString::fromLatin1(kBusName), d.bus,
                                        QDBusServiceWatcher::WatchForRegistration |
                                            QDBusServiceWatcher::WatchForUnregistration,
                                        this);
    connect(d.watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        Impl& d = *m_impl;
        delete d.pendingRead;
        d.pendingRead = new QDBusPendingCallWatcher(d.bus.asyncCall(d.readCall(), kReadTimeoutMs), this);
        connect(d.pendingRead, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
            Impl& d = *m_impl;
            d.takeRead(call->reply());
            call->deleteLater();
            d.pendingRead = nullptr;
            // The next walk goes through the extension's list, native windows and all.
            if (d.extensionReady)
                tellNews();
        });
    });
    connect(d.watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        Impl& d = *m_impl;
        delete d.pendingRead;
        d.pendingRead = nullptr;
        d.extensionReady = false;
        d.refused = false;
        d.windows.clear();
        d.stale = true;
    });

    // Read at once, so that the first tick already sees the desktop.
    if (d.bus.interface() && d.bus.interface()->isServiceRegistered(QString::fromLatin1(kBusName)))
        d.takeRead(d.bus.call(d.readCall(), QDBus::Block, kReadTimeoutMs));
    d.settleSource();
}

GnomeWindowList::~GnomeWindowList() = default;

void GnomeWindowList::onWindowChanged(qulonglong key, const QString& title, bool /*minimized*/)
{
    Impl& d = *m_impl;
    Window* w = d.findByKey(key);
    if (!w) {
        // A new window opens on top.
        d.windows.insert(d.windows.begin(), Window{key, d.nextId++, {}});
        w = &d.windows.front();
    }
    w->title = title.toStdString();
    cutTitle(w->title);
    d.stale = true;
    tellNews();
}

void GnomeWindowList::onWindowClosed(qulonglong key)
{
    Impl& d = *m_impl;
    if (std::erase_if(d.windows, [key](const Window& w) { return w.key == key; }) > 0)
        d.stale = true;
}

void GnomeWindowList::enumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    Impl& d = *m_impl;
    // A walk from inside a walk must not change the list, nor the source, that the outer one is
    // going through.
    if (!d.walkList.walking() && !d.walkingFallback) {
        d.settleSource();
        if (d.usingExtension && d.stale)
            d.rebuildWalkList();
    }
    if (!d.usingExtension) {
        if (d.fallback) {
            const bool outer = !d.walkingFallback;
            d.walkingFallback = true;
            d.fallback->enumWindows(proc, lParam);
            d.walkingFallback = !outer;
        }
        return;
    }
    d.walkList.walk(proc, lParam);
}

void GnomeWindowList::readEvents()
{
    // The extension's signals come through the event loop; only the fallback has a socket to read.
    Impl& d = *m_impl;
    if (d.fallback && !d.walkingFallback)
        d.fallback->readEvents();
}

int GnomeWindowList::windowText(HWND window, char* buffer, int count)
{
    Impl& d = *m_impl;
    if (!d.usingExtension)
        return d.fallback ? d.fallback->windowText(window, buffer, count) : copyTitle("", 0, buffer, count);
    return d.walkList.copyText(window, buffer, count, [&d](HWND w) {
        const Window* known = d.find(w);
        return known ? &known->title : nullptr;
    });
}

bool GnomeWindowList::isWindowVisible(HWND window)
{
    Impl& d = *m_impl;
    if (!d.usingExtension)
        return d.fallback && d.fallback->isWindowVisible(window);
    // Every window that the shell lists is shown by its application, minimized or not.
    return d.walkList.visible(window, [&d](HWND w) { return d.find(w) != nullptr; });
}

bool GnomeWindowList::connectionLost() const
{
    const Impl& d = *m_impl;
    if (!d.bus.isConnected())
        return true;
    return !d.usingExtension && d.fallback && d.fallback->connectionLost();
}

std::string GnomeWindowList::lostMessage() const
{
    const Impl& d = *m_impl;
    if (!d.bus.isConnected())
        return "The session bus went away; the GNOME Shell extension's window list cannot be read any more.";
    if (!d.usingExtension && d.fallback)
        return d.fallback->lostMessage();
    return {};
}

bool GnomeWindowList::usingExtension() const
{
    return m_impl->usingExtension;
}

QString GnomeWindowList::uniqueBusName() const
{
    return m_impl->bus.baseService();
}

} // namespace platform
