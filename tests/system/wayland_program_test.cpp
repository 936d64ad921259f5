// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The real program in Wayland sessions: headless sway, whose window list it reads, and weston,
// which lists no windows, so the program falls back to XWayland's.
#include "platform/wayland/own_toplevel.h"
#include "platform/wayland/wlr_window_list.h"
#include "tests/platform/wayland/fake_wlr_compositor.h"
#include "tests/support/notification_server.h"
#include "tests/system/desktop_session.h"
#include "tests/system/program_checks.h"
#include "tests/support/walk.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using systemtest::DesktopSession;
using systemtest::exitCode;
using systemtest::checkCompositorLossEndsTheProgram;
using systemtest::checkStaysOpenAndSoundsOnceForXWaylandThenNative;

using testsupport::kMainCaption;
constexpr const char* kFallbackLine = "offers no window list that Tamble can read";
constexpr const char* kNoTrayLine =
    "tamble95: This desktop does not minimize Tamble's main window, and there is no system tray (a StatusNotifierItem "
    "host) to keep it in instead, so the window stays open.";

std::unique_ptr<DesktopSession> swaySession(DesktopSession::Sound sound = DesktopSession::Sound::Recorded)
{
    return std::make_unique<DesktopSession>(std::make_unique<testsupport::SwayServer>(), sound);
}

// Qt's Wayland platform leaves allocations to the end of the process, made through code that
// only full stacks show, which the sanitizer build's leak report must see to leave them out.
std::map<std::string, std::string> sanitizerFullStacks()
{
    std::map<std::string, std::string> env;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            env[name] = std::string(value) + ":fast_unwind_on_malloc=0";
    }
    return env;
}

// Whether a toplevel with exactly this title is in the list now.
bool isListed(platform::WindowList& list, const std::string& title)
{
    bool found = false;
    testsupport::walkWindows(list, [&](platform::HWND, const std::string& text, bool) { found = found || text == title; });
    return found;
}

struct SwayWindow {
    std::string title;
    bool focused = false;
};

// The windows in sway's tree, its layout's and its floating ones alike: the nodes that a client's
// window fills, which carry the client's process id.
std::vector<SwayWindow> swayWindows(DesktopSession& session)
{
    const auto& sway = dynamic_cast<const testsupport::SwayServer&>(*session.compositor());
    const QJsonDocument tree = QJsonDocument::fromJson(QByteArray::fromStdString(sway.swaymsg({"-t", "get_tree"})));
    std::vector<SwayWindow> windows;
    std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
        if (node.contains(QLatin1String("pid")))
            windows.push_back({node[QLatin1String("name")].toString().toStdString(), node[QLatin1String("focused")].toBool()});
        for (const char* key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node[QLatin1String(key)].toArray())
                walk(child.toObject());
        }
    };
    walk(tree.object());
    return windows;
}

// "TITLE" for each window of the tree, "*TITLE" for the focused one, for messages and checks.
std::string describe(const std::vector<SwayWindow>& windows)
{
    std::string text;
    for (const SwayWindow& w : windows)
        text += (text.empty() ? "" : ", ") + std::string(w.focused ? "*" : "") + w.title;
    return text;
}

// Waits for sway's tree to be exactly this (see describe), as sway settles after a change.
bool waitForTree(DesktopSession& session, const std::string& expected)
{
    return testsupport::waitFor([&] { return describe(swayWindows(session)) == expected; }, 20s, 20ms);
}

// sway with a window of the test's own that has the focus, before the program starts.
std::unique_ptr<DesktopSession> swaySessionWithEditor()
{
    auto session = swaySession();
    session->openNativeWindow("Editor");
    if (!waitForTree(*session, "*Editor"))
        ADD_FAILURE() << "the editor does not have the focus: " << describe(swayWindows(*session));
    return session;
}

// sway cannot minimize a window: with a tray on the bus, the main window leaves the layout again
// at once, the focus goes back to the user's window, and the hidden program watches on.
TEST(WaylandProgram, OnSwayWithATrayTheMainWindowKeepsOutOfTheLayoutAndTheWatchGoesOn)
{
    auto session = swaySessionWithEditor();
    testsupport::TrayHost& tray = session->startTrayHost();
    const auto start = std::chrono::steady_clock::now();
    session->startProgram();
    ASSERT_TRUE(testsupport::waitFor([&] { return tray.items().size() == 1; }, 10s)) << session->log();
    EXPECT_TRUE(waitForTree(*session, "*Editor")) << describe(swayWindows(*session));

    // Long enough for the program to have said so if it took the hidden window for one its
    // source cannot see.
    std::this_thread::sleep_until(start + 4s);
    session->openNativeWindow("Connected to Sway ISP");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the native connection window was not found: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_GT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.05);
    EXPECT_TRUE(systemtest::unexpectedLines(session->log(), {systemtest::unplayableSoundLine()}).empty())
        << session->log();
}

