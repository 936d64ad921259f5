// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "app/desktop_notices.h"
#include "app/window_source.h"
#include "platform/desktop_api.h"
#include "platform/news_watch.h"
#include "platform/own_window_check.h"
#include "platform/sound/sound_player.h"
#include "platform/window_list.h"

#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace app {

class CompositorLossNote;

// The one owner of the window source in use: it opens it at start, installs it as the watcher's
// desktop, reads its news, says what the user must know of it, and swaps it for another where the
// source cannot serve: the X11 mirror when it lists nothing or says that it does not serve for now
// (the GNOME extension away or refusing us; that source is kept, and taken back once it serves
// again), or the same choice again when the desktop dropped the connection. Every swap happens
// between ticks, never inside a walk.
class WindowSourceOwner final {
public:
    using Opener = std::function<WindowSource(WindowSourceKind, const SayLine&, const ServingHandler&)>;
    using Fallback = std::function<WindowSource(const std::string& why)>;
    // The waits before each new try after the desktop dropped the connection.
    static const std::vector<std::chrono::milliseconds>& retryWaits();

    // What it says goes to standard error, and to notices where given. open and fallback stand
    // for openWindowSource and openXWaylandFallback.
    WindowSourceOwner(WindowSourceKind kind, platform::SoundPlayer& sound, DesktopNotices* notices,
                      Opener open = {}, Fallback fallback = {});
    ~WindowSourceOwner();
    WindowSourceOwner(const WindowSourceOwner&) = delete;
    WindowSourceOwner& operator=(const WindowSourceOwner&) = delete;

    // Opens the source and installs it; throws std::runtime_error with one line for the user when
    // none can be opened. Says the fallback it took.
    void start();

    platform::WindowList& list() const { return *m_source.list; }
    const std::string& name() const { return m_source.name; }

    // The source's news, and every later source's, is read as it comes and passed to onNews.
    void watchNews(platform::WindowList::NewsHandler onNews);
    // Called after every swap, once the new source is installed and before the old one goes.
    void onChanged(std::function<void()> changed) { m_changed = std::move(changed); }
    // Called once the source is lost and no other could be opened, with the line that says why.
    void onGivenUp(std::function<void(const std::string&)> givenUp) { m_givenUp = std::move(givenUp); }

    // The own-window check's verdict: the source does not list Tamble's own window (listsNothing:
    // nor any other). Says so; a source that lists nothing at all is swapped, once, for the X11
    // mirror over XWayland where there is one.
    void ownWindowUnseen(bool listsNothing);
    // The source has gone away for good: says so, and from the event loop opens the same choice
    // again, a few times with growing waits, then the X11 mirror, then gives up.
    void sourceLost();
    // True from a loss until a source is installed again or the owner gives up.
    bool reconnecting() const { return m_tries > 0; }

    // One line on standard error, and the notice on the desktop where notices are on.
    void say(const std::string& line, const std::optional<DesktopNotice>& notice);

private:
    // Installs source, and hands back the one it replaced: kept where it is to be taken back.
    WindowSource install(WindowSource source);
    WindowSource open();
    void tryAgain();
    // What the source opened last says of its serving, acted on once no walk is under way.
    void servingNews(const ServingNews& news, std::size_t opening);
    void settleServing();
    // True, with timer started again, while a walk is under way.
    bool waitForTheWalk(QTimer& timer);

    WindowSourceKind m_kind;
    platform::SoundPlayer& m_sound;
    DesktopNotices* m_notices;
    Opener m_open;
    Fallback m_fallback;
    WindowSource m_source;
    // The source that does not serve for now, alive and hearing its desktop while the X11 mirror
    // is walked in its place.
    WindowSource m_resting;
    std::deque<ServingNews> m_servingNews;
    std::size_t m_openings = 0; // news from an earlier opening's source is not heard
    bool m_opening = false;
    QTimer m_settle;
    std::optional<platform::ScopedDesktop> m_desktop;
    platform::WindowList::NewsHandler m_onNews;
    std::unique_ptr<platform::NewsWatch> m_news;
    // Where Qt ends the program for a broken XWayland connection, the compositor's loss is said
    // instead; for as long as a Wayland source is installed.
    std::unique_ptr<CompositorLossNote> m_lossNote;
    std::function<void()> m_changed;
    std::function<void(const std::string&)> m_givenUp;
    bool m_fellBack = false; // the own-window check's fallback was taken
    std::size_t m_tries = 0; // tries made since the loss; 0 while the source serves
    std::string m_lostLine;
    QTimer m_retry;
};

// Until Tamble's own main window (ownTitle) has been seen once in the owner's list, looks for it
// each tick, apart from the watch; after platform::OwnWindowCheck::kPatience without it, tells the
// owner, which says so and may fall back. Once the window is seen, the looking stops. While
// ownWindowShown says that the window is hidden, or the owner is connecting again, nothing is
// looked for and the patience starts again.
class OwnWindowWatch final {
public:
    OwnWindowWatch(WindowSourceOwner& owner, std::string ownTitle, std::function<bool()> ownWindowShown);
    OwnWindowWatch(const OwnWindowWatch&) = delete;
    OwnWindowWatch& operator=(const OwnWindowWatch&) = delete;

private:
    void tick();

    WindowSourceOwner& m_owner;
    platform::OwnWindowCheck m_check;
    std::function<bool()> m_ownWindowShown;
    QTimer m_timer;
};

} // namespace app
