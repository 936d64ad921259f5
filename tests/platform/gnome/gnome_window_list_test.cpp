// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// What only the GNOME window list does: XWayland windows through the extension, the fallback to
// the X11 mirror while the extension is away or refuses this program, and no bus traffic at a tick.
#include "tests/platform/gnome/gnome_test_session.h"
#include "tests/platform/x11/x11_test_client.h"
#include "tests/support/compositor.h"
// Every allocation through operator new in this binary is counted, so that a test can show a
// walk that makes none.
#include "tests/support/counted_new.h"
#include "tests/support/process.h"
#include "tests/support/walk.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using gnometest::PumpedList;
using platform::HWND;
using testsupport::GnomeShellServer;

// Title -> how often one walk reported it (visible windows only).
using Walk = std::map<std::string, int>;

Walk walk(platform::WindowList& list)
{
    Walk seen;
    testsupport::walkWindows(list, [&](platform::HWND, const std::string& title, bool visible) {
        if (visible)
            ++seen[title];
    });
    return seen;
}

template <typename Pred>
bool walkUntil(platform::WindowList& list, Pred pred, std::chrono::milliseconds timeout = 10s)
{
    return testsupport::waitFor([&] { return pred(walk(list)); }, timeout, 10ms);
}

bool has(const Walk& w, const std::string& title)
{
    return w.count(title) > 0;
}

// The X clients of the tests read the cookie from the environment, as they would in the session.
void exportXAuthority(const GnomeShellServer& shell)
{
    const auto env = shell.clientEnv();
    if (const auto auth = env.find("XAUTHORITY"); auth != env.end())
        ::setenv("XAUTHORITY", auth->second.c_str(), 1);
}

// An XWayland window of a plain X client, mapped and taken on by the shell.
class XWaylandWindow {
public:
    XWaylandWindow(const GnomeShellServer& shell, const std::string& title)
        : m_client(std::make_unique<testsupport::X11TestClient>(shell.xDisplay()))
    {
        m_id = m_client->createWindow();
        m_client->setNetName(m_id, title);
        m_client->map(m_id);
        m_client->sync();
    }
    ~XWaylandWindow()
    {
        m_client->destroy(m_id);
        m_client->sync();
    }

private:
    std::unique_ptr<testsupport::X11TestClient> m_client;
    testsupport::X11TestClient::Id m_id = 0;
};

// One shell with the extension for the whole binary: it takes seconds to start. Its launcher names
// this test program, which the extension then serves.
class GnomeWithExtension : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gnometest::ensureApplication();
        s_shell = new GnomeShellServer(GnomeShellServer::Extension::Enabled, gnometest::extensionDir(),
                                       testsupport::selfExecutable());
        exportXAuthority(*s_shell);
    }
    static void TearDownTestSuite()
    {
        delete s_shell;
        s_shell = nullptr;
    }
    void TearDown() override
    {
        // A case that failed midway must not leave the next one without the extension.
        if (s_shell && !s_shell->hasBusName(GnomeShellServer::kBusName))
            s_shell->setExtensionEnabled(true);
        if (s_shell)
            trustThisProgram();
    }
    static void trustThisProgram() { s_shell->writeLauncher(testsupport::selfExecutable()); }
    // Walks as the program's ticks do, for a while.
    static void tick(PumpedList& list, int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            walk(list);
            std::this_thread::sleep_for(10ms);
        }
    }
    static GnomeShellServer* s_shell;
};
GnomeShellServer* GnomeWithExtension::s_shell = nullptr;

TEST_F(GnomeWithExtension, XWaylandWindowIsListedOnceBesideTheNativeOnes)
{
    PumpedList list(*s_shell);
    ASSERT_TRUE(list.list().usingExtension());
    EXPECT_TRUE(list.notices().empty());
    XWaylandWindow x(*s_shell, "Connected to XWayland ISP");
    testsupport::WaylandTestWindow native(*s_shell, "Connected to Native ISP");
    Walk seen;
    ASSERT_TRUE(walkUntil(list, [&](const Walk& w) {
        seen = w;
        return has(w, "Connected to XWayland ISP") && has(w, "Connected to Native ISP");
    }));
    EXPECT_EQ(seen["Connected to XWayland ISP"], 1);
    EXPECT_EQ(seen["Connected to Native ISP"], 1);
}

