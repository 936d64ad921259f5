// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "app/window_source_owner.h"

#include <cstdio>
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
    , m_open(open ? std::move(open) : Opener([](WindowSourceKind k, const SayLine& s) {
                     return openWindowSource(k, s);
                 }))
    , m_fallback(fallback ? std::move(fallback) : Fallback(&openXWaylandFallback))
{
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, [this] { tryAgain(); });
}

WindowSourceOwner::~WindowSourceOwner()
{
    if (g_owner == this) {
        platform::setWindowListLostHandler(nullptr);
        g_owner = nullptr;
    }
    // The news and the watcher's view of the list go before the list.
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

void WindowSourceOwner::start()
{
    WindowSource source = m_open(m_kind, [this](const std::string& line, const std::optional<DesktopNotice>& notice) {
        say(line, notice);
    });
    if (!source.notice.empty())
        say(source.notice, source.desktopNotice);
    install(std::move(source));
}

void WindowSourceOwner::install(WindowSource source)
{
    // The old source stays whole until the program has been told of the new one.
    m_news.reset();
    m_desktop.reset();
    WindowSource old = std::exchange(m_source, std::move(source));
    m_desktop.emplace(*m_source.list, m_sound);
    g_owner = this;
    platform::setWindowListLostHandler(&reportLoss);
    if (m_onNews)
        m_news = std::make_unique<platform::NewsWatch>(*m_source.list, m_onNews);
    if (old.list && m_changed)
        m_changed();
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
    std::string why;
    try {
        WindowSource source =
            m_open(m_kind, [this](const std::string& line, const std::optional<DesktopNotice>& notice) {
                say(line, notice);
            });
        m_tries = 0;
        // The choice may have come out otherwise this time (the desktop took its list away):
        // then its fallback line is said as at start.
        if (!source.notice.empty())
            say(source.notice, source.desktopNotice);
        else if (m_notices)
            m_notices->tell(sourceLostNotice());
        install(std::move(source));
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
