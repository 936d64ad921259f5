// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/gnome/gnome_window_list.h"

#include "platform/current_desktop.h"
#include "platform/gnome/shell_reply.h"
#include "platform/own_executable.h"
#include "platform/title_text.h"
#include "platform/walk_list.h"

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

// A shell that does not answer its own extension within this long is stuck; watching something
// else is better than a frozen watch.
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

// Whoever owns the extension's name answered in another form than the extension's own.
std::string malformedNotice(const std::string& what)
{
    return std::string("The program that owns ") + GnomeWindowList::kBusName +
           " on the session bus sent " + what + " in a form that Tamble's GNOME Shell extension " +
           GnomeWindowList::kExtensionUuid +
           " never sends, and is not read: watching only XWayland windows until the name changes hands. Only "
           "windows under XWayland can be seen; native Wayland windows cannot.";
}

// The form that was sent, cut: it is another program's text.
std::string formOf(const QDBusMessage& message)
{
    return "(signature \"" + message.signature().left(64).toStdString() + "\")";
}

} // namespace

struct GnomeWindowList::Impl {
    QDBusConnection bus;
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
    // The name's owner sent something of another form than the extension's: it is not read
    // again until the name changes hands. Holds the line to give, once.
    std::string malformed;
    bool malformedTold = false;

    // The extension serves us: the walk goes through its list, and lists nothing otherwise.
    bool usingExtension = false;
    bool startedOnce = false;