TEST_F(GnomeWithExtension, NativeWindowOpenedAndClosedBetweenTwoTicksIsNeverReported)
{
    PumpedList list(*s_shell);
    walk(list);
    {
        testsupport::WaylandTestWindow brief(*s_shell, "Connected to Brief ISP");
        brief.close();
    }
    testsupport::WaylandTestWindow marker(*s_shell, "Opened after the brief one");
    Walk seen;
    ASSERT_TRUE(walkUntil(list, [&](const Walk& w) {
        seen = w;
        return has(w, "Opened after the brief one");
    }));
    EXPECT_FALSE(has(seen, "Connected to Brief ISP"));
}

// Enabled later, disabled and enabled again, all while the list watches: each change gives one
// line, and the walk goes to the XWayland mirror and back.
TEST_F(GnomeWithExtension, ExtensionTurnedOffAndOnWhileWatchingSwitchesSourceWithOneLineEach)
{
    XWaylandWindow x(*s_shell, "XWayland marker");
    testsupport::WaylandTestWindow native(*s_shell, "Connected to Native ISP");
    s_shell->setExtensionEnabled(false);

    PumpedList list(*s_shell);
    EXPECT_FALSE(list.list().usingExtension());
    ASSERT_EQ(list.notices().size(), 1u);
    EXPECT_NE(list.notices()[0].find("window-list@tamble"), std::string::npos) << list.notices()[0];
    EXPECT_NE(list.notices()[0].find("gnome-extensions enable window-list@tamble"), std::string::npos)
        << list.notices()[0];
    Walk seen;
    ASSERT_TRUE(walkUntil(list, [&](const Walk& w) {
        seen = w;
        return has(w, "XWayland marker");
    }));
    EXPECT_FALSE(has(seen, "Connected to Native ISP")) << "the X11 mirror cannot see native windows";

    s_shell->setExtensionEnabled(true);
    ASSERT_TRUE(walkUntil(list, [&](const Walk& w) {
        seen = w;
        return has(w, "Connected to Native ISP");
    }));
    EXPECT_EQ(seen["XWayland marker"], 1);
    EXPECT_TRUE(list.list().usingExtension());
    ASSERT_EQ(list.notices().size(), 2u);

    s_shell->setExtensionEnabled(false);
    ASSERT_TRUE(walkUntil(list, [&](const Walk& w) {
        seen = w;
        return !has(w, "Connected to Native ISP") && has(w, "XWayland marker");
    }));
    ASSERT_EQ(list.notices().size(), 3u);
    EXPECT_NE(list.notices()[2].find("window-list@tamble"), std::string::npos) << list.notices()[2];

    s_shell->setExtensionEnabled(true);
    ASSERT_TRUE(walkUntil(list, [&](const Walk& w) { return has(w, "Connected to Native ISP"); }));
    for (int i = 0; i < 20; ++i)
        walk(list);
    EXPECT_EQ(list.notices().size(), 4u) << "one line per change, not per tick";
}

// While the list does not serve, the program walks the X11 mirror and never this list: the
// extension coming back is heard from the bus alone, and said, with no walk of it.
TEST_F(GnomeWithExtension, ExtensionComingBackIsHeardWithoutAWalk)
{
    XWaylandWindow x(*s_shell, "XWayland marker");
    testsupport::WaylandTestWindow native(*s_shell, "Connected to Native ISP");
    s_shell->setExtensionEnabled(false);
    PumpedList list(*s_shell);
    ASSERT_TRUE(walkUntil(list, [](const Walk& w) { return has(w, "XWayland marker"); }));
    ASSERT_EQ(list.notices().size(), 1u);

    s_shell->setExtensionEnabled(true);
    ASSERT_TRUE(testsupport::waitFor(
        [&list] {
            QCoreApplication::processEvents();
            return list.notices().size() == 2u;
        },
        20s))
        << "the extension's return was not heard without a walk";
    EXPECT_NE(list.notices()[1].find("enabled again"), std::string::npos) << list.notices()[1];
    EXPECT_TRUE(list.list().usingExtension());
    ASSERT_TRUE(walkUntil(list, [](const Walk& w) { return has(w, "Connected to Native ISP"); }))
        << "the next walk takes the extension's list";
}

