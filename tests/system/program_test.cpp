// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/system/desktop_session.h"
#include "tests/system/program_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;
using systemtest::exitCode;
using systemtest::tonesHeard;
using systemtest::makeTone;

using testsupport::kMainCaption;

// Found and heard on each sound server a desktop runs.
class ProgramOnSoundServer : public ::testing::TestWithParam<DesktopSession::Sound> {};

TEST_P(ProgramOnSoundServer, StartsMinimizedWithoutFocusAndEndsAfterOneAlarm)
{
    DesktopSession session(GetParam());
    systemtest::checkStartsMinimizedWithTheFocusKept(session,
                                                     [&](unsigned long main) { return session.wmState(main) == "Iconic"; });
}

INSTANTIATE_TEST_SUITE_P(Program, ProgramOnSoundServer,
                         ::testing::Values(DesktopSession::Sound::Recorded, DesktopSession::Sound::RecordedOnPipeWire),
                         [](const auto& info) {
                             return info.param == DesktopSession::Sound::Recorded ? "PulseAudio" : "PipeWire";
                         });

TEST(Program, WithoutAutoCloseStaysOpenAndSoundsOnce)
{
    DesktopSession session;
    constexpr double kToneSeconds = 0.5;
    const std::string tone = makeTone(session.programFolder(), kToneSeconds);
    session.writeSettings("[Options]\nAutoClose=0\nConnectWAV=" + tone + "\n");
    session.startProgram();
    const unsigned long main = session.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << session.log();

    ASSERT_TRUE(testsupport::waitFor([&] { return session.wmState(main) == "Iconic"; }, 5s));

    session.openWindow("Connected to Test");
    std::this_thread::sleep_for(1500ms);
    // A second connection in the same run is not announced.
    session.openWindow("Connected to Again");
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(session.program().running()) << session.log();

    session.activate(main);
    session.keys({"alt+f", "x"});
    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "Exit did not end the program";
    EXPECT_EQ(exitCode(*status), 0);

    const int tones = tonesHeard(session.stopRecording(), kToneSeconds);
    ASSERT_GT(tones, 0) << "no alarm was heard";
    EXPECT_EQ(tones, 1) << "more than one sound was heard";
}

TEST(Program, WithoutADisplayEndsWithOneAndSaysWhy)
{
    for (const std::string display : {"", ":987"}) {
        int code = 0;
        // Standard error joins standard output so the message can be read.
        const std::string out = testsupport::runCommand(
            {"sh", "-c", "\"$0\" 2>&1", systemtest::programBinary()}, &code,
            {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}});
        EXPECT_EQ(code, 1) << "DISPLAY=" << display << ": " << out;
        EXPECT_NE(out.find("tamble95: "), std::string::npos) << out;
    }
}

// Tamble's own options and stray ones, all handled before any display is opened.
TEST(Program, CommandLineVersionAndUnknownOptions)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out; // the whole output, standard error joined to standard output
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, "tamble95 " TAMBLE_VERSION "\n"},
        {{"--bogus"}, 2, "tamble95: unknown option \"--bogus\"; see tamble95 --help\n"},
        {{"-platform", "xcb", "-x"}, 2, "tamble95: unknown option \"-x\"; see tamble95 --help\n"},
        {{"stray"}, 2, "tamble95: unexpected argument \"stray\"; see tamble95 --help\n"},
        // What follows Qt's value-taking option is its value, whatever it looks like.
        {{"-qwindowtitle", "--version", "--nonsense"}, 2, "tamble95: unknown option \"--nonsense\"; see tamble95 --help\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{"sh", "-c", "\"$0\" \"$@\" 2>&1", systemtest::programBinary()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        int code = -1;
        const std::string out = testsupport::runCommand(argv, &code, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(code, c.code) << c.args[0] << ": " << out;
        EXPECT_EQ(out, c.out) << c.args[0];
    }
}

// --help names the settings file where this build keeps it: the portable build, beside itself.
TEST(Program, HelpNamesTheSettingsFileBesideTheExecutable)
{
    int code = -1;
    const std::string out = testsupport::runCommand({systemtest::programBinary(), "--help"}, &code);
    EXPECT_EQ(code, 0) << out;
    const std::string folder = std::filesystem::path(systemtest::programBinary()).parent_path().string();
    EXPECT_NE(out.find("Settings file: " + folder + "/TAMBLE95.INI\n  (beside the executable;"), std::string::npos)
        << out;
}

