// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The real program in a GNOME Wayland session: headless GNOME Shell, with Tamble's extension
// enabled, not enabled yet, or not installed at all. The extension serves only the program that
// the launcher org.tamble.Tamble.desktop names: the session's own copy, the installed program, or another.
#include "tests/support/gnome_shell_server.h"
#include "tests/support/notification_server.h"
#include "tests/system/desktop_session.h"
#include "tests/system/gnome_session.h"
#include "tests/system/program_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using systemtest::DesktopSession;
using systemtest::exitCode;
using systemtest::gnomeSession;
using systemtest::gnomeShell;
using systemtest::checkStaysOpenAndSoundsOnceForXWaylandThenNative;
using testsupport::GnomeShellServer;
using testsupport::Process;

using testsupport::kMainCaption;
constexpr const char* kMissingLine = "which is not enabled: watching only XWayland windows. Enable it with "
                                     "\"gnome-extensions enable window-list@tamble\"";
constexpr const char* kRefusedLine = "tamble95: Tamble's GNOME Shell extension window-list@tamble lists the windows "
                                     "only to the program that the launcher org.tamble.Tamble.desktop names, and refused this one";

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The program at this path, in the session, with its output in this file.
std::unique_ptr<Process> startAt(DesktopSession& session, const std::string& executable, const std::string& log)
{
    return std::make_unique<Process>(std::vector<std::string>{executable}, session.env(), log);
}

// How many of the program's main windows the session shows.
std::size_t mainWindows(const DesktopSession& session)
{
    std::istringstream lines(session.x({"xdotool", "search", "--name", "^Tamble'95 0\\.5$"}));
    std::size_t n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.empty() ? 0 : 1;
    return n;
}

// cmake --install of this build into a prefix in the folder, as the README says.
std::string installTamble(const testsupport::TempDir& dir)
{
    const std::string prefix = dir.file("opt/tamble");
    int code = -1;
    const std::string out =
        testsupport::runCommand({TAMBLE_CMAKE, "--install", TAMBLE_BUILD_DIR, "--prefix", prefix}, &code);
    if (code != 0)
        throw std::runtime_error("cmake --install failed: " + out);
    return prefix;
}

// The session's program, just started: it finds a native "Connected to" window, which only the
// extension shows, sounds the alarm and ends, with nothing to say about the extension.
void checkFindsANativeWindowThroughTheExtension(DesktopSession& session)
{
    ASSERT_NE(session.waitForWindow(kMainCaption, 20000), 0u) << session.log();
    session.openNativeWindow("Connected to GNOME ISP");
    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the native connection window was not found: " << session.log();
    EXPECT_EQ(exitCode(*status), 0) << session.log();
    EXPECT_GT(testsupport::measureSound(session.stopRecording()).maxAmplitude, 0.05);
    EXPECT_EQ(session.log().find("window-list@tamble"), std::string::npos)
        << "the extension served it: nothing to say about it: " << session.log();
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
    checkFindsANativeWindowThroughTheExtension(*session);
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

// Installed and not enabled, as the package leaves it: the user, who never sees standard error,
// is told on the desktop too, with the command that enables it and that a new login may be
// needed; once enabled, the extension is taken up without a restart.
TEST(GnomeProgram, ExtensionEnabledWhileRunningIsTakenUpWithoutARestart)
{
    auto session = gnomeSession(GnomeShellServer::Extension::Installed);
    testsupport::NotificationServer notices(session->env().at("DBUS_SESSION_BUS_ADDRESS"));
    session->startProgram();
    ASSERT_NE(session->waitForWindow(kMainCaption, 20000), 0u) << session->log();
    auto& native = session->openNativeWindow("Dialling...");
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(count(session->log(), kMissingLine), 1u) << session->log();
    ASSERT_TRUE(testsupport::waitFor([&] { return !notices.notices().empty(); }, 10s)) << session->log();
    const auto told = notices.notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].urgency, 1) << "normal: it goes into the list, not held on the screen at every login";
    EXPECT_EQ(told[0].summary, "Tamble95 cannot see native Wayland windows on GNOME");
    EXPECT_NE(told[0].body.find("Run: gnome-extensions enable window-list@tamble "), std::string::npos)
        << told[0].body;
    EXPECT_NE(told[0].body.find("on Wayland, an extension installed since you logged in works only after a new login"),
              std::string::npos)
        << told[0].body;
    EXPECT_EQ(told[0].body.find("Dialling"), std::string::npos) << "no window's title: " << told[0].body;

    gnomeShell(*session).setExtensionEnabled(true);
    native.setTitle("Connected to GNOME ISP");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the native window was not found once the extension came: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_NE(session->log().find("window-list@tamble is enabled again"), std::string::npos) << session->log();
}

