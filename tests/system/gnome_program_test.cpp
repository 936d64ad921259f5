// The real program in a GNOME Wayland session: headless GNOME Shell, with Tamble's extension
// enabled, not enabled yet, or not installed at all.
#include "tests/support/gnome_shell_server.h"
#include "tests/system/desktop_session.h"
#include "tests/system/program_checks.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;
using systemtest::exitCode;
using systemtest::checkStaysOpenAndSoundsOnceForXWaylandThenNative;
using testsupport::GnomeShellServer;

constexpr const char* kMainCaption = "Tamble'95 0.5";
constexpr const char* kMissingLine = "which is not enabled: watching only XWayland windows. Enable it with "
                                     "\"gnome-extensions enable window-list@tamble\"";

std::unique_ptr<DesktopSession> gnomeSession(GnomeShellServer::Extension extension,
                                             GnomeShellServer** shell = nullptr)
{
    auto server = std::make_unique<GnomeShellServer>(extension, TAMBLE_GNOME_EXTENSION_DIR);
    if (shell)
        *shell = server.get();
    return std::make_unique<DesktopSession>(std::move(server));
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// XDG_CURRENT_DESKTOP as the session sets it ("GNOME"), or naming nothing, as for a program that a
// service or a script starts: GNOME Shell on the session bus tells the session then.
class GnomeProgramDesktop : public ::testing::TestWithParam<const char*> {};

TEST_P(GnomeProgramDesktop, NativeConnectionWindowSoundsTheAlarmAndEnds)
{
    auto session = gnomeSession(GnomeShellServer::Extension::Enabled);
    if (GetParam())
        session->startProgram({{"XDG_CURRENT_DESKTOP", GetParam()}});
    else
        session->startProgram();
    ASSERT_NE(session->waitForWindow(kMainCaption, 20000), 0u) << session->log();

    session->openNativeWindow("Connected to GNOME ISP");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the native connection window was not found: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_GT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.05);
    EXPECT_EQ(session->log().find("window-list@tamble"), std::string::npos)
        << "the extension was there: nothing to say about it: " << session->log();
}

INSTANTIATE_TEST_SUITE_P(GnomeProgram, GnomeProgramDesktop, ::testing::Values(nullptr, "", ":"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(!info.param ? "AsTheSessionSetsIt" : *info.param ? "OnlySeparators"
                                                                                                  : "Empty");
                         });

TEST(GnomeProgram, WithoutAutoCloseStaysOpenAndSoundsOnceForNativeAndXWaylandWindows)
{
    auto session = gnomeSession(GnomeShellServer::Extension::Enabled);
    checkStaysOpenAndSoundsOnceForXWaylandThenNative(*session, 20000);
}

TEST(GnomeProgram, OwnMainWindowIsFoundThroughTheExtension)
{
    auto session = gnomeSession(GnomeShellServer::Extension::Enabled);
    session->writeSettings("[Options]\nConnectString=Tamble'95\n");
    session->startProgram();
    const auto status = session->program().wait(20s);
    ASSERT_TRUE(status.has_value()) << "the program did not find its own window: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_GT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.05);
    EXPECT_EQ(session->log().find("window-list@tamble"), std::string::npos)
        << "found through the X11 mirror, not the extension: " << session->log();
}

TEST(GnomeProgram, WithoutTheExtensionSaysHowToEnableItAndStillFindsXWaylandWindows)
{
    auto session = gnomeSession(GnomeShellServer::Extension::Absent);
    session->startProgram();
    ASSERT_NE(session->waitForWindow(kMainCaption, 20000), 0u) << session->log();
    session->openWindow("Connected to XWayland ISP");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the XWayland window was not found: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_EQ(count(session->log(), kMissingLine), 1u) << session->log();
}

TEST(GnomeProgram, ExtensionEnabledWhileRunningIsTakenUpWithoutARestart)
{
    GnomeShellServer* shell = nullptr;
    auto session = gnomeSession(GnomeShellServer::Extension::Installed, &shell);
    session->startProgram();
    ASSERT_NE(session->waitForWindow(kMainCaption, 20000), 0u) << session->log();
    auto& native = session->openNativeWindow("Dialling...");
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(count(session->log(), kMissingLine), 1u) << session->log();

    shell->setExtensionEnabled(true);
    native.setTitle("Connected to GNOME ISP");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the native window was not found once the extension came: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_NE(session->log().find("window-list@tamble is enabled again"), std::string::npos) << session->log();
}

} // namespace
