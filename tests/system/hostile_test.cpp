// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Hostile and broken windows met by the real program: on X11, titles of 16 MiB, titles in broken
// encodings or of the wrong type or format, random title writes, a window retitled as fast as the
// server takes it, windows that vanish as fast as they are made, and a window moved in and out of
// another one; on sway, a native toplevel retitled as fast as its client goes and one with a title
// as long as a Wayland message carries; on GNOME Shell, the retitled one, whose changes the
// extension must ration. None of them is a connection. After each the program still
// runs, has sounded no alarm, is back near its quiet memory, and finds and announces a real
// connection window.
//
// X11 runs on Xvfb without a window manager, which a flood would only hold up: a mapped window
// counts as shown there, so the connection window needs none.

#include "tests/platform/x11/x11_test_client.h"
#include "tests/support/process.h"
#include "tests/support/services.h"
#include "tests/support/gnome_shell_server.h"
#include "tests/system/desktop_session.h"
#include "tests/system/gnome_session.h"
#include "tests/system/program_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::X11TestClient;

// How long each flood lasts: enough for the program's news ration to run dry many times over.
constexpr auto kFlood = 3s;
// Own memory left above the quiet level once a case is over, in KiB.
constexpr long kMemorySlackKb = 2048;
// The alarm's length.
constexpr double kToneSeconds = 0.5;

// The program's own memory once its start is over: the same to within 64 KiB for a second.
long settledMemoryKb(pid_t pid)
{
    long last = systemtest::privateDirtyKb(pid);
    int steady = 0;
    testsupport::waitFor(
        [&] {
            const long now = systemtest::privateDirtyKb(pid);
            steady = std::abs(now - last) <= 64 ? steady + 1 : 0;
            last = now;
            return steady >= 10;
        },
        15s, 100ms);
    return last;
}

// Once a case is over: the program's own memory back within kMemorySlackKb of its quiet level
// within 10 s, and the program still running, so that no near miss sounded (it ends after its
// alarm).
void expectRunningAndLean(testsupport::Process& program, long quiet, const std::function<std::string()>& log)
{
    long now = 0;
    const bool lean = testsupport::waitFor(
        [&] {
            now = systemtest::privateDirtyKb(program.pid());
            return now - quiet <= kMemorySlackKb;
        },
        10s, 100ms);
    std::printf("own memory: %ld KiB quiet, %ld KiB after\n", quiet, now);
    if (const auto early = program.wait(0ms))
        FAIL() << "the program ended, " << systemtest::describe(*early) << ":\n" << log();
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine by design.
    (void)lean;
#else
    EXPECT_TRUE(lean) << "own memory " << quiet << " KiB before, " << now << " KiB after";
#endif
}

// Once the connection window is shown: the program ends well, after one alarm that was heard,
// having said nothing but the allowed lines.
void expectFoundAndHeardOnce(testsupport::Process& program, const std::function<std::string()>& log,
                             const std::function<std::string()>& stopRecording,
                             const std::vector<std::regex>& allowedLines = {})
{
    const auto status = program.wait(10s);
    ASSERT_TRUE(status.has_value()) << "the connection window was not found:\n" << log();
    EXPECT_EQ(systemtest::exitCode(*status), 0) << systemtest::describe(*status) << "\n" << log();
    const int tones = systemtest::tonesHeard(stopRecording(), kToneSeconds);
    EXPECT_GT(tones, 0) << "no alarm was heard";
    EXPECT_LE(tones, 1) << "more than one alarm was heard";
    EXPECT_TRUE(systemtest::unexpectedLines(log(), allowedLines).empty()) << "unexpected output:\n" << log();
}

// The program on an X server with no window manager, with a sound server whose output is recorded.
class BareDesktop {
public:
    BareDesktop()
    {
        std::filesystem::copy_file(systemtest::programBinary(), m_programDir.file("tamble95"));
        m_tone = systemtest::makeTone(m_programDir.path(), kToneSeconds);
        std::ofstream(m_programDir.file("TAMBLE95.INI")) << "[Options]\nConnectWAV=" << m_tone << "\n";
        m_recorder = std::make_unique<testsupport::SinkRecorder>(m_pulse, m_dir.file("alarm.wav"));
    }