// The installed program, its launcher linked into an applications folder of XDG_DATA_DIRS as a
// package's would lie there, started by the path that the launcher names: two instances at once
// are served, and both find a native window, which only the extension shows; a third finds an
// XWayland window through it.
TEST(GnomeProgram, InstalledProgramIsServedAndSoIsASecondInstance)
{
    testsupport::TempDir dir;
    const std::string prefix = installTamble(dir);
    auto session = gnomeSession(GnomeShellServer::Extension::Enabled, false);
    const std::string launcher =
        gnomeShell(*session).applicationsFolder(GnomeShellServer::Folder::DataDirs) + "/org.tamble.Tamble.desktop";
    fs::create_symlink(prefix + "/share/applications/org.tamble.Tamble.desktop", launcher);
    gnomeShell(*session).waitForLauncher(launcher, prefix + "/tamble95");

    const std::vector<std::string> names{"first", "second", "third"};
    auto logs = [&] {
        std::string text;
        for (const std::string& name : names)
            text += name + ": " + testsupport::readFile(dir.file(name + ".log")) + "\n";
        return text;
    };
    auto start = [&](const std::string& name) {
        const std::size_t before = mainWindows(*session);
        auto program = startAt(*session, prefix + "/tamble95", dir.file(name + ".log"));
        EXPECT_TRUE(testsupport::waitFor([&] { return mainWindows(*session) > before; }, 20s, 20ms))
            << "no main window: " << logs();
        return program;
    };
    auto first = start("first");
    auto second = start("second");
    auto& native = session->openNativeWindow("Connected to Native ISP");
    for (auto* program : {first.get(), second.get()}) {
        const auto status = program->wait(10s);
        ASSERT_TRUE(status.has_value()) << "the native window was not found: " << logs();
        EXPECT_EQ(exitCode(*status), 0) << logs();
    }
    native.close();

    // A program started while the window is already there may find it, and close its main
    // window, before a look at the window list sees that window: only its end is awaited.
    session->openWindow("Connected to XWayland ISP");
    auto third = startAt(*session, prefix + "/tamble95", dir.file("third.log"));
    const auto status = third->wait(10s);
    ASSERT_TRUE(status.has_value()) << "the XWayland window was not found: " << logs();
    EXPECT_EQ(exitCode(*status), 0) << logs();
    EXPECT_GT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.05);
    EXPECT_EQ(logs().find("window-list@tamble"), std::string::npos) << "each was served: " << logs();
}

// A launcher whose Exec= names a link to the installed program: the link is followed.
TEST(GnomeProgram, LauncherNamingALinkToTheInstalledProgramServesIt)
{
    testsupport::TempDir dir;
    const std::string prefix = installTamble(dir);
    fs::create_directories(dir.file("bin"));
    fs::create_symlink(prefix + "/tamble95", dir.file("bin/tamble"));
    DesktopSession session(std::make_unique<GnomeShellServer>(GnomeShellServer::Extension::Enabled,
                                                              TAMBLE_GNOME_EXTENSION_DIR, dir.file("bin/tamble")));
    auto program = startAt(session, dir.file("bin/tamble"), dir.file("program.log"));
    ASSERT_NE(session.waitForWindow(kMainCaption, 20000), 0u) << testsupport::readFile(dir.file("program.log"));
    session.openNativeWindow("Connected to GNOME ISP");
    const auto status = program->wait(10s);
    const std::string log = testsupport::readFile(dir.file("program.log"));
    ASSERT_TRUE(status.has_value()) << "the native window was not found: " << log;
    EXPECT_EQ(exitCode(*status), 0) << log;
    EXPECT_EQ(log.find("window-list@tamble"), std::string::npos) << log;
}

