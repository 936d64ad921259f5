// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "app/window_source_owner.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <thread>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace app {
namespace {

using namespace std::chrono_literals;

// The owner whose source the watcher walks; the loss is reported through a plain function.
WindowSourceOwner* g_owner = nullptr;

void reportLoss(const std::string& /*message*/)
{
    if (g_owner)
        g_owner->sourceLost();
}

// The Wayland source while the program runs on one, for the exit that follows a broken X11
// connection; set and cleared by CompositorLossNote alone.
std::atomic<platform::WindowList*> g_waylandList{nullptr};
std::atomic<bool> g_x11Broke{false};
// The list is read on the thread that made it, the one where Qt reads its X11 connection.
std::thread::id g_listThread;
QtMessageHandler g_qtMessages = nullptr;
QString g_x11BrokeText;
// A compositor that is shutting down ends XWayland first; this long is given to it to close ours.
constexpr std::chrono::milliseconds kCompositorGrace(1000);

// When a Wayland compositor goes away, XWayland goes with it and Qt, drawing through X11, ends
// the program straight after this message, before the next tick could say why. The handler only
// notes it: reading the compositor's connection here would run inside Qt's logging, on any thread.
void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_waylandList.load() && std::this_thread::get_id() == g_listThread &&
        text.startsWith(QLatin1String("The X11 connection broke")) && !g_x11Broke.exchange(true)) {
        g_x11BrokeText = text;
        return;
    }
    g_qtMessages(type, context, text);
}

// Runs in Qt's exit() after a broken X11 connection, while main's objects still stand: says that
// the compositor went away, as the tick would have, once its connection shows it within the grace,
// and Qt's own line otherwise (the X server died by itself).
void reportBrokenX11()
{
    platform::WindowList* list = g_waylandList.load();
    if (!g_x11Broke.load() || !list || std::this_thread::get_id() != g_listThread)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kCompositorGrace;
    list->readEvents();
    while (!list->connectionLost()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int fd = list->eventDescriptor();
        pollfd ready{fd, POLLIN, 0};
        // Waits for the compositor's own sign, its socket's hang-up, not for a time.
        if (fd < 0 || left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        list->readEvents();
    }
    if (list->connectionLost())
        std::fprintf(stderr, "tamble95: %s\n", list->lostMessage().c_str());
    else
        std::fprintf(stderr, "%s\n", qPrintable(g_x11BrokeText));
    std::fflush(stderr);
}

} // namespace

// Qt's message handler for as long as the Wayland source lives: installed on it, and Qt's own
// restored and the pointer cleared before the source goes.
class CompositorLossNote final {
public:
    explicit CompositorLossNote(platform::WindowList& list)
    {
        g_listThread = std::this_thread::get_id();
        g_waylandList = &list;
        g_qtMessages = qInstallMessageHandler(&qtMessage);
        static const bool registered = std::atexit(&reportBrokenX11) == 0;
        (void)registered;
    }
    ~CompositorLossNote()
    {
        qInstallMessageHandler(g_qtMessages);
        g_waylandList = nullptr;
    }
    CompositorLossNote(const CompositorLossNote&) = delete;
    CompositorLossNote& operator=(const CompositorLossNote&) = delete;
};

namespace {

// A lost source's line says that nothing can be watched any more; here the watch goes on, and a
// compositor that dropped us may well still be there. Without its final stop.
std::string lostWhy(std::string lost)
{
    const std::string::size_type end = lost.rfind("; nothing can be watched any more.");
    if (end != std::string::npos)
        lost.erase(end);
    while (!lost.empty() && lost.back() == '.')
        lost.pop_back();
    const std::string::size_type away = lost.find("\" went away (");
    if (away != std::string::npos)
        lost.replace(away, std::strlen("\" went away ("), "\" ended Tamble's connection (");
    return lost.empty() ? "The window source went away" : lost;
}

} // namespace

const std::vector<std::chrono::milliseconds>& WindowSourceOwner::retryWaits()
{
    // A compositor that dropped one client still runs and takes it back at once; one that is
    // ending takes XWayland and the program's own windows with it within a second or two.
    static const std::vector<std::chrono::milliseconds> waits{100ms, 500ms, 2000ms};
    return waits;
}

