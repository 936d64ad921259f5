// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The installed package on the desktops that must take it as it is, with nothing for the user
// to add: KWin trusts /usr/bin/tamble95 through the package's own launcher, and GNOME Shell loads
// the package's extension, enabled by the user, from where the package put it. They run where
// scripts/packaged_tests.sh has put the files of the package built from this tree in place.
#include "tests/support/gnome_shell_server.h"
#include "tests/support/kwin_server.h"
#include "tests/system/desktop_session.h"
#include "tests/system/program_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;
using systemtest::exitCode;

constexpr const char* kInstalledProgram = "/usr/bin/tamble95";
constexpr const char* kInstalledExtension = "/usr/share/gnome-shell/extensions/window-list@tamble";
using testsupport::kMainCaption;

// Empty when the package's files are in place; otherwise why not, for GTEST_SKIP().
std::string packageMissing()
{
    if (!std::getenv("TAMBLE_TEST_PACKAGE"))
        return "the package is not put in place for this run (scripts/packaged_tests.sh does, as ./test runs it)";
    for (const char* path : {kInstalledProgram, "/usr/share/applications/org.tamble.Tamble.desktop", kInstalledExtension}) {
        if (!std::filesystem::exists(path))
            return std::string("the package's ") + path + " is missing";
    }
    return {};
}

// Only the compositor's own list shows a native Wayland window: finding one, the program used it.
void checkFindsANativeWindow(DesktopSession& session, const std::string& title)
{
    session.useProgram(kInstalledProgram);
    session.startProgram();
    ASSERT_NE(session.waitForWindow(kMainCaption, 20000), 0u) << session.log();
    session.openNativeWindow(title);
    const auto status = session.program().wait(15s);
    ASSERT_TRUE(status.has_value()) << "the native window was not found: " << session.log();
    EXPECT_EQ(exitCode(*status), 0) << session.log();
    EXPECT_GT(testsupport::measureSound(session.stopRecording()).maxAmplitude, 0.05);
    // Nothing about trust or the extension; only, with the default settings, that their sound file is missing.
    EXPECT_TRUE(systemtest::unexpectedLines(session.log(), {std::regex("^(?!tamble95:)"),
                                                           systemtest::unplayableSoundLine()})
                    .empty())
        << session.log();
}

TEST(PackagedProgram, KWinTrustsItThroughThePackagesLauncher)
{
    if (const std::string reason = packageMissing(); !reason.empty())
        GTEST_SKIP() << reason;
    if (const std::string reason = testsupport::KWinServer::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    // No launcher of the test's own: only the package's, in /usr/share/applications, names the program.
    DesktopSession session(std::make_unique<testsupport::KWinServer>(testsupport::KWinServer::Options{}));
    checkFindsANativeWindow(session, "Connected to KWin ISP");
}

TEST(PackagedProgram, GnomeShellRunsThePackagesExtension)
{
    if (const std::string reason = packageMissing(); !reason.empty())
        GTEST_SKIP() << reason;
    if (!testsupport::commandExists("gnome-shell"))
        GTEST_SKIP() << "gnome-shell is not installed (see scripts/packages.sh)";
    // Enabled by the user, as the README says; the shell finds it where the package put it.
    DesktopSession session(std::make_unique<testsupport::GnomeShellServer>(
        testsupport::GnomeShellServer::Extension::SystemWide, kInstalledExtension));
    checkFindsANativeWindow(session, "Connected to GNOME ISP");
}

} // namespace