// A new shell on the same session bus (GNOME on X11 restarts in place; on Wayland a crashed
// shell may be brought back by the session): the list goes to the fallback while the name is
// gone, with one line, and takes the new shell's list when the name is back.
TEST_F(GnomeWithExtension, ShellRestartIsSurvivedAndTheNewShellsWindowsAreSeen)
{
    PumpedList list(*s_shell);
    {
        testsupport::WaylandTestWindow before(*s_shell, "Before the restart");
        ASSERT_TRUE(walkUntil(list, [](const Walk& w) { return has(w, "Before the restart"); }));
    }
    // Ticks go on while the shell restarts, as they would in the program.
    std::atomic<bool> restarted{false};
    std::string failure;
    std::thread restart([&] {
        try {
            s_shell->restartShell();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        restarted = true;
    });
    while (!restarted) {
        walk(list);
        std::this_thread::sleep_for(10ms);
    }
    restart.join();
    ASSERT_TRUE(failure.empty()) << failure;
    exportXAuthority(*s_shell);

    testsupport::WaylandTestWindow after(*s_shell, "Connected to the new shell");
    ASSERT_TRUE(walkUntil(list, [](const Walk& w) { return has(w, "Connected to the new shell"); }));
    EXPECT_TRUE(list.list().usingExtension());
    EXPECT_FALSE(list.connectionLost());
    ASSERT_EQ(list.notices().size(), 2u) << "one line when the shell went, one when it came back";
    EXPECT_NE(list.notices()[0].find("went away"), std::string::npos) << list.notices()[0];
    EXPECT_NE(list.notices()[1].find("enabled again"), std::string::npos) << list.notices()[1];
}

TEST_F(GnomeWithExtension, TicksMakeNoBusCallWhileSignalsKeepTheListCurrent)
{
    PumpedList list(*s_shell);
    testsupport::WaylandTestWindow window(*s_shell, "Dialling...");
    ASSERT_TRUE(walkUntil(list, [](const Walk& w) { return has(w, "Dialling..."); }));
    testsupport::BusMonitor counter(*s_shell, "sender='" + list.list().uniqueBusName().toStdString() + "'");

    for (int i = 0; i < 30; ++i) {
        walk(list);
        std::this_thread::sleep_for(10ms);
    }
    window.setTitle("Connected to Retitled ISP");
    ASSERT_TRUE(walkUntil(list, [](const Walk& w) { return has(w, "Connected to Retitled ISP"); }));
    for (int i = 0; i < 30; ++i) {
        walk(list);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(counter.methodCalls(), 0);

    // The monitor does see this list's calls: the extension coming back is read anew.
    s_shell->setExtensionEnabled(false);
    s_shell->setExtensionEnabled(true);
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            QCoreApplication::processEvents();
            return counter.methodCalls() > 0;
        },
        10s));
}