    const std::string& display() const { return m_x.display(); }
    std::map<std::string, std::string> env() const
    {
        return {{"DISPLAY", display()},     {"PULSE_SERVER", m_pulse.server()},
                {"HOME", m_dir.path()},     {"XDG_RUNTIME_DIR", m_dir.path()},
                {"QT_QPA_PLATFORM", "xcb"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.file("no-session-bus")}};
    }
    testsupport::Process& start()
    {
        m_program = std::make_unique<testsupport::Process>(std::vector<std::string>{m_programDir.file("tamble95")},
                                                           env(), m_dir.file("program.log"));
        return *m_program;
    }
    testsupport::Process& program() { return *m_program; }
    std::string log() const { return testsupport::readFile(m_dir.file("program.log")); }
    bool mainWindowShown() const
    {
        int code = 1;
        testsupport::runCommand({"xdotool", "search", "--onlyvisible", "--name", testsupport::kMainCaption}, &code,
                                env());
        return code == 0;
    }
    std::string stopRecording()
    {
        m_recorder->stop();
        return m_recorder->path();
    }

private:
    testsupport::TempDir m_dir;
    testsupport::TempDir m_programDir;
    testsupport::XvfbServer m_x;
    testsupport::PulseServer m_pulse;
    std::unique_ptr<testsupport::SinkRecorder> m_recorder;
    std::unique_ptr<testsupport::Process> m_program;
    std::string m_tone;
};

// Repeats step on a client of its own for the flood's length, each round brought to the server
// before the next, so that the flood goes at the server's pace.
void flood(const std::string& display, const std::function<void(X11TestClient&)>& step)
{
    X11TestClient x(display);
    const auto end = std::chrono::steady_clock::now() + kFlood;
    while (std::chrono::steady_clock::now() < end) {
        step(x);
        x.sync();
    }
}

// A shown window no manager handles, titled by set.
void shownWindow(X11TestClient& x, const std::function<void(X11TestClient::Id)>& set)
{
    const auto w = x.createWindow(true);
    set(w);
    x.map(w);
}