WindowSourceOwner::WindowSourceOwner(WindowSourceKind kind, platform::SoundPlayer& sound, DesktopNotices* notices,
                                     Opener open, Fallback fallback)
    : m_kind(kind)
    , m_sound(sound)
    , m_notices(notices)
    , m_open(open ? std::move(open) : Opener([](WindowSourceKind k, const SayLine& s, const ServingHandler& h) {
                     return openWindowSource(k, s, h);
                 }))
    , m_fallback(fallback ? std::move(fallback) : Fallback(&openXWaylandFallback))
{
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, [this] { tryAgain(); });
    m_settle.setSingleShot(true);
    QObject::connect(&m_settle, &QTimer::timeout, [this] { settleServing(); });
}

WindowSourceOwner::~WindowSourceOwner()
{
    if (g_owner == this) {
        platform::setWindowListLostHandler(nullptr);
        g_owner = nullptr;
    }
    // Qt's handler and the news and the watcher's view of the list go before the list.
    m_lossNote.reset();
    m_news.reset();
    m_desktop.reset();
}

void WindowSourceOwner::say(const std::string& line, const std::optional<DesktopNotice>& notice)
{
    std::fprintf(stderr, "tamble95: %s\n", line.c_str());
    std::fflush(stderr);
    if (m_notices && notice)
        m_notices->tell(*notice);
}

WindowSource WindowSourceOwner::open()
{
    // What an earlier opening's source still says is of a source on its way out.
    const std::size_t opening = ++m_openings;
    m_servingNews.clear();
    m_opening = true;
    struct Opened {
        bool& opening;
        ~Opened() { opening = false; }
    } opened{m_opening};
    return m_open(
        m_kind,
        [this](const std::string& line, const std::optional<DesktopNotice>& notice) { say(line, notice); },
        [this, opening](const ServingNews& news) { servingNews(news, opening); });
}

void WindowSourceOwner::start()
{
    WindowSource source = open();
    if (!source.notice.empty())
        say(source.notice, source.desktopNotice);
    install(std::move(source));
    // What the source said while it opened.
    settleServing();
}

void WindowSourceOwner::servingNews(const ServingNews& news, std::size_t opening)
{
    if (opening != m_openings)
        return;
    m_servingNews.push_back(news);
    if (!m_opening)
        settleServing();
}

void WindowSourceOwner::settleServing()
{
    if (m_opening || !m_source.list || waitForTheWalk(m_settle))
        return;
    bool swapped = false;
    while (!m_servingNews.empty()) {
        const ServingNews news = std::move(m_servingNews.front());
        m_servingNews.pop_front();
        if (news.serving) {
            say(news.line, news.notice);
            // The X11 mirror goes once the program has been told of the source taken back.
            if (m_resting.list) {
                install(std::exchange(m_resting, {}));
                swapped = true;
            }
            continue;
        }
        if (m_resting.list) {
            say(news.line, news.notice);
            continue;
        }
        try {
            WindowSource mirror = m_fallback(news.line);
            say(news.line, news.notice);
            m_resting = install(std::move(mirror));
            swapped = true;
        } catch (const std::runtime_error& error) {
            // The source stays, listing nothing; the mirror is tried again at its next such news.
            say(error.what(), news.notice);
        }
    }
    // The list swapped in is walked at once, not at the next tick: its windows are news.
    if (swapped && m_onNews)
        m_onNews();
}

bool WindowSourceOwner::waitForTheWalk(QTimer& timer)
{
    // Swaps come from the event loop, which may run inside a walk (a message box): the walk keeps
    // its list, and the swap is tried again a moment after it.
    if (!platform::walkUnderWay())
        return false;
    timer.start(20);
    return true;
}