// The item stands for the minimized application: the program icon, the application title, the
// main menu's commands; a click shows the main window, and the menu's Exit ends the program.
// Shown again and hidden again, the window keeps its one item.
TEST(WaylandProgram, OnSwayTheTrayItemShowsTheMainWindowAndItsExitEndsTheProgram)
{
    auto session = swaySessionWithEditor();
    testsupport::TrayHost& tray = session->startTrayHost();
    session->startProgram();
    ASSERT_TRUE(testsupport::waitFor([&] { return tray.items().size() == 1; }, 10s)) << session->log();
    EXPECT_EQ(tray.tooltip(), "Tamble95");
    // The item's title, which a panel shows in its list of hidden items, is the program's name.
    const std::vector<std::string> items = tray.items();
    ASSERT_EQ(items.size(), 1u);
    const auto slash = items[0].find('/');
    EXPECT_NE(session->x({"gdbus", "call", "--session", "--dest", items[0].substr(0, slash), "--object-path",
                          slash == std::string::npos ? "/StatusNotifierItem" : items[0].substr(slash), "--method",
                          "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Title"})
                  .find("'Tamble'"),
              std::string::npos);
    std::string why;
    EXPECT_TRUE(tray.iconIs(TAMBLE_SOURCE_DIR "/resources/images/mainicon.ico", &why)) << why;
    EXPECT_EQ(tray.menu(), "Connect Sound|Options|-|Exit|-|About");

    // A click shows the window, a click while the user is at it takes it back, as sway offers no minimize.
    tray.activate();
    EXPECT_TRUE(waitForTree(*session, std::string("Editor, *") + kMainCaption)) << describe(swayWindows(*session));
    tray.activate();
    EXPECT_TRUE(waitForTree(*session, "*Editor")) << describe(swayWindows(*session));
    tray.activate();
    EXPECT_TRUE(waitForTree(*session, std::string("Editor, *") + kMainCaption)) << describe(swayWindows(*session));
    tray.click("Exit");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "Exit did not end the program: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_EQ(tray.items().size(), 1u) << "one item, registered once";
    EXPECT_LT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.01) << "Exit sounds nothing";
}

// Without a tray nothing else could reach the program, so its window stays, and one line says
// why; a tray that comes up later (a panel started beside the program at login) takes it in:
// the watcher with its host at once, or a watcher whose host registers later.
class LateTray : public ::testing::TestWithParam<bool> {};

TEST_P(LateTray, OnSwayTheMainWindowStaysAndSaysWhyUntilATrayComesUp)
{
    const bool watcherFirst = GetParam();
    auto session = swaySessionWithEditor();
    session->startSessionBus();
    testsupport::NotificationServer notices(session->env().at("DBUS_SESSION_BUS_ADDRESS"));
    if (watcherFirst)
        session->startTrayHost(testsupport::TrayHost::Host::None);
    session->startProgram();
    ASSERT_TRUE(testsupport::waitFor([&] { return session->log().find(kNoTrayLine) != std::string::npos; }, 10s))
        << session->log();
    // The user, who never sees that line, is told on the desktop too.
    ASSERT_TRUE(testsupport::waitFor([&] { return !notices.notices().empty(); }, 10s)) << session->log();
    EXPECT_EQ(notices.notices()[0].summary, "Tamble95's window cannot be minimized on this desktop");
    EXPECT_NE(notices.notices()[0].body.find("start a panel with a system tray"), std::string::npos)
        << notices.notices()[0].body;
    EXPECT_TRUE(waitForTree(*session, std::string("Editor, *") + kMainCaption)) << describe(swayWindows(*session));
    const std::string log = session->log();
    EXPECT_EQ(log.find(kNoTrayLine), log.rfind(kNoTrayLine)) << "one line: " << log;
    EXPECT_TRUE(systemtest::unexpectedLines(log, {systemtest::noTrayLine()}).empty()) << log;

    if (watcherFirst)
        session->trayHost().registerHost();
    else
        session->startTrayHost();
    ASSERT_TRUE(testsupport::waitFor([&] { return session->trayHost().items().size() == 1; }, 10s)) << session->log();
    EXPECT_TRUE(waitForTree(*session, "*Editor")) << describe(swayWindows(*session));
    EXPECT_TRUE(session->program().running()) << session->log();
    EXPECT_EQ(notices.notices().size(), 1u) << "told once";
}