struct HostileCase {
    const char* name;
    std::function<void(const std::string& display, X11TestClient& x)> act;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string bigTitle()
{
    return "Connected t" + std::string(16u << 20, 'o');
}

const std::vector<HostileCase>& hostileCases()
{
    static const std::vector<HostileCase> cases = {
        {"HugeTitles",
         [](const std::string&, X11TestClient& x) {
             // 16 MiB in pieces of 1 MiB, as one request may not carry it all.
             const auto net = x.createWindow(true);
             const auto name = x.createWindow(true);
             const std::string title = bigTitle();
             for (std::size_t at = 0; at < title.size(); at += 1u << 20) {
                 x.setProperty(net, "_NET_WM_NAME", "UTF8_STRING", 8, title.substr(at, 1u << 20), at > 0);
                 x.setProperty(name, "WM_NAME", "STRING", 8, title.substr(at, 1u << 20), at > 0);
                 x.sync();
             }
             x.map(net);
             x.map(name);
         }},
        {"InvalidUtf8",
         [](const std::string&, X11TestClient& x) {
             for (const std::string& t :
                  std::vector<std::string>{"Connected t\xff\xfeo ISP", "\xc3(Connected to ISP", "Connected t\xc3",
                                            "Connected\xe2\x82 to ISP", std::string(3000, '\x80')}) {
                 shownWindow(x, [&](auto w) { x.setNetName(w, t); });
                 shownWindow(x, [&](auto w) { x.setName(w, t, "UTF8_STRING"); });
             }
         }},
        {"NulInside",
         [](const std::string&, X11TestClient& x) {
             // Text lists are NUL-separated: what follows the first NUL is no part of the title.
             const std::string t("Connected t\0o Hostile ISP", 25);
             shownWindow(x, [&](auto w) { x.setNetName(w, t); });
             shownWindow(x, [&](auto w) { x.setName(w, t); });
             shownWindow(x, [&](auto w) { x.setName(w, std::string("\0Connected to ISP", 17)); });
         }},
        {"Utf8StringOfFormat16And32",
         [](const std::string&, X11TestClient& x) {
             // Text only in format 8: the same bytes in units of 16 or 32 bits are no title.
             const std::string t = "Connected to Hostile ISP"; // 24 bytes, whole units of either
             for (const int format : {16, 32}) {
                 shownWindow(x, [&](auto w) { x.setProperty(w, "_NET_WM_NAME", "UTF8_STRING", format, t); });
                 shownWindow(x, [&](auto w) { x.setProperty(w, "WM_NAME", "STRING", format, t); });
             }
         }},
        {"BrokenCompoundText",
         [](const std::string&, X11TestClient& x) {
             for (const std::string& t : std::vector<std::string>{"Connected t\x1b", "Connected t\x1b$(o Hostile",
                                                                   "Connected t\x1b%/1\xff\xffo", "Connected t\x1b-",
                                                                   "Connected t\x1b%G\xff\xfe"
                                                                   "o ISP"})
                 shownWindow(x, [&](auto w) { x.setName(w, t, "COMPOUND_TEXT"); });
         }},
        {"UnknownTypes",
         [](const std::string&, X11TestClient& x) {
             // _NET_WM_NAME is UTF8_STRING or nothing; WM_NAME of an unknown type is read as
             // STRING.
             shownWindow(x, [&](auto w) {
                 x.setProperty(w, "_NET_WM_NAME", "TAMBLE_NO_SUCH_TYPE", 8, "Connected to ISP");
             });
             shownWindow(x, [&](auto w) { x.setProperty(w, "_NET_WM_NAME", "STRING", 8, "Connected to ISP"); });
             shownWindow(x, [&](auto w) { x.setProperty(w, "WM_NAME", "TAMBLE_NO_SUCH_TYPE", 8, "Connected t"); });
             shownWindow(x, [&](auto w) { x.setProperty(w, "WM_NAME", "INTEGER", 32, "Connected to ISP"); });
         }},
        {"RandomTitleWrites",
         [](const std::string& display, X11TestClient&) {
             // Random bytes of random types and formats on a few shown windows, as fast as they go.
             std::mt19937 random(29);
             X11TestClient x(display);
             std::vector<X11TestClient::Id> windows;
             for (int i = 0; i < 8; ++i)
                 shownWindow(x, [&](auto w) { windows.push_back(w); });
             const char* types[] = {"UTF8_STRING", "STRING", "COMPOUND_TEXT", "TAMBLE_NO_SUCH_TYPE"};
             const char* properties[] = {"_NET_WM_NAME", "WM_NAME"};
             flood(display, [&](X11TestClient& f) {
                 for (int i = 0; i < 64; ++i) {
                     std::string bytes(random() % 64 * 4, '\0');
                     for (char& b : bytes)
                         b = static_cast<char>(random());
                     f.setProperty(windows[random() % windows.size()], properties[random() % 2], types[random() % 4],
                                   8 << (random() % 3), bytes);
                 }
             });
         }},
        {"RetitleFlood",
         [](const std::string& display, X11TestClient& x) {
             X11TestClient::Id w = 0;
             shownWindow(x, [&](auto id) { w = id; });
             x.sync();
             unsigned long n = 0;
             flood(display, [&](X11TestClient& f) {
                 for (int i = 0; i < 256; ++i)
                     f.setNetName(w, "Connected t" + std::to_string(++n));
             });
         }},
        {"VanishFlood",
         [](const std::string& display, X11TestClient&) {
             // Near misses: a matching window that is mapped for a moment is shown, and on a
             // loaded machine a tick may rightly find it before it goes.
             flood(display, [](X11TestClient& f) {
                 for (int i = 0; i < 256; ++i) {
                     const auto w = f.createWindow(i % 2 == 0);
                     f.setNetName(w, "Connected t0 a window that is gone");
                     if (i % 4 == 0)
                         f.map(w);
                     f.destroy(w);
                 }
             });
         }},
        {"ReparentedBackAndForth",
         [](const std::string& display, X11TestClient& x) {
             // A near miss moved in and out of another window, as an embedder or a manager would.
             X11TestClient::Id holder = 0, nearMiss = 0;
             shownWindow(x, [&](auto w) { holder = w; });
             shownWindow(x, [&](auto w) { x.setNetName(nearMiss = w, "Connected t"); });
             x.sync();
             bool inside = false;
             flood(display, [&](X11TestClient& f) {
                 for (int i = 0; i < 64; ++i) {
                     inside = !inside;
                     f.reparent(nearMiss, inside ? holder : f.root(), 5, 5);
                 }
             });
         }},
    };
    return cases;
}

class HostileWindows : public ::testing::TestWithParam<HostileCase> { };

TEST_P(HostileWindows, ProgramRunsOnSilentAndLeanAndThenFindsTheConnection)
{
    BareDesktop desktop;
    desktop.start();
    ASSERT_TRUE(testsupport::waitFor([&] { return desktop.mainWindowShown(); }, 10s, 50ms)) << desktop.log();
    const pid_t pid = desktop.program().pid();
    const long quiet = settledMemoryKb(pid);

    X11TestClient x(desktop.display());
    GetParam().act(desktop.display(), x);
    x.sync();

    const auto log = [&] { return desktop.log(); };
    ASSERT_NO_FATAL_FAILURE(expectRunningAndLean(desktop.program(), quiet, log));

    const auto connection = x.createWindow(false);
    x.setNetName(connection, "Connected to Hostile ISP");
    x.map(connection);
    x.sync();
    expectFoundAndHeardOnce(desktop.program(), log, [&] { return desktop.stopRecording(); });
}

INSTANTIATE_TEST_SUITE_P(X11, HostileWindows, ::testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---- On sway (and labwc): a native toplevel retitled as fast as its client goes, and one whose
// title is as long as a Wayland message carries; on GNOME Shell, the retitled one ----

struct WaylandHostileCase {
    std::string name;
    std::function<std::unique_ptr<systemtest::DesktopSession>()> session;
    std::function<void(systemtest::DesktopSession& session)> act;
};

void PrintTo(const WaylandHostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileWaylandWindows : public ::testing::TestWithParam<WaylandHostileCase> {};

TEST_P(HostileWaylandWindows, ProgramRunsOnSilentAndLeanAndThenFindsTheConnection)
{
    const std::unique_ptr<systemtest::DesktopSession> made = GetParam().session();
    systemtest::DesktopSession& session = *made;
    session.writeSettings("[Options]\nConnectWAV=" + systemtest::makeTone(session.programFolder(), kToneSeconds) + "\n");
    session.startProgram();
    ASSERT_NE(session.waitForWindow(testsupport::kMainCaption, 20000), 0u) << session.log();
    const pid_t pid = session.program().pid();
    const long quiet = settledMemoryKb(pid);

    ASSERT_NO_FATAL_FAILURE(GetParam().act(session));

    const auto log = [&] { return session.log(); };
    ASSERT_NO_FATAL_FAILURE(expectRunningAndLean(session.program(), quiet, log));

    session.openNativeWindow("Connected to Hostile ISP");
    // A compositor that cannot minimize the main window, with no tray here to keep it in, says so.
    // A compositor drops a client that falls a whole send buffer behind: on a loaded machine labwc
    // dropped the program in the middle of a flood, which then connected again and said so.
    static const std::regex droppedAndBack(R"(^tamble95: The Wayland compositor ".*" ended Tamble's connection )"
                                           R"(\(.*\); connecting to it again\.$)");
    expectFoundAndHeardOnce(session.program(), log, [&] { return session.stopRecording(); },
                            {systemtest::noTrayLine(), droppedAndBack});
}

// A native toplevel retitled to near misses as fast as its client goes; returns its last title.
std::string retitleFlood(systemtest::DesktopSession& session)
{
    auto& w = session.openNativeWindow("Connected t");
    const auto end = std::chrono::steady_clock::now() + kFlood;
    unsigned long n = 0;
    std::string title;
    for (; std::chrono::steady_clock::now() < end; ++n) {
        w.setTitle(title = "Connected t" + std::to_string(n));
#if defined(__SANITIZE_ADDRESS__)
        // A compositor drops a client that falls a whole send buffer behind (labwc did, on two
        // CPUs). The program built with the sanitizers reads several times slower than the one
        // users run, which kept up with the flood's full pace in every run of the normal build:
        // here the flood goes at most 2,000 titles a second, still far past anything rationed.
        std::this_thread::sleep_for(500us);
#endif
    }
    std::printf("retitled %lu times\n", n);
    return title;
}

// The CPU time of a process, all its threads, in seconds.
double cpuSeconds(pid_t pid)
{
    std::istringstream in(testsupport::readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    // After the name in parentheses (which may hold spaces): the state, then utime and stime
    // are the 12th and 13th fields that follow.
    std::getline(in, field, ')');
    unsigned long long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && in >> field; ++i) {
        if (i == 12)
            utime = std::stoull(field);
        else if (i == 13)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// GNOME Shell's extension signals each change of a window to the program: however fast a window
// is retitled, its ration tells that window's changes 5 at once and then at most once every 100
// ms, each time with its latest state, so the last title still comes. What the shell spent in the flood is
// printed: most of it is mutter taking the titles in, which no ration of ours holds back.
void gnomeRetitleFlood(systemtest::DesktopSession& session)
{
    const testsupport::GnomeShellServer& shell = systemtest::gnomeShell(session);
    const testsupport::BusMonitor monitor(shell, "type='signal',interface='org.tamble.WindowList',member='WindowChanged'");
    const auto start = std::chrono::steady_clock::now();
    const double shellCpu = cpuSeconds(shell.pid());
    const std::string last = retitleFlood(session);
    const double floodSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double shellCpuInFlood = cpuSeconds(shell.pid()) - shellCpu;
    ASSERT_TRUE(testsupport::waitFor([&] { return monitor.text().find('"' + last + '"') != std::string::npos; }, 10s,
                                     50ms))
        << "the window's last title, " << last << ", was never signalled";
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string text = monitor.text();
    std::size_t signals = 0;
    for (std::size_t at = text.find("member=WindowChanged"); at != std::string::npos;
         at = text.find("member=WindowChanged", at + 1))
        ++signals;
    std::printf("GNOME Shell: %.0f%% of a core in the %.1f s flood; %zu change signals in %.1f s\n",
                100 * shellCpuInFlood / floodSeconds, floodSeconds, signals, seconds);
    // The flooded window's, and a few of the main window's.
    EXPECT_LE(static_cast<double>(signals), 10 + 10 * seconds) << "the extension's changes went unrationed";
}

std::vector<WaylandHostileCase> waylandHostileCases()
{
    using Session = std::function<std::unique_ptr<systemtest::DesktopSession>()>;
    const auto on = [](auto compositor) -> Session {
        return [compositor] { return std::make_unique<systemtest::DesktopSession>(compositor()); };
    };
    const std::vector<std::pair<std::string, Session>> compositors = {
        {"Sway", on([] { return std::make_unique<testsupport::SwayServer>(); })},
#ifdef TAMBLE_TEST_LABWC
        {"Labwc", on([] { return std::make_unique<testsupport::LabwcServer>(testsupport::LabwcServer::XWayland::On); })},
#endif
    };
    const std::vector<std::pair<std::string, std::function<void(systemtest::DesktopSession&)>>> acts = {
        {"RetitleFlood", [](systemtest::DesktopSession& session) { retitleFlood(session); }},
        // A Wayland message carries at most 4 KiB. A near miss: "Connected t" and a run of 'o'
        // would begin with "Connected to", and a program quick enough would rightly end on it.
        {"LongTitle",
         [](systemtest::DesktopSession& session) { session.openNativeWindow("Connected t" + std::string(4000, '0')); }},
    };
    std::vector<WaylandHostileCase> cases;
    for (const auto& [compositorName, session] : compositors)
        for (const auto& [actName, act] : acts)
            cases.push_back({compositorName + actName, session, act});
    cases.push_back({"GnomeRetitleFlood",
                     [] { return systemtest::gnomeSession(testsupport::GnomeShellServer::Extension::Enabled); },
                     gnomeRetitleFlood});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Wayland, HostileWaylandWindows, ::testing::ValuesIn(waylandHostileCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