    WalkList walkList;
    bool stale = true;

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
        std::optional<std::vector<shellreply::ShellWindow>> list = shellreply::readWindows(reply);
        if (!list) {
            // An error (none in time, no such object) is a shell without its extension, as
            // before; an answer of another form is someone else's.
            if (reply.type() == QDBusMessage::ReplyMessage)
                markMalformed("its window list " + formOf(reply));
            return false;
        }
        std::vector<Window> read;
        read.reserve(list->size());
        for (shellreply::ShellWindow& shown : *list) {
            const Window* known = findByKey(shown.key);
            read.push_back(Window{shown.key, known ? known->id : nextId++, std::move(shown.title)});
        }
        windows = std::move(read);
        stale = true;
        return true;
    }

    void markMalformed(const std::string& what)
    {
        if (malformed.empty())
            malformed = malformedNotice(what);
        extensionReady = false;
        windows.clear();
        stale = true;
    }

    // Takes the answer to a GetWindows call: the list, a refusal, or neither (no answer in time).
    void takeRead(const QDBusMessage& reply)
    {
        refused = isRefusal(reply);
        extensionReady = !refused && takeReply(reply);
    }

    // Says once that the name's owner speaks another form.
    bool settleMalformed()
    {
        if (malformed.empty())
            return false;
        if (!malformedTold)
            stopServing(malformed, NoticeCause::ForeignOwner);
        malformedTold = true;
        startedOnce = true;
        return true;
    }

    // Says once that the extension refused us.
    bool settleRefusal()
    {
        if (extensionReady || !refused)
            return false;
        if (!refusalTold)
            stopServing(refusalNotice(), NoticeCause::Refused);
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

    void stopServing(const std::string& why, NoticeCause cause)
    {
        usingExtension = false;
        notice(why, cause);
    }

    // Brings what the list serves in line with what the bus says, as soon as the bus says it.
    void settleSource()
    {
        if (settleMalformed() || settleRefusal())
            return;
        if (extensionReady && !usingExtension) {
            usingExtension = true;
            refusalTold = false;
            malformedTold = false;
            if (startedOnce)
                notice(std::string("The GNOME Shell extension ") + kExtensionUuid +
                       " is enabled again: watching the native Wayland windows.",
                       NoticeCause::EnabledAgain);
        } else if (!extensionReady && (usingExtension || !startedOnce)) {
            if (startedOnce)
                stopServing(std::string("The GNOME Shell extension ") + kExtensionUuid +
                                " went away: watching only XWayland windows until it is enabled again (" +
                                enableHint() + ").",
                            NoticeCause::WentAway);
            else
                stopServing(std::string("Native Wayland windows cannot be seen on GNOME without Tamble's "
                                        "GNOME Shell extension ") +
                                kExtensionUuid +
                                ", which is not enabled: watching only XWayland windows. Enable it with \"" +
                                enableHint() + "\" (a newly installed extension loads at the next login).",
                            NoticeCause::NotEnabled);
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

GnomeWindowList::GnomeWindowList(QDBusConnection bus, NoticeHandler notice)
    : m_impl(std::make_unique<Impl>(std::move(bus)))
{
    Impl& d = *m_impl;
    d.notice = std::move(notice);

    // The slots take the whole message, of whatever form, so that a signal of another form than
    // the extension's is seen and refused rather than dropped unseen or read blindly.
    d.bus.connect(kBusName, kObjectPath, kInterface, QStringLiteral("WindowChanged"), this,
                  SLOT(onWindowChanged(QDBusMessage)));
    d.bus.connect(kBusName, kObjectPath, kInterface, QStringLiteral("WindowClosed"), this,
                  SLOT(onWindowClosed(QDBusMessage)));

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
            // The next walk goes through the extension's list, native windows and all; or the
            // new owner's answer is not read, and that is said at once.
            d.settleSource();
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
        // The next owner is another program, and is read afresh.
        d.malformed.clear();
        d.windows.clear();
        d.stale = true;
        d.settleSource();
    });

    // Read at once, so that the first tick already sees the desktop.
    if (d.bus.interface() && d.bus.interface()->isServiceRegistered(QString::fromLatin1(kBusName)))
        d.takeRead(d.bus.call(d.readCall(), QDBus::Block, kReadTimeoutMs));
    d.settleSource();
}

GnomeWindowList::~GnomeWindowList() = default;

void GnomeWindowList::onWindowChanged(const QDBusMessage& signal)
{
    Impl& d = *m_impl;
    if (!d.malformed.empty())
        return;
    std::optional<shellreply::ShellWindow> changed = shellreply::readWindowChanged(signal);
    if (!changed) {
        d.markMalformed("a WindowChanged signal " + formOf(signal));
        d.settleSource();
        return;
    }
    Window* w = d.findByKey(changed->key);
    if (!w) {
        // A new window opens on top.
        d.windows.insert(d.windows.begin(), Window{changed->key, d.nextId++, {}});
        w = &d.windows.front();
    }
    w->title = std::move(changed->title);
    d.stale = true;
    tellNews();
}

void GnomeWindowList::onWindowClosed(const QDBusMessage& signal)
{
    Impl& d = *m_impl;
    if (!d.malformed.empty())
        return;
    const std::optional<qulonglong> key = shellreply::readWindowClosed(signal);
    if (!key) {
        d.markMalformed("a WindowClosed signal " + formOf(signal));
        d.settleSource();
        return;
    }
    if (std::erase_if(d.windows, [&key](const Window& w) { return w.key == *key; }) > 0)
        d.stale = true;
}

void GnomeWindowList::enumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    Impl& d = *m_impl;
    if (!d.usingExtension)
        return;
    // A walk from inside a walk must not change the list that the outer one is going through.
    if (!d.walkList.walking() && d.stale)
        d.rebuildWalkList();
    d.walkList.walk(proc, lParam);
}

void GnomeWindowList::readEvents()
{
    // The extension's signals come through the event loop: there is no socket of its own to read.
}

int GnomeWindowList::windowText(HWND window, char* buffer, int count)
{
    Impl& d = *m_impl;
    return d.walkList.copyText(window, buffer, count, [&d](HWND w) {
        const Window* known = d.usingExtension ? d.find(w) : nullptr;
        return known ? &known->title : nullptr;
    });
}

bool GnomeWindowList::isWindowVisible(HWND window)
{
    Impl& d = *m_impl;
    // Every window that the shell lists is shown by its application, minimized or not.
    return d.walkList.visible(window, [&d](HWND w) { return d.usingExtension && d.find(w) != nullptr; });
}

bool GnomeWindowList::connectionLost() const
{
    return !m_impl->bus.isConnected();
}

std::string GnomeWindowList::lostMessage() const
{
    if (!m_impl->bus.isConnected())
        return "The session bus went away; the GNOME Shell extension's window list cannot be read any more.";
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
