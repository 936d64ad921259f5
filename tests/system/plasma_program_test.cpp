// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The real program on headless KWin: trusted through a launcher that names it, it reads KWin's
// own window list; with no launcher KWin hides that list and the program says what to do and
// watches the XWayland windows instead.
#include "platform/wayland/plasma_window_list.h"
#include "platform/wayland/wayland_connection.h"
#include "tests/support/kwin_server.h"
#include "tests/support/notification_server.h"
#include "tests/support/walk.h"
#include "tests/system/desktop_session.h"
#include "tests/system/program_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;
using systemtest::exitCode;
using systemtest::checkCompositorLossEndsTheProgram;
using systemtest::checkStaysOpenAndSoundsOnceForXWaylandThenNative;
using testsupport::KWinServer;

using testsupport::kMainCaption;
constexpr const char* kUntrustedLine = "KDE Plasma lists its windows only to a program that a launcher names";

// A Plasma session whose KWin trusts the session's own copy of the program, or trusts nothing.
// The copy is made only with the session, so the launcher names a link in a folder of ours that
// is pointed at the copy once it exists: KWin resolves links when it matches a launcher.
class PlasmaSession {
public:
    enum class Trust { Launcher, None };

    explicit PlasmaSession(Trust trust)
    {
        KWinServer::Options options;
        if (trust == Trust::Launcher)
            options.trusted = {m_links.file("tamble95")};
        m_session = std::make_unique<DesktopSession>(std::make_unique<KWinServer>(options));
        if (trust == Trust::Launcher)
            std::filesystem::create_symlink(m_session->programFolder() + "/tamble95", m_links.file("tamble95"));
    }
    DesktopSession* operator->() { return m_session.get(); }
    // What the program and KWin said, for a failure message.
    std::string logs()
    {
        auto* kwin = dynamic_cast<KWinServer*>(m_session->compositor());
        return "program: " + m_session->log() + "\nKWin: " + (kwin ? kwin->log() : std::string("gone"));
    }
    DesktopSession& operator*() { return *m_session; }

private:
    testsupport::TempDir m_links;
    std::unique_ptr<DesktopSession> m_session;
};

struct FindCase {
    const char* name;
    const char* settings;
    enum class Window { None, Native, XWayland } window;
};

void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlasmaProgramFinds : public ::testing::TestWithParam<FindCase> {};

TEST_P(PlasmaProgramFinds, TheWindowThroughKWinsListSoundsTheAlarmAndEnds)
{
    const FindCase& c = GetParam();
    PlasmaSession session(PlasmaSession::Trust::Launcher);
    session->writeSettings(c.settings);
    session->startProgram();
    if (c.window != FindCase::Window::None) {
        ASSERT_NE(session->waitForWindow(kMainCaption), 0u) << session->log();
        if (c.window == FindCase::Window::Native)
            session->openNativeWindow("Connected to KWin ISP");
        else
            session->openWindow("Connected to XWayland ISP");
    }
    const auto status = session->program().wait(15s);
    ASSERT_TRUE(status.has_value()) << "nothing was found: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_GT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.05);
    // KWin's own list was used: nothing was said about trust or a fallback (only, with the
    // default settings, that their sound file is missing).
    EXPECT_TRUE(systemtest::unexpectedLines(session->log(), {std::regex("^(?!tamble95:)"),
                                                             systemtest::unplayableSoundLine()})
                    .empty())
        << session->log();
}

INSTANTIATE_TEST_SUITE_P(
    PlasmaProgram, PlasmaProgramFinds,
    ::testing::Values(FindCase{"NativeWindow", "[Options]\nAutoClose=1\n", FindCase::Window::Native},
                      FindCase{"XWaylandWindow", "[Options]\nAutoClose=1\n", FindCase::Window::XWayland},
                      FindCase{"OwnMainWindow", "[Options]\nConnectString=Tamble'95\n", FindCase::Window::None},
                      FindCase{"EmptyConnectStringTakesAnyWindow", "[Options]\nConnectString=\n",
                               FindCase::Window::None}),
    [](const auto& info) { return std::string(info.param.name); });