INSTANTIATE_TEST_SUITE_P(WaylandProgram, LateTray, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HostRegistersWithTheWatcher" : "PanelComesUp"; });

// On each sound server a desktop runs.
class OnSoundServer : public ::testing::TestWithParam<DesktopSession::Sound> {};

TEST_P(OnSoundServer, NativeConnectionWindowOnSwaySoundsTheAlarmAndEnds)
{
    auto session = swaySession(GetParam());
    session->startProgram();
    ASSERT_NE(session->waitForWindow(kMainCaption), 0u) << session->log();

    session->openNativeWindow("Connected to Sway ISP");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the native connection window was not found: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_GT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.05);
    // sway's own list was used: nothing was said about a fallback.
    EXPECT_EQ(session->log().find(kFallbackLine), std::string::npos) << session->log();
}

INSTANTIATE_TEST_SUITE_P(WaylandProgram, OnSoundServer,
                         ::testing::Values(DesktopSession::Sound::Recorded, DesktopSession::Sound::RecordedOnPipeWire),
                         [](const auto& info) {
                             return info.param == DesktopSession::Sound::Recorded ? "PulseAudio" : "PipeWire";
                         });

// The whole program as a native Wayland client (no XWayland) or on XWayland, through each list it
// reads: the source it chooses by itself, or the one forced with TAMBLE_WINDOW_SOURCE. Its own
// window is then a toplevel in the compositor's list.
struct ListCase {
    const char* name;
    std::function<std::unique_ptr<testsupport::Compositor>()> compositor;
    const char* source; // TAMBLE_WINDOW_SOURCE, or nullptr for the program's own choice
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProgramOnList : public ::testing::TestWithParam<ListCase> {};

TEST_P(ProgramOnList, NativeConnectionWindowSoundsTheAlarmAndEnds)
{
    DesktopSession session(GetParam().compositor());
    auto env = sanitizerFullStacks();
    if (GetParam().source)
        env["TAMBLE_WINDOW_SOURCE"] = GetParam().source;
    session.startProgram(env);
    auto list = platform::WlrWindowList::open(
        std::make_unique<platform::WaylandConnection>(session.compositor()->waylandSocket()));
    ASSERT_TRUE(list);
    ASSERT_TRUE(testsupport::waitFor([&] { return isListed(*list, kMainCaption); }, 10s))
        << "the main window never showed: " << session.log();
    session.openNativeWindow("Connected to Native ISP");
    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the native connection window was not found: " << session.log();
    EXPECT_EQ(exitCode(*status), 0) << session.log();
    EXPECT_GT(testsupport::measureSound(session.stopRecording()).maxAmplitude, 0.05);
    EXPECT_EQ(session.log().find(kFallbackLine), std::string::npos) << session.log();
}

std::vector<ListCase> listCases()
{
    std::vector<ListCase> cases{
        {"SwayWithoutXWayland",
         [] { return std::make_unique<testsupport::SwayServer>(testsupport::SwayServer::XWayland::Off); }, nullptr},
    };
#ifdef TAMBLE_HAVE_EXT_LIST
    cases.push_back({"SwayExt", [] { return std::make_unique<testsupport::SwayServer>(); }, "ext"});
#endif
#ifdef TAMBLE_TEST_LABWC
    cases.push_back({"Labwc", [] { return std::make_unique<testsupport::LabwcServer>(); }, nullptr});
#ifdef TAMBLE_HAVE_EXT_LIST
    cases.push_back({"LabwcExt", [] { return std::make_unique<testsupport::LabwcServer>(); }, "ext"});
#endif
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WaylandProgram, ProgramOnList, ::testing::ValuesIn(listCases()),
                         [](const auto& info) { return std::string(info.param.name); });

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

// Panels and docks match a window to its launcher by the app_id that the compositor lists:
// Tamble's main window carries the launcher's name as a native window, whose app_id the program
// sets, and the X11 class that the launcher's StartupWMClass names on XWayland, where Tamble's
// windows are whenever there is an X server.
struct AppIdCase {
    const char* name;
    std::function<std::unique_ptr<testsupport::Compositor>()> compositor;
    bool xwayland;
};

void PrintTo(const AppIdCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListedAppId : public ::testing::TestWithParam<AppIdCase> {};

TEST_P(ListedAppId, IsTheLaunchers)
{
    const std::string expected = GetParam().xwayland ? launcherValue("StartupWMClass") : std::string(TAMBLE_APP_ID);
    ASSERT_FALSE(expected.empty()) << "the launcher names no StartupWMClass";
    DesktopSession session(GetParam().compositor());
    auto own = platform::OwnToplevel::open(kMainCaption, session.compositor()->waylandSocket());
    ASSERT_TRUE(own);
    session.startProgram(sanitizerFullStacks());
    ASSERT_TRUE(testsupport::waitFor([&] { return own->readEvents() && own->listed(); }, 10s))
        << "the main window never showed: " << session.log();
    EXPECT_EQ(own->appId(), expected) << session.log();
}

std::vector<AppIdCase> appIdCases()
{
    using testsupport::SwayServer;
    std::vector<AppIdCase> cases{
        {"SwayNative", [] { return std::make_unique<SwayServer>(SwayServer::XWayland::Off); }, false},
        {"SwayXWayland", [] { return std::make_unique<SwayServer>(SwayServer::XWayland::On); }, true},
    };
#ifdef TAMBLE_TEST_LABWC
    using testsupport::LabwcServer;
    cases.push_back({"LabwcNative", [] { return std::make_unique<LabwcServer>(LabwcServer::XWayland::Off); }, false});
    cases.push_back({"LabwcXWayland", [] { return std::make_unique<LabwcServer>(LabwcServer::XWayland::On); }, true});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(WaylandProgram, ListedAppId, ::testing::ValuesIn(appIdCases()),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef TAMBLE_TEST_LABWC
// labwc maps every new window, whatever state it asks for, and minimizes it when asked as a taskbar
// asks; whether it did, its own list of windows says.
TEST(WaylandProgram, OnLabwcStartsMinimizedWithoutFocusAndEndsAfterOneAlarm)
{
    DesktopSession session(std::make_unique<testsupport::LabwcServer>(testsupport::LabwcServer::XWayland::On));
    auto listed = platform::OwnToplevel::open(kMainCaption, session.compositor()->waylandSocket());
    ASSERT_TRUE(listed);
    systemtest::checkStartsMinimizedWithTheFocusKept(session, [&](unsigned long) {
        listed->readEvents();
        return listed->minimized();
    });
}
#endif

TEST(WaylandProgram, WithoutAutoCloseOnSwayStaysOpenAndSoundsOnceForNativeAndXWaylandWindows)
{
    auto session = swaySession();
    checkStaysOpenAndSoundsOnceForXWaylandThenNative(*session);
}

TEST(WaylandProgram, OwnMainWindowIsFoundInSwaysList)
{
    auto session = swaySession();
    session->writeSettings("[Options]\nConnectString=Tamble'95\n");
    session->startProgram();
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not find its own window: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_GT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.05);
}

TEST(WaylandProgram, EmptyConnectStringOnSwayTakesTheFirstListedWindow)
{
    auto session = swaySession();
    session->writeSettings("[Options]\nConnectString=\n");
    session->openNativeWindow("Editor");
    session->startProgram();
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "an empty ConnectString found nothing: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
}

TEST(WaylandProgram, SwayGoingAwayEndsTheProgramWithOneAndSaysWhy)
{
    auto session = swaySession();
    checkCompositorLossEndsTheProgram(*session);
}

// The most bytes waiting unread on any one of the process's sockets, read through copies of its
// descriptors (closed again at once).
long mostUnreadOnASocketOf(pid_t pid)
{
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process < 0)
        throw std::runtime_error("pidfd_open: " + std::string(std::strerror(errno)));
    long most = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        if (!std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:"))
            continue;
        const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, process, std::stoi(entry.path().filename()), 0));
        if (copy < 0)
            continue; // closed meanwhile
        int unread = 0;
        if (::ioctl(copy, SIOCINQ, &unread) == 0)
            most = std::max<long>(most, unread);
        ::close(copy);
    }
    ::close(process);
    return most;
}