// A launcher that names another program: the extension refuses this one. One line says so and
// which launcher it needs, the walk goes through the XWayland mirror, and the list asks again
// only when the extension's name changes hands, never at a tick.
TEST_F(GnomeWithExtension, RefusedListSaysSoOnceFallsBackAndAsksAgainOnlyWhenTheNameChangesHands)
{
    s_shell->writeLauncher("/usr/bin/true");
    XWaylandWindow x(*s_shell, "XWayland marker");
    testsupport::WaylandTestWindow native(*s_shell, "Connected to Native ISP");
    testsupport::BusMonitor asked(*s_shell, "type='method_call',member='GetWindows'");
    auto askedTimes = [&](int n) {
        return testsupport::waitFor(
            [&] {
                QCoreApplication::processEvents();
                return asked.methodCalls() >= n;
            },
            10s);
    };

    PumpedList list(*s_shell);
    EXPECT_FALSE(list.list().usingExtension());
    ASSERT_EQ(list.notices().size(), 1u);
    const std::string& notice = list.notices()[0];
    EXPECT_NE(notice.find("extension window-list@tamble lists the windows only to the program that the launcher "
                          "org.tamble.Tamble.desktop names, and refused this one"),
              std::string::npos)
        << notice;
    EXPECT_NE(notice.find("Exec=" + testsupport::selfExecutable() + " "), std::string::npos) << notice;
    Walk seen;
    ASSERT_TRUE(walkUntil(list, [&](const Walk& w) {
        seen = w;
        return has(w, "XWayland marker");
    }));
    EXPECT_FALSE(has(seen, "Connected to Native ISP")) << "the X11 mirror cannot see native windows";
    ASSERT_TRUE(askedTimes(1));
    tick(list, 30);
    EXPECT_EQ(asked.methodCalls(), 1) << asked.text();

    // A new owner of the name may answer otherwise: it is asked once, and refuses without a new line.
    s_shell->setExtensionEnabled(false);
    s_shell->setExtensionEnabled(true);
    ASSERT_TRUE(askedTimes(2));
    tick(list, 30);
    EXPECT_EQ(asked.methodCalls(), 2) << asked.text();
    EXPECT_EQ(list.notices().size(), 1u);
    EXPECT_FALSE(list.list().usingExtension());

    // With the launcher naming this program, the next owner serves it.
    trustThisProgram();
    s_shell->setExtensionEnabled(false);
    s_shell->setExtensionEnabled(true);
    ASSERT_TRUE(walkUntil(list, [](const Walk& w) { return has(w, "Connected to Native ISP"); }));
    EXPECT_TRUE(list.list().usingExtension());
    ASSERT_EQ(list.notices().size(), 2u);
    EXPECT_NE(list.notices()[1].find("enabled again"), std::string::npos) << list.notices()[1];
}

TEST_F(GnomeWithExtension, QuietTicksAllocateNothing)
{
    PumpedList list(*s_shell);
    testsupport::WaylandTestWindow a(*s_shell, "Connected to Quiet ISP");
    XWaylandWindow b(*s_shell, "XWayland beside it");
    ASSERT_TRUE(walkUntil(list, [](const Walk& w) { return has(w, "Connected to Quiet ISP") && has(w, "XWayland beside it"); }));

    // The watcher's walk: every title read into a buffer of its own, visibility asked.
    struct Context {
        platform::WindowList* list;
        char title[1000];
        int windows = 0;
    } context{&list.list(), {}, 0};
    const long before = testsupport::g_allocations.load();
    for (int tick = 0; tick < 100; ++tick) {
        list.list().enumWindows(
            [](HWND w, platform::LPARAM lParam) {
                auto* c = reinterpret_cast<Context*>(lParam);
                c->list->windowText(w, c->title, sizeof c->title);
                c->windows += c->list->isWindowVisible(w) ? 1 : 0;
                return 1;
            },
            reinterpret_cast<platform::LPARAM>(&context));
    }
    EXPECT_EQ(testsupport::g_allocations.load() - before, 0);
    EXPECT_GE(context.windows, 200) << "the walks went over the windows";
}

// A shell without the extension installed at all.
TEST(GnomeWithoutExtension, FallsBackToXWaylandWithOneLineNamingTheExtension)
{
    gnometest::ensureApplication();
    GnomeShellServer shell(GnomeShellServer::Extension::Absent, gnometest::extensionDir());
    exportXAuthority(shell);
    XWaylandWindow x(shell, "Connected to XWayland ISP");
    testsupport::WaylandTestWindow native(shell, "Connected to Native ISP");

    PumpedList list(shell);
    EXPECT_FALSE(list.list().usingExtension());
    Walk seen;
    ASSERT_TRUE(walkUntil(list, [&](const Walk& w) {
        seen = w;
        return has(w, "Connected to XWayland ISP");
    }));
    EXPECT_EQ(seen["Connected to XWayland ISP"], 1);
    EXPECT_FALSE(has(seen, "Connected to Native ISP"));
    for (int i = 0; i < 10; ++i)
        walk(list);
    ASSERT_EQ(list.notices().size(), 1u);
    EXPECT_NE(list.notices()[0].find("gnome-extensions enable window-list@tamble"), std::string::npos)
        << list.notices()[0];
    EXPECT_FALSE(list.connectionLost());
}

} // namespace