WindowSource WindowSourceOwner::install(WindowSource source)
{
    // The old source stays whole until the program has been told of the new one.
    m_lossNote.reset();
    m_news.reset();
    m_desktop.reset();
    WindowSource old = std::exchange(m_source, std::move(source));
    m_desktop.emplace(*m_source.list, m_sound);
    if (m_source.name != "x11")
        m_lossNote = std::make_unique<CompositorLossNote>(*m_source.list);
    g_owner = this;
    platform::setWindowListLostHandler(&reportLoss);
    if (m_onNews)
        m_news = std::make_unique<platform::NewsWatch>(*m_source.list, m_onNews);
    if (old.list && m_changed)
        m_changed();
    return old;
}

void WindowSourceOwner::watchNews(platform::WindowList::NewsHandler onNews)
{
    m_onNews = std::move(onNews);
    m_news.reset();
    if (m_source.list)
        m_news = std::make_unique<platform::NewsWatch>(*m_source.list, m_onNews);
}

void WindowSourceOwner::ownWindowUnseen(bool listsNothing)
{
    std::string line = platform::blindSourceNotice(m_source.name);
    DesktopNotice notice = ownWindowUnseenNotice(m_source.name);
    if (listsNothing && m_source.name != "x11" && !m_fellBack) {
        m_fellBack = true;
        try {
            WindowSource fallback = m_fallback(line + " It lists no window at all.");
            say(fallback.notice, fallback.desktopNotice);
            install(std::move(fallback));
            return;
        } catch (const std::runtime_error& error) {
            line = error.what();
        }
    }
    say(line, notice);
}

void WindowSourceOwner::sourceLost()
{
    if (m_tries > 0 || !m_source.list)
        return;
    m_lostLine = lostWhy(m_source.list->lostMessage());
    say(m_lostLine + "; connecting to it again.", std::nullopt);
    m_tries = 1;
    m_retry.start(retryWaits().front());
}

void WindowSourceOwner::tryAgain()
{
    if (waitForTheWalk(m_retry))
        return;
    std::string why;
    try {
        WindowSource source = open();
        m_tries = 0;
        // The choice may have come out otherwise this time (the desktop took its list away):
        // then its fallback line is said as at start.
        if (!source.notice.empty())
            say(source.notice, source.desktopNotice);
        else if (m_notices)
            m_notices->tell(sourceLostNotice());
        install(std::move(source));
        // The source that rested behind the lost one is of the earlier opening.
        m_resting = {};
        settleServing();
        return;
    } catch (const std::exception& error) {
        why = error.what();
    }
    if (m_tries < retryWaits().size()) {
        m_retry.start(retryWaits()[m_tries]);
        ++m_tries;
        return;
    }
    m_tries = 0;
    why = m_lostLine + ", and it cannot be opened again: " + why;
    if (m_source.name != "x11") {
        try {
            WindowSource fallback = m_fallback(why);
            say(fallback.notice, fallback.desktopNotice);
            install(std::move(fallback));
            return;
        } catch (const std::exception& error) {
            why = error.what();
        }
    }
    if (m_givenUp)
        m_givenUp(why);
}

OwnWindowWatch::OwnWindowWatch(WindowSourceOwner& owner, std::string ownTitle, std::function<bool()> ownWindowShown)
    : m_owner(owner)
    , m_check(std::move(ownTitle), platform::OwnWindowCheck::Clock::now())
    , m_ownWindowShown(std::move(ownWindowShown))
{
    // As often as the watch ticks; it stops once the window has been seen.
    m_timer.setInterval(100);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start();
}

void OwnWindowWatch::tick()
{
    // A walk under way (the event loop runs inside it) keeps its list: the next tick looks.
    if (platform::walkUnderWay())
        return;
    // A source that is lost, or being opened again, shows nothing: the owner says why.
    if (!m_ownWindowShown() || m_owner.reconnecting() || m_owner.list().connectionLost()) {
        m_check.postpone(platform::OwnWindowCheck::Clock::now());
        return;
    }
    using Verdict = platform::OwnWindowCheck::Verdict;
    const Verdict verdict = m_check.look(m_owner.list(), platform::OwnWindowCheck::Clock::now());
    if (verdict == Verdict::Seen) {
        m_timer.stop();
        return;
    }
    if (verdict == Verdict::Looking)
        return;
    m_owner.ownWindowUnseen(verdict == Verdict::Empty);
}

} // namespace app
