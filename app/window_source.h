// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "app/desktop_notices.h"
#include "platform/desktop_api.h"
#include "platform/news_watch.h"
#include "platform/own_window_check.h"
#include "platform/window_list.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where the watched windows come from: decided once, at start, in this one place.
namespace app {

enum class WindowSourceKind { Auto, X11, Wlroots, Ext, Plasma, Gnome };

// The kind for a name as the user writes it ("auto", "x11", "wlroots", "ext", "plasma", "gnome");
// "ext" is known even to a build without that source, so that asking for it says why.
std::optional<WindowSourceKind> parseWindowSourceKind(std::string_view name);
// The names of the sources this build has, for --help.
const char* windowSourceNames();

struct WindowSource {
    std::unique_ptr<platform::WindowList> list;
    std::string name;   // the kind in use, as parseWindowSourceKind names it
    std::string notice; // one line for standard error, or empty: why a fallback was taken
    std::unique_ptr<platform::NewsWatch> news = {}; // from watchNews(); goes before the list
    std::optional<DesktopNotice> desktopNotice = {}; // the notice as the desktop is told it
    DesktopNotices* notices = nullptr; // where the user is told on the desktop, or none
};

// From now on the source's news is read as it comes, between ticks, and onNews is called each
// time it has any.
void watchNews(WindowSource& source, platform::WindowList::NewsHandler onNews);

// Opens the window source: the forced kind, or, with Auto, the first window-list protocol that
// the Wayland session offers and Tamble speaks, else the X11 mirror (over XWayland in a Wayland
// session). Runs after the QApplication exists. Throws std::runtime_error with one line for the
// user when no source can be opened. Where notices is given, what the source has to say about
// what it cannot see (the fallback it took, and later the GNOME extension's news) is told there
// too, from the start and for the watch's life.
WindowSource openWindowSource(WindowSourceKind kind, DesktopNotices* notices = nullptr);

// Until Tamble's own main window (ownTitle) has been seen once in the source's list, looks for
// it each tick, apart from the watch; after platform::OwnWindowCheck::kPatience without it, says
// so on standard error, and where the source listed no window at all, falls back to the X11
// mirror over XWayland where there is one, for the watch and this check alike (its news goes
// where the source's goes). Once the window is seen, the looking stops. While ownWindowShown
// says that the window is hidden, nothing is looked for and the patience starts again. What it
// says goes to the source's notices too.
class OwnWindowWatch final {
public:
    OwnWindowWatch(WindowSource& source, platform::SoundPlayer& sound, std::string ownTitle,
                   std::function<bool()> ownWindowShown);
    OwnWindowWatch(const OwnWindowWatch&) = delete;
    OwnWindowWatch& operator=(const OwnWindowWatch&) = delete;

private:
    void tick();

    WindowSource& m_source;
    platform::SoundPlayer& m_sound;
    platform::OwnWindowCheck m_check;
    std::function<bool()> m_ownWindowShown;
    QTimer m_timer;
    WindowSource m_fallback;
    std::unique_ptr<platform::ScopedDesktop> m_fallbackDesktop;
};

// Before the QApplication exists: keeps Tamble's own windows on X11 (XWayland) in a Wayland
// session unless the user chose a Qt platform, and uses Qt's Wayland platform where there is no
// X server. Returns true when Qt will draw through X11.
bool chooseQtPlatform(int argc, char* argv[]);

} // namespace app
