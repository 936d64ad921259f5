// The real program on headless KWin: trusted through a launcher that names it, it reads KWin's
// own window list; with no launcher KWin hides that list and the program says what to do and
// watches the XWayland windows instead.
#include "tests/support/kwin_server.h"
#include "tests/system/desktop_session.h"
#include "tests/system/program_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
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

TEST(PlasmaProgram, UntrustedStartSaysWhatToDoAndStillFindsXWaylandWindows)
{
    PlasmaSession session(PlasmaSession::Trust::None);
    session->startProgram();
    ASSERT_NE(session->waitForWindow(kMainCaption), 0u) << session->log();
    const std::string log = session->log();
    EXPECT_NE(log.find(std::string("tamble95: ") + kUntrustedLine), std::string::npos) << log;
    EXPECT_NE(log.find("Exec=" + session->programFolder() + "/tamble95"), std::string::npos) << log;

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