// The application id that KWin's own window list gives each window, by title: what Plasma's task
// manager matches to a launcher. Read on a connection of the test's own, which KWin must trust.
std::map<std::string, std::string> kwinAppIds(const std::string& socket)
{
    std::map<std::string, std::string> ids;
    auto connection = std::make_unique<platform::WaylandConnection>(socket);
    const std::unique_ptr<platform::PlasmaWindowList> list = platform::PlasmaWindowList::open(connection);
    if (!list)
        return ids; // not trusted
    testsupport::walkWindows(*list, [&](platform::HWND window, const std::string& title, bool) {
        ids[title] = list->appId(window);
    });
    return ids;
}

// The value of a key in the launcher that the install writes.
std::string launcherValue(const std::string& key)
{
    std::ifstream in(TAMBLE_SOURCE_DIR "/resources/" TAMBLE_APP_ID ".desktop.in");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

// Plasma's task manager shows a window with its launcher's name and icon when the id that KWin
// gives the window is the launcher's: its name for a native window, whose app_id the program
// sets, and for a window on XWayland, where Tamble's windows are whenever there is an X server,
// the name that the window itself gives (the Qt of Debian 13 names the launcher on the X11
// window too) or else its X11 class, which the launcher's StartupWMClass names.
class KWinAppId : public ::testing::TestWithParam<bool> {};

TEST_P(KWinAppId, IsTheLaunchers)
{
    const bool xwayland = GetParam();
    testsupport::TempDir links;
    DesktopSession session(std::make_unique<KWinServer>(KWinServer::Options{
        .xwayland = xwayland, .trusted = {links.file("tamble95"), KWinServer::selfExecutable()}}));
    std::filesystem::create_symlink(session.programFolder() + "/tamble95", links.file("tamble95"));
    session.startProgram();
    std::map<std::string, std::string> ids;
    ASSERT_TRUE(testsupport::waitFor(
        [&] {
            ids = kwinAppIds(session.compositor()->waylandSocket());
            return ids.count(kMainCaption) != 0;
        },
        15s, 100ms))
        << "KWin never listed the main window to the test: " << session.log();
    std::string expected = TAMBLE_APP_ID;
    if (xwayland) {
        const unsigned long window = session.waitForWindow(kMainCaption);
        ASSERT_NE(window, 0u) << session.log();
        const std::string named = session.x({"xprop", "-id", std::to_string(window), "_KDE_NET_WM_DESKTOP_FILE"});
        if (named.find("\"" TAMBLE_APP_ID "\"") == std::string::npos)
            expected = launcherValue("StartupWMClass");
        ASSERT_FALSE(expected.empty()) << "the launcher names no StartupWMClass";
    }
    // KWin keeps an X11 class in lower case, and Plasma matches it to StartupWMClass in any case.
    const auto lower = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    EXPECT_EQ(lower(ids[kMainCaption]), lower(expected)) << session.log();
}

INSTANTIATE_TEST_SUITE_P(PlasmaProgram, KWinAppId, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "XWayland" : "Native"); });

