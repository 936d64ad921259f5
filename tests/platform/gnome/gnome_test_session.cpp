// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/platform/gnome/gnome_test_session.h"

#include "platform/x11/x11_window_list.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <atomic>
#include <cstdlib>

namespace gnometest {

// Gives the tests a window list over a shell's private session bus. The constructor connects to
// that bus and joins the GNOME list to an owner that can open an X11 fallback; queries then go
// through the owner, which picks the source. Only a walk runs the event loop.
std::string extensionDir()
{
    return TAMBLE_GNOME_EXTENSION_DIR;
}

void ensureApplication()
{
    // Static because QCoreApplication keeps references to these for its whole life.
    static int argc = 1;
    static char name[] = "gnome_window_list_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

PumpedList::PumpedList(const testsupport::GnomeShellServer& shell)
{
    ensureApplication();
    static std::atomic<int> counter{0};
    // Qt hands back the existing connection for a name already in use, so each list takes its own:
    // gnome-test-0, then gnome-test-1.
    m_connectionName = "gnome-test-" + std::to_string(counter++);
    const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(shell.busAddress()),
                                                              QString::fromStdString(m_connectionName));
    // The X11 mirror reads XAUTHORITY from the environment, as it would in the session.
    const auto env = shell.clientEnv();
    if (const auto auth = env.find("XAUTHORITY"); auth != env.end())
        ::setenv("XAUTHORITY", auth->second.c_str(), 1);
    const std::string display = shell.xDisplay();
    // The display is captured by value because the fallback may be opened long after this
    // constructor returns.
    m_owner = std::make_unique<OwnerStandIn>([display] { return std::make_unique<platform::X11WindowList>(display); });
    // The owner must exist first: a notice can arrive during this construction.
    m_list = std::make_unique<platform::GnomeWindowList>(bus, m_owner->noticeHandler());
    m_owner->serve(*m_list);
}

PumpedList::~PumpedList()
{
    // The list goes before the owner its notice handler points to.
    m_list.reset();
    m_owner.reset();
    QDBusConnection::disconnectFromBus(QString::fromStdString(m_connectionName));
}

void PumpedList::enumWindows(platform::WNDENUMPROC proc, platform::LPARAM lParam)
{
    // Delivers pending bus signals first, so the walk sees current windows and the right source.
    QCoreApplication::processEvents();
    m_owner->enumWindows(proc, lParam);
}

int PumpedList::windowText(platform::HWND window, char* buffer, int count)
{
    return m_owner->windowText(window, buffer, count);
}

bool PumpedList::isWindowVisible(platform::HWND window)
{
    return m_owner->isWindowVisible(window);
}

bool PumpedList::connectionLost() const
{
    return m_owner->connectionLost();
}

std::string PumpedList::lostMessage() const
{
    return m_owner->lostMessage();
}

} // namespace gnometest