// The build tree's program, while the launcher names another copy of it: the extension refuses
// it. It says so in one line with the launcher it needs, asks no more, and still finds XWayland
// windows through the X11 mirror.
TEST(GnomeProgram, ProgramThatNoLauncherNamesIsRefusedSaysSoAndStillFindsXWaylandWindows)
{
    testsupport::TempDir other;
    fs::copy_file(systemtest::programBinary(), other.file("tamble95"));
    auto server = std::make_unique<GnomeShellServer>(GnomeShellServer::Extension::Enabled, TAMBLE_GNOME_EXTENSION_DIR,
                                                     other.file("tamble95"));
    testsupport::BusMonitor asked(*server, "type='method_call',member='GetWindows'");
    DesktopSession session(std::move(server));
    testsupport::NotificationServer notices(session.env().at("DBUS_SESSION_BUS_ADDRESS"));
    auto program = startAt(session, systemtest::programBinary(), other.file("program.log"));
    auto log = [&] { return testsupport::readFile(other.file("program.log")); };
    ASSERT_NE(session.waitForWindow(kMainCaption, 20000), 0u) << log();
    // The desktop is told which launcher this copy needs.
    ASSERT_TRUE(testsupport::waitFor([&] { return !notices.notices().empty(); }, 10s)) << log();
    EXPECT_EQ(notices.notices()[0].summary, "Tamble's GNOME Shell extension refused this copy of Tamble95");
    EXPECT_NE(notices.notices()[0].body.find("launcher org.tamble.Tamble.desktop with Exec=" + systemtest::programBinary() +
                                             " into ~/.local/share/applications"),
              std::string::npos)
        << notices.notices()[0].body;
    session.openWindow("Connected to XWayland ISP");
    const auto status = program->wait(10s);
    ASSERT_TRUE(status.has_value()) << "the XWayland window was not found: " << log();
    EXPECT_EQ(exitCode(*status), 0) << log();
    EXPECT_GT(testsupport::measureSound(session.stopRecording()).maxAmplitude, 0.05);
    EXPECT_EQ(count(log(), kRefusedLine), 1u) << log();
    EXPECT_NE(log().find("with Exec=" + systemtest::programBinary() + " "), std::string::npos) << log();
    EXPECT_EQ(count(log(), "window-list@tamble"), 1u) << "one line, and no other about the extension: " << log();
    EXPECT_EQ(notices.notices().size(), 1u) << "one notice on the desktop";
    ASSERT_TRUE(testsupport::waitFor([&] { return asked.methodCalls() >= 1; }, 10s)) << asked.text();
    EXPECT_EQ(asked.methodCalls(), 1) << "asked once, not at every tick: " << asked.text();
}

// Another program of the session asks for the windows and listens to the extension's signals
// with a match rule while the served program watches: it is refused, and hears no title.
TEST(GnomeProgram, AnotherProgramIsRefusedAndHearsNoTitle)
{
    auto session = gnomeSession(GnomeShellServer::Extension::Enabled);
    session->startProgram();
    ASSERT_NE(session->waitForWindow(kMainCaption, 20000), 0u) << session->log();
    auto& native = session->openNativeWindow("Dialling...");

    testsupport::BusListener other(gnomeShell(*session));
    EXPECT_NE(other.text().find("GetWindows: org.freedesktop.DBus.Error.AccessDenied: "), std::string::npos)
        << other.text();
    EXPECT_NE(other.text().find("so it would need a launcher org.tamble.Tamble.desktop with Exec=/"), std::string::npos) << other.text();
    native.setTitle("Connected to GNOME ISP");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the served program did not hear of the retitle: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();

    // The bus tells the listener that the name went only after it has routed all that the
    // extension sent before it.
    gnomeShell(*session).setExtensionEnabled(false);
    ASSERT_TRUE(testsupport::waitFor([&] { return other.text().find("name lost") != std::string::npos; }, 10s))
        << other.text();
    for (const char* heard : {"WindowChanged", "WindowClosed", "Dialling", "Connected to"})
        EXPECT_EQ(other.text().find(heard), std::string::npos) << heard << " in: " << other.text();
}