// The launcher that the install writes, under a prefix with a space and shell characters:
// KWin reads its quoted Exec= and trusts the program it names. (KWin splits Exec= by Qt's
// rules, which know quotes but no backslash, so a prefix with one of the four characters
// escaped inside quotes, $ ` " \, cannot be trusted by KWin.)
TEST(PlasmaProgram, InstalledLauncherUnderAPrefixWithASpaceIsTrusted)
{
    testsupport::TempDir dir;
    const std::string prefix = dir.file("my apps/tamble (it's #1 & more)");
    std::filesystem::create_directories(prefix + "/share/applications");
    const std::string launcher = prefix + "/share/applications/" TAMBLE_APP_ID ".desktop";
    int code = -1;
    const std::string out = testsupport::runCommand(
        {TAMBLE_CMAKE, "-DDESKTOP_IN=" TAMBLE_SOURCE_DIR "/resources/" TAMBLE_APP_ID ".desktop.in", "-DDESKTOP_OUT=" + launcher,
         "-DPREFIX=" + prefix, "-DAPP_ID=" TAMBLE_APP_ID, "-P", TAMBLE_SOURCE_DIR "/resources/desktop_entry.cmake"},
        &code);
    ASSERT_EQ(code, 0) << out;
    DesktopSession session(std::make_unique<KWinServer>(KWinServer::Options{}, std::vector<std::string>{launcher}));
    // KWin resolves links, so the installed name may point at the session's copy.
    std::filesystem::create_symlink(session.programFolder() + "/tamble95", prefix + "/tamble95");
    session.writeSettings("[Options]\nAutoClose=1\n");
    session.startProgram();
    ASSERT_NE(session.waitForWindow(kMainCaption), 0u) << session.log();
    // Only KWin's own list shows a native window.
    session.openNativeWindow("Connected to KWin ISP");
    const auto status = session.program().wait(15s);
    ASSERT_TRUE(status.has_value()) << "the native window was not found: " << session.log();
    EXPECT_EQ(exitCode(*status), 0) << session.log();
    EXPECT_EQ(session.log().find(kUntrustedLine), std::string::npos) << session.log();
}

TEST(PlasmaProgram, StartsMinimizedWithoutFocusAndEndsAfterOneAlarm)
{
    PlasmaSession session(PlasmaSession::Trust::Launcher);
    systemtest::checkStartsMinimizedWithTheFocusKept(
        *session, [&](unsigned long main) { return session->wmState(main) == "Iconic"; }, [&] { return session.logs(); });
}

TEST(PlasmaProgram, WithoutAutoCloseStaysOpenAndSoundsOnceForXWaylandAndNativeWindows)
{
    PlasmaSession session(PlasmaSession::Trust::Launcher);
    checkStaysOpenAndSoundsOnceForXWaylandThenNative(*session, 10000, [&] { return session.logs(); });
}

TEST(PlasmaProgram, KWinGoingAwayEndsTheProgramWithOneAndSaysWhy)
{
    PlasmaSession session(PlasmaSession::Trust::Launcher);
    checkCompositorLossEndsTheProgram(*session);
}

// Said on standard error and, for a user who started it from a menu, on the desktop too.
TEST(PlasmaProgram, UntrustedStartSaysWhatToDoAndStillFindsXWaylandWindows)
{
    PlasmaSession session(PlasmaSession::Trust::None);
    session->startSessionBus();
    testsupport::NotificationServer notices(session->env().at("DBUS_SESSION_BUS_ADDRESS"));
    session->startProgram();
    ASSERT_NE(session->waitForWindow(kMainCaption), 0u) << session->log();
    const std::string log = session->log();
    EXPECT_NE(log.find(std::string("tamble95: ") + kUntrustedLine), std::string::npos) << log;
    EXPECT_NE(log.find("Exec=" + session->programFolder() + "/tamble95"), std::string::npos) << log;
    ASSERT_TRUE(testsupport::waitFor([&] { return !notices.notices().empty(); }, 10s)) << session->log();
    const auto told = notices.notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].summary, "KDE Plasma does not show its windows to this copy of Tamble95");
    EXPECT_EQ(told[0].body, "Put a launcher with Exec=" + session->programFolder() +
                                "/tamble95 and X-KDE-Wayland-Interfaces=org_kde_plasma_window_management into "
                                "~/.local/share/applications and start Tamble again.");

    session->openWindow("Connected to XWayland ISP");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the XWayland window was not found: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_GT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.05);
}

TEST(PlasmaProgram, ForcedPlasmaSourceWithoutTrustEndsWithOneAndSaysWhatToDo)
{
    KWinServer kwin(KWinServer::Options{.xwayland = true, .trusted = {}});
    auto env = kwin.clientEnv();
    env["PULSE_SERVER"] = "unix:/nonexistent";
    int code = 0;
    const std::string out = testsupport::runCommand(
        {"sh", "-c", "exec \"$0\" --window-source plasma 2>&1", systemtest::programBinary()}, &code, env);
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find(kUntrustedLine), std::string::npos) << out;
}

} // namespace