// A compositor drops a client that falls a whole send buffer behind. Stopped while a window is
// retitled nonstop until its socket takes no more, the program is dropped for real once it reads
// again; it says so in one line, connects again and still finds the connection window that
// opens afterwards, with one alarm.
TEST(WaylandProgram, DroppedByTheCompositorConnectsAgainAndTheWatchGoesOn)
{
    auto session = swaySession();
    session->startProgram();
    ASSERT_NE(session->waitForWindow(kMainCaption), 0u) << session->log();
    auto& retitled = session->openNativeWindow("Retitled nonstop");

    const pid_t pid = session->program().pid();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // Each round is some 60 KiB of title events for the stopped program; once a round leaves
    // its socket as full as before, the compositor holds the rest and one more round overflows that.
    long unread = -1;
    bool full = false;
    for (int round = 0; round < 50 && !full; ++round) {
        retitled.flood(500, std::string(100, 'x'));
        const long now = mostUnreadOnASocketOf(pid);
        full = now > 0 && now == unread;
        unread = now;
    }
    if (full)
        retitled.flood(500, std::string(100, 'x'));
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(full) << "the stopped program's socket kept taking titles: " << unread << " bytes unread";

    constexpr const char* kAgainLine = "; connecting to it again.";
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return session->log().find(kAgainLine) != std::string::npos || !session->program().running(); }, 20s));
    ASSERT_NE(session->log().find(kAgainLine), std::string::npos)
        << "sway did not drop the program, or the program did not say so: " << session->log();
    ASSERT_TRUE(session->program().running()) << session->log();

    session->openNativeWindow("Connected to Sway ISP");
    const auto status = session->program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the connection window was not found after the drop: " << session->log();
    EXPECT_EQ(exitCode(*status), 0) << session->log();
    EXPECT_GT(testsupport::measureSound(session->stopRecording()).maxAmplitude, 0.05);
    const std::string log = session->log();
    EXPECT_NE(log.find("tamble95: The Wayland compositor"), std::string::npos) << log;
    EXPECT_EQ(log.find(kAgainLine), log.rfind(kAgainLine)) << "one line: " << log;
    EXPECT_EQ(log.find("nothing can be watched"), std::string::npos) << log;
    EXPECT_EQ(log.find(kFallbackLine), std::string::npos) << "sway's own list again: " << log;
}