// A launcher put into the applications folder after the extension was enabled: the extension
// takes it up without a restart of the shell (writeLauncher waits for it to say so), and serves
// the program it names.
TEST(GnomeProgram, LauncherAddedAfterTheExtensionWasEnabledServesTheProgram)
{
    auto session = gnomeSession(GnomeShellServer::Extension::Enabled, false);
    gnomeShell(*session).writeLauncher(session->programFolder() + "/tamble95");
    session->startProgram();
    checkFindsANativeWindowThroughTheExtension(*session);
}

// The applications that the shell's window tracker gives the windows of a process, as the tests'
// own extension tells them: one "client id name" line each (client: x11 or wayland).
std::string appsOf(const GnomeShellServer& shell, pid_t pid)
{
    int code = 1;
    const std::string out = testsupport::runCommand(
        {"gdbus", "call", "--session", "--dest", "org.tamble.test.WindowApps", "--object-path",
         "/org/tamble/test/WindowApps", "--method", "org.tamble.test.WindowApps.AppsOf", std::to_string(pid)},
        &code, {{"DBUS_SESSION_BUS_ADDRESS", shell.busAddress()}});
    if (code != 0)
        return "gdbus failed: " + out;
    std::string lines;
    static const std::regex window(R"(\('([^']*)', '([^']*)', '([^']*)'\))");
    for (std::sregex_iterator it(out.begin(), out.end(), window), end; it != end; ++it)
        lines += (*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + "\n";
    return lines;
}

// The top bar, the dash and the window switcher show a window with its application's name and
// icon, and pin that application, when the shell's window tracker gives the window the launcher's
// app; otherwise the window gets a stand-in app of its own ("window:N"). The tracker matches an
// X11 window by its class to a launcher's StartupWMClass and a native Wayland window by its app_id
// to a launcher's name. The launcher is the installed one, in a data folder that the shell knows
// from its start, as a package's. One shell serves both windows, one program after the other.
TEST(GnomeProgram, ShellTracksTheMainWindowAsTheInstalledLaunchersApp)
{
    testsupport::TempDir dir;
    const std::string prefix = installTamble(dir);
    GnomeShellServer::Additions additions;
    additions.extensionDirs = {TAMBLE_WINDOW_APPS_EXTENSION_DIR};
    additions.dataDirs = {prefix + "/share"};
    DesktopSession session(std::make_unique<GnomeShellServer>(GnomeShellServer::Extension::Enabled,
                                                              TAMBLE_GNOME_EXTENSION_DIR, "", "1024x768", additions));
    const GnomeShellServer& shell = gnomeShell(session);
    ASSERT_TRUE(testsupport::waitFor([&] { return shell.hasBusName("org.tamble.test.WindowApps"); }, 10s))
        << shell.log();

    // The XWayland window is the one that the program draws by itself wherever there is an X server.
    struct Case {
        const char* client;
        std::map<std::string, std::string> env;
    };
    for (const Case& c : {Case{"x11", {}}, Case{"wayland", {{"QT_QPA_PLATFORM", "wayland"}}}}) {
        SCOPED_TRACE(c.client);
        auto env = session.env();
        for (const auto& [name, value] : c.env)
            env[name] = value;
        const std::string log = dir.file(std::string(c.client) + ".log");
        Process program({prefix + "/tamble95"}, env, log);
        // Each of its windows, the main window at least, is of this client and Tamble's app.
        const std::string wanted = std::string(c.client) + " " + TAMBLE_APP_ID + ".desktop Tamble";
        const auto tracked = [&](const std::string& apps) {
            std::istringstream lines(apps);
            std::size_t n = 0;
            for (std::string line; std::getline(lines, line); ++n) {
                if (line != wanted)
                    return false;
            }
            return n > 0;
        };
        // A window may be listed before its app_id has come; the tracker follows it when it does.
        std::string apps;
        testsupport::waitFor([&] { return tracked(apps = appsOf(shell, program.pid())); }, 20s, 100ms);
        EXPECT_TRUE(tracked(apps)) << "wanted \"" << wanted << "\" for each window, the tracker gave:\n"
                                   << apps << "the program's output: " << testsupport::readFile(log);
    }
}

} // namespace
