// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "app/minimized_start.h"

#include "app/desktop_notices.h"
#include "platform/wayland/own_toplevel.h"
#include "ui/main_window.h"
#include "ui/tray_entry.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace app {
namespace {

// How long a compositor may take to answer the request to minimize; one that has not answered by
// then counts as one that did not minimize the window.
constexpr std::chrono::milliseconds kMinimizeBound{3000};

} // namespace

MinimizedStart::MinimizedStart(TForm1& form, DesktopNotices* notices)
    : m_form(form)
    , m_notices(notices)
{
    // Listening before the window is shown, so that the window is the toplevel that comes after.
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
        try {
            m_toplevel = platform::OwnToplevel::open(m_form.windowTitle().toStdString());
        } catch (const platform::WaylandConnection::ConnectError&) {
            // The watch's own source says what is wrong with the compositor.
        }
    }
    // The layout starts the window minimized; showing it keeps that state.
    m_form.show();
    if (m_toplevel) {
        m_toplevelNews = std::make_unique<QSocketNotifier>(m_toplevel->descriptor(), QSocketNotifier::Read);
        connect(m_toplevelNews.get(), &QSocketNotifier::activated, this, [this] { toplevelNews(); });
        m_minimizeBound.setSingleShot(true);
        m_minimizeBound.setInterval(kMinimizeBound);
        connect(&m_minimizeBound, &QTimer::timeout, this, [this] {
            if (!m_decided)
                decide(m_toplevel->readEvents());
        });
    }
}

MinimizedStart::~MinimizedStart() = default;

void MinimizedStart::toplevelNews()
{
    if (m_decided)
        return;
    const bool ok = m_toplevel->readEvents();
    if (ok && !m_toplevel->listed())
        return;
    if (ok && !m_toplevel->minimized()) {
        // Listed as shown: asked once, as a taskbar asks, and decided when the compositor has
        // answered, or when it has not within the bound.
        if (m_toplevel->askToMinimize()) {
            m_minimizeBound.start();
            return;
        }
        if (!m_toplevel->minimizeAnswered())
            return;
    }
    decide(ok);
}

void MinimizedStart::decide(bool connected)
{
    // Decided once; the listener and its connection go once this notification is through.
    m_decided = true;
    m_minimizeBound.stop();
    m_toplevelNews->setEnabled(false);
    const bool minimized = connected && m_toplevel->minimized();
    QTimer::singleShot(0, this, [this] {
        m_toplevelNews.reset();
        m_toplevel.reset();
    });
    // A compositor that went away is the watch's to report.
    if (connected && !minimized)
        inTheWay();
}

void MinimizedStart::inTheWay()
{
    // The bus is asked without waiting; its answer comes in a later turn of the loop.
    TrayEntry::lookForTray(this, [this](bool available) {
        if (available) {
            moveToTray();
            return;
        }
        std::fprintf(stderr, "tamble95: This desktop does not minimize Tamble's main window, and there is no system tray "
                             "(a StatusNotifierItem host) to keep it in instead, so the window stays open.\n");
        std::fflush(stderr);
        if (m_notices)
            m_notices->tell(noTrayNotice());
        m_trayWatch = std::make_unique<TrayWatch>([this] {
            // A dialog or menu that the user has open meanwhile keeps the window where it is.
            if (m_form.isVisible() && !QApplication::activeModalWidget() && !QApplication::activePopupWidget())
                moveToTray();
        });
    });
}

void MinimizedStart::moveToTray()
{
    m_form.hide();
    m_tray = std::make_unique<TrayEntry>(m_form);
}

} // namespace app