TEST(WaylandProgram, DesktopWithoutAWindowListFallsBackToXWaylandAndSaysSo)
{
    DesktopSession session(std::make_unique<testsupport::WestonServer>());
    session.startSessionBus();
    testsupport::NotificationServer notices(session.env().at("DBUS_SESSION_BUS_ADDRESS"));
    session.startProgram();
    ASSERT_NE(session.waitForWindow(kMainCaption), 0u) << session.log();
    EXPECT_NE(session.log().find(kFallbackLine), std::string::npos) << session.log();
    // And on the desktop, with what the user can do about it.
    ASSERT_TRUE(testsupport::waitFor([&] { return !notices.notices().empty(); }, 10s)) << session.log();
    EXPECT_EQ(notices.notices()[0].summary, "Tamble95 sees only XWayland windows on this desktop");
    EXPECT_NE(notices.notices()[0].body.find("start that program under XWayland"), std::string::npos)
        << notices.notices()[0].body;

    session.openWindow("Connected to XWayland ISP");
    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the XWayland window was not found: " << session.log();
    EXPECT_EQ(exitCode(*status), 0) << session.log();
    EXPECT_GT(testsupport::measureSound(session.stopRecording()).maxAmplitude, 0.05);
}

constexpr const char* kBlindLine = "does not list even Tamble's own window";

// A compositor that offers the wlroots list and lists nothing, beside an X server that stands for
// its XWayland: the program reads the empty list, says so after 3 s, and watches the X11 windows.
TEST(WaylandProgram, SourceThatListsNothingIsCalledBlindAndTheProgramFallsBackToXWayland)
{
    testsupport::FakeWlrCompositor blind([](wl_resource*, wl_client*) {});
    DesktopSession session;
    const auto start = std::chrono::steady_clock::now();
    session.startProgram({{"WAYLAND_DISPLAY", blind.socket()}});
    ASSERT_NE(session.waitForWindow(kMainCaption), 0u) << session.log();
    session.openWindow("Connected to Unseen ISP");
    // Nothing is found through the empty list meanwhile.
    std::this_thread::sleep_for(2s - (std::chrono::steady_clock::now() - start));
    ASSERT_TRUE(session.program().running()) << session.log();
    EXPECT_EQ(session.log().find(kBlindLine), std::string::npos) << "said before its time: " << session.log();

    const auto status = session.program().wait(10s);
    ASSERT_TRUE(status.has_value()) << "the X11 window was not found after the fallback: " << session.log();
    EXPECT_EQ(exitCode(*status), 0) << session.log();
    EXPECT_GT(testsupport::measureSound(session.stopRecording()).maxAmplitude, 0.05);
    const std::string log = session.log();
    EXPECT_NE(log.find("tamble95: The window source \"wlroots\" " + std::string(kBlindLine)), std::string::npos)
        << log;
    EXPECT_NE(log.find("It lists no window at all. Only windows under XWayland can be seen"), std::string::npos) << log;
    EXPECT_EQ(log.find(kBlindLine), log.rfind(kBlindLine)) << "one line: " << log;
}