// Qt's own options, in both spellings and with their values, are Qt's: Tamble starts, watches
// and ends as ever, and the options take effect.
TEST(Program, QtOptionsKeepWorking)
{
    DesktopSession session;
    session.startProgram({}, {"-platform", "xcb", "--style=fusion", "-reverse", "-display", session.display(),
                              "-name", "tamble-test", "-qwindowgeometry", "+10+10", "-widgetcount"});
    const unsigned long main = session.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << session.log();
    // -name sets the window's class instance.
    EXPECT_NE(session.x({"xprop", "-id", std::to_string(main), "WM_CLASS"}).find("\"tamble-test\""), std::string::npos);
    session.openWindow("Connected to Test");
    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not close itself";
    EXPECT_EQ(exitCode(*status), 0) << session.log();
    // -widgetcount reports at the end.
    EXPECT_NE(session.log().find("Widgets left"), std::string::npos) << session.log();
}

// Tamble draws with QPainter alone: no OpenGL implementation is loaded, though the X server
// offers GLX, whichever desktop the session names, unless the user asks for one.
TEST(Program, LoadsNoOpenGLUnlessTheUserAsks)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool glExpected;
    };
    const std::vector<Case> cases = {
        {"no desktop named", {}, false},
        // GNOME's kin get Qt's GTK theme, whose GTK loads Mesa.
        {"GNOME", {{"XDG_CURRENT_DESKTOP", "GNOME"}}, false},
        {"KDE", {{"XDG_CURRENT_DESKTOP", "KDE"}}, false},
        {"the user's own GTK theme", {{"XDG_CURRENT_DESKTOP", "GNOME"}, {"QT_QPA_PLATFORMTHEME", "gtk3"}}, true},
    };
    for (const Case& c : cases) {
        DesktopSession session(DesktopSession::Sound::None);
        if (session.x({"xdpyinfo", "-queryExtensions"}).find("GLX") == std::string::npos)
            GTEST_SKIP() << "this X server offers no GLX, so nothing could load OpenGL";
        session.startProgram(c.env);
        ASSERT_NE(session.waitForWindow(kMainCaption), 0u) << c.name << ": " << session.log();
        // The theme and its toolkit are loaded with the application, before the window shows.
        std::this_thread::sleep_for(500ms);
        const auto gl = systemtest::glLibrariesMapped(session.program().pid());
        std::string listed;
        for (const auto& path : gl)
            listed += path + "\n";
        if (c.glExpected)
            EXPECT_FALSE(gl.empty()) << c.name << ": the user's theme did not load (the test shows nothing then)";
        else
            EXPECT_TRUE(gl.empty()) << c.name << ": mapped\n" << listed;
    }
}

struct OpenDialogCase {
    const char* name;
    std::vector<std::string> openKeys;
    const char* caption;
    // Keys that change something a save would show, typed once the dialog is up.
    std::vector<std::string> editKeys;
};

class FindWithDialogOpen : public ::testing::TestWithParam<OpenDialogCase> {};

TEST_P(FindWithDialogOpen, EndsTheDialogUnsavedAndTheProgramWithZero)
{
    const OpenDialogCase& c = GetParam();
    DesktopSession session;
    session.startProgram();
    const unsigned long main = session.waitForWindow(kMainCaption);
    ASSERT_NE(main, 0u) << session.log();
    // Only a window the manager has taken on can be activated.
    ASSERT_TRUE(testsupport::waitFor([&] { return session.wmState(main) == "Iconic"; }, 5s));

    session.activate(main);
    session.keys(c.openKeys);
    ASSERT_NE(session.waitForWindow(c.caption), 0u) << "the dialog did not open";
    if (!c.editKeys.empty())
        session.keys(c.editKeys);

    session.openWindow("Connected to Test");
    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not close itself with the dialog open";
    EXPECT_EQ(exitCode(*status), 0) << session.log();
    EXPECT_FALSE(std::filesystem::exists(session.settingsFile())) << "the dialog saved when it should not have";
}

INSTANTIATE_TEST_SUITE_P(Program, FindWithDialogOpen,
                         ::testing::Values(OpenDialogCase{"Options", {"alt+f", "o"}, "Options", {"Tab", "Tab", "space"}},
                                           OpenDialogCase{"About", {"alt+h", "a"}, "About", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