// A list that shows other windows but never the program's own is called blind too, and is kept:
// there is nothing to say that the X11 mirror would see more.
TEST(WaylandProgram, SourceThatListsOthersButNotTheOwnWindowIsCalledBlindAndKept)
{
    testsupport::FakeWlrCompositor blind(
        [](wl_resource* manager, wl_client*) { testsupport::FakeWlrCompositor::announce(manager, "Someone Else"); });
    DesktopSession session;
    session.startProgram({{"WAYLAND_DISPLAY", blind.socket()}});
    ASSERT_NE(session.waitForWindow(kMainCaption), 0u) << session.log();
    session.openWindow("Connected to Unseen ISP");
    ASSERT_TRUE(testsupport::waitFor([&] { return session.log().find(kBlindLine) != std::string::npos; }, 10s))
        << session.log();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(session.program().running()) << "the X11 window was found without a fallback: " << session.log();
    const std::string log = session.log();
    EXPECT_NE(log.find("tamble95: The window source \"wlroots\" " + std::string(kBlindLine)), std::string::npos)
        << log;
    EXPECT_EQ(log.find("XWayland"), std::string::npos) << "no fallback: " << log;
}

struct CommandLineCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exitCode;
    const char* says; // a text that the output must hold
};

void PrintTo(const CommandLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowSourceChoice : public ::testing::TestWithParam<CommandLineCase> {};

// These end before any window is shown, so a compositor without windows is enough.
TEST_P(WindowSourceChoice, IsHonouredOrRefusedClearly)
{
    const CommandLineCase& c = GetParam();
    testsupport::WestonServer weston(false);
    auto env = weston.clientEnv();
    env["PULSE_SERVER"] = "unix:/nonexistent";
    for (const auto& [name, value] : c.env)
        env[name] = value;
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1", systemtest::programBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int code = 0;
    const std::string out = testsupport::runCommand(argv, &code, env);
    EXPECT_EQ(code, c.exitCode) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    WaylandProgram, WindowSourceChoice,
    ::testing::Values(
        CommandLineCase{"Help", {"--help"}, {}, 0, "--window-source NAME"},
        CommandLineCase{"UnknownName", {"--window-source", "mir"}, {}, 1, "names no window source: \"mir\""},
        CommandLineCase{"MissingName", {"--window-source"}, {}, 1, "needs a name"},
        CommandLineCase{"ForcedWlrootsOnWeston", {"--window-source=wlroots"}, {}, 1,
                        "does not list its windows through zwlr_foreign_toplevel_manager_v1"},
#ifdef TAMBLE_HAVE_EXT_LIST
        CommandLineCase{"HelpOffersExt", {"--help"}, {}, 0, "auto, x11, wlroots, ext, plasma, gnome"},
        CommandLineCase{"ForcedExtOnWeston", {"--window-source", "ext"}, {}, 1,
                        "does not list its windows through ext_foreign_toplevel_list_v1"},
#else
        // Built without the ext list: not offered, and asking for it says why.
        CommandLineCase{"HelpLeavesOutExt", {"--help"}, {}, 0, "auto, x11, wlroots, plasma, gnome"},
        CommandLineCase{"ForcedExtMissingFromTheBuild", {"--window-source", "ext"}, {}, 1,
                        "built without the ext window source"},
#endif
        CommandLineCase{"ForcedByEnvironment", {}, {{"TAMBLE_WINDOW_SOURCE", "wlroots"}}, 1,
                        "does not list its windows through"},
        CommandLineCase{"OptionWinsOverEnvironment", {"--window-source", "bogus"}, {{"TAMBLE_WINDOW_SOURCE", "x11"}},
                        1, "--window-source names no window source"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
