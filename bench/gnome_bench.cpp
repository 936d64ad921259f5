// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The whole program on headless GNOME Shell with Tamble's extension, its own session bus and a
// PulseAudio null sink:
//   latency  from opening a native "Connected to" window to the first loud sample
//   idle     the program's CPU over 60 s with 200 native windows, beside the do-nothing Qt
//            baseline, and the bus calls it makes meanwhile (counted by a bus monitor)
//   retitle  what the extension adds to the shell's CPU while 200 windows are retitled once a second
//   tick     one watch tick over the extension's list in this process, with 50, 200 and 1,000
//            native windows: CPU, heap allocations and news per quiet tick, the walk taken apart
// A program to run by hand, not a test; see bench/README.md.
//
//   gnome_bench [latency|idle|retitle|tick]... [--quick] [--runs N] [--windows N] [--seconds S]

#include "bench/allocation_count.h"
#include "bench/bench_desktop.h"
#include "bench/tick_support.h"
#include "platform/desktop_api.h"
#include "platform/gnome/gnome_window_list.h"
#include "platform/news_watch.h"
#include "watch/connection_watcher.h"
#include "watch/watch_state.h"
#include "tests/support/compositor.h"
#include "tests/support/gnome_shell_server.h"
#include "tests/support/services.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <poll.h>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::ms;
using bench::now;
using bench::printStats;
using bench::sleepSeconds;
using testsupport::GnomeShellServer;

using testsupport::kMainCaption;
using testsupport::kLoud;

// Only retitle reads the two members added here; the counts, the run time and the quick flag come
// from the shared base, which parse assigns separately.
struct Options : bench::ProgramOptions {
    std::string load = "xwayland"; // retitle: whose windows are retitled, "xwayland" or "native"
    std::string size = "1024x768"; // retitle: the shell's virtual monitor
};

// One GNOME session for a whole benchmark, with the program installed in a folder of its own, which
// the launcher that the extension goes by names.
class GnomeDesktop {
public:
    // m_shell is given a path inside m_folder, so m_folder has to be constructed first. Members
    // are initialised in the order of their declaration, whatever order is written here.
    explicit GnomeDesktop(const std::string& size = "1024x768")
        : m_shell(GnomeShellServer::Extension::Enabled, TAMBLE_GNOME_EXTENSION_DIR, m_folder.file("tamble95"), size)
    {
        // X client libraries look up the authority file in the environment of the process that
        // connects, and here that is the benchmark itself. So it is set before the DesktopClient
        // below opens its connection.
        const auto env = m_shell.clientEnv();
        if (const auto auth = env.find("XAUTHORITY"); auth != env.end())
            ::setenv("XAUTHORITY", auth->second.c_str(), 1);
        m_x = std::make_unique<bench::DesktopClient>(m_shell.xDisplay());
        // The copy has to land at the very path handed to m_shell above, because startProgram runs
        // that file and the extension goes by the launcher that names it.
        std::filesystem::copy_file(TAMBLE_BINARY, m_folder.file("tamble95"));
        std::printf("GNOME Shell %s (X %s), session bus %s\n", m_shell.waylandSocket().c_str(),
                    m_shell.xDisplay().c_str(), m_shell.busAddress().c_str());
    }

    GnomeShellServer& shell() { return m_shell; }
    bench::DesktopClient& x() { return *m_x; }
    const testsupport::PulseServer& pulse() const { return m_pulse; }
    std::string file(const std::string& name) const { return m_folder.file(name); }
    std::string log() const { return m_home.file("program.log"); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file. The settings are therefore on disk before a later startProgram.
    void writeSettings(const std::string& text) const { std::ofstream(m_folder.file("TAMBLE95.INI")) << text; }

    // Returns a fresh map on each call, so a caller may add to it, as idle does for its baseline.
    // HOME is a temporary folder apart from the program's, which keeps the user's own files out of
    // the measurement.
    std::map<std::string, std::string> env() const
    {
        auto env = m_shell.clientEnv();
        env["PULSE_SERVER"] = m_pulse.server();
        env["HOME"] = m_home.path();
        return env;
    }

    std::unique_ptr<bench::Child> startProgram() const
    {
        return std::make_unique<bench::Child>(std::vector<std::string>{m_folder.file("tamble95")}, env(), log());
    }

    // The program's main window (on XWayland) once the shell manages it; false after the timeout.
    bool waitForMainWindow(double timeoutSeconds)
    {
        const double deadline = now() + timeoutSeconds;
        while (now() < deadline) {
            // findClient gives 0 while there is no such window. A window can exist before the
            // shell has taken it on, hence the second condition on its WM state.
            if (const std::uint32_t w = m_x->findClient(kMainCaption); w && m_x->hasWmState(w))
                return true;
            sleepSeconds(0.01);
        }
        return false;
    }

    // The unique bus name of a process's connection, from the bus daemon; empty if none.
    std::string busNameOf(pid_t pid) const
    {
        // gdbus --session finds its bus through this variable, so both calls below ask the shell's
        // bus and not that of the user running the benchmark.
        const std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", m_shell.busAddress()}};
        const std::string names = testsupport::runCommand(
            {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.ListNames"},
            nullptr, env);
        // Unique names start with a colon, as in ':1.42', so well-known names such as
        // 'org.freedesktop.DBus' do not match.
        const std::regex unique("':[0-9]+\\.[0-9]+'");
        for (auto it = std::sregex_iterator(names.begin(), names.end(), unique); it != std::sregex_iterator(); ++it) {
            // The match includes gdbus's quotes: ':1.42' with them is 7 characters, and taking 5
            // from index 1 leaves the bare name.
            const std::string name = it->str().substr(1, it->str().size() - 2);
            const std::string owner = testsupport::runCommand(
                {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name},
                nullptr, env);
            // The reply reads like (uint32 4321,). Comparing with the bracket and the comma
            // included keeps pid 432 from matching 4321.
            if (owner.find("(uint32 " + std::to_string(pid) + ",)") != std::string::npos)
                return name;
        }
        return {};
    }

private:
    testsupport::TempDir m_folder; // before the shell, whose launcher names the program in it
    GnomeShellServer m_shell;
    testsupport::PulseServer m_pulse;
    testsupport::TempDir m_home;
    // Declared last and so destroyed first: the X connection closes while the shell that provides
    // the display is still there.
    std::unique_ptr<bench::DesktopClient> m_x;
};

// When the extension told the bus of each window, from dbus-monitor's time stamps (the real-time
// clock, mapped onto the benchmark's).
class SignalMonitor {
public:
    // The offset is taken once and applied to all stamps, so the two clocks must keep their
    // distance during the run; a step of the real-time clock would shift the results by as much.
    explicit SignalMonitor(const GnomeShellServer& shell)
        : m_offset(realTimeOffset())
        , m_monitor(shell, "type='signal',interface='org.tamble.WindowList',member='WindowChanged'")
    {
    }
    // The first WindowChanged that carried this title, on the benchmark's clock.
    std::optional<double> firstWith(const std::string& title, double timeoutSeconds) const
    {
        const double deadline = now() + timeoutSeconds;
        // With the quotes on both sides the title has to match in full, so "Connected to Run 1" is
        // not found in the signal for "Connected to Run 10".
        const std::string wanted = "string \"" + title + "\"";
        do {
            // Each pass reads the monitor's text from its beginning. A signal that arrived before
            // this call is therefore found too, which latency relies on: it asks only after the
            // sound has been heard and the program has exited.
            std::istringstream lines(m_monitor.text());
            double stamp = 0;
            for (std::string line; std::getline(lines, line);) {
                // dbus-monitor prints a header line with the time and then the arguments on lines
                // of their own. The stamp kept last is thus the one of the signal that the title
                // line belongs to.
                if (line.rfind("signal time=", 0) == 0)
                    stamp = std::strtod(line.c_str() + std::strlen("signal time="), nullptr);
                else if (line.find(wanted) != std::string::npos)
                    return stamp + m_offset;
            }
            // The deadline is tested after the search, so the text is searched at least once even
            // with a timeout of zero.
            sleepSeconds(0.01);
        } while (now() < deadline);
        return std::nullopt;
    }

private:
    static double realTimeOffset()
    {
        timespec real{};
        ::clock_gettime(CLOCK_REALTIME, &real);
        // The difference between the two clocks, to be added to a real-time stamp. If now() is 100
        // when the real-time clock shows 5000, the offset is -4900, and a stamp of 5003.5 becomes
        // 103.5.
        return now() - (static_cast<double>(real.tv_sec) + real.tv_nsec / 1e9);
    }
    double m_offset;
    testsupport::BusMonitor m_monitor;
};

// --------------------------------------------------------------------------------------------

int latency(const Options& o)
{
    // Each run pairs a fresh program with a fresh standby window, and passes only if the alarm is
    // heard, the program then exits cleanly by itself, and the sink was silent just before the
    // window opened.
    const int runs = o.quick ? 8 : o.runs;
    std::printf("\n== latency: native window opened -> first loud sample at the null sink's monitor, %d runs, "
                "%d other native windows\n", runs, o.windows);
    GnomeDesktop desktop;
    const std::string tone = desktop.file("alarm.wav");
    bench::makeTone(tone, 0.2, 0.8);
    desktop.writeSettings("[Options]\nConnectWAV=" + tone + "\nAutoClose=1\n");
    bench::MonitorRecorder recorder(desktop.pulse().server());
    // The sound is timed by its place in the recording, so no run starts until the recording flows
    // evenly.
    if (!recorder.waitSteady(10)) {
        std::fprintf(stderr, "the recording does not flow steadily\n");
        return 1;
    }

    SignalMonitor signals(desktop.shell());

    // The desktop around it: 200 native toplevels.
    testsupport::WaylandTestWindow others(desktop.shell(), "Window", o.windows);

    // A fixed seed gives the same sequence of phases each time the benchmark is run, so two
    // results differ by less chance.
    std::mt19937 random(12345);
    // 0.1 s is one tick interval. Spreading the opens evenly over it makes the mean latency
    // include the average wait for the next tick; a fixed delay could keep hitting the same point
    // of the interval.
    std::uniform_real_distribution<double> phase(0, 0.1);
    std::vector<double> total, toShown, toSignal, fromSignal;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        // The client is started ahead of the program, so its own start-up is not part of the
        // latency. It lasts for one run only, so that the next program does not start with this
        // run's matching window.
        testsupport::WaylandTestWindow standby(desktop.shell(), "Standby");
        auto program = desktop.startProgram();
        if (!desktop.waitForMainWindow(20)) {
            std::printf("run %d: the main window did not appear\n", run);
            ++failures;
            continue;
        }
        // Past the program's start-up, the open falls at a random moment of the tick.
        sleepSeconds(1.0 + phase(random));
        const std::string title = "Connected to Run " + std::to_string(run);
        // Taken before the request to open, so the latency includes the client's and the shell's
        // work of mapping the window.
        const double opened = now();
        standby.open(title);
        const double shown = now();
        const auto sound = recorder.firstLoudAfter(opened, kLoud, 5);
        const auto exited = program->waitExit(35);
        // Sound in the 0.3 s before the open cannot come from this window. Above the threshold it
        // fails the run, since the first loud sample might then belong to something else.
        const double before = recorder.peakBetween(opened - 0.3, opened);
        const bool clean = exited && program->exitedCleanly();
        if (!sound || !clean || before > kLoud) {
            std::printf("run %2d: FAILED (sound %s, exit %s, loud before %.3f)\n", run, sound ? "heard" : "none",
                        exited ? (clean ? "0" : "non-zero") : "none", before);
            ++failures;
            continue;
        }
        total.push_back(sound->time - opened);
        toShown.push_back(shown - opened);
        std::printf("run %2d: latency %6.1f ms  (open -> mapped %5.1f", run, ms(sound->time - opened),
                    ms(shown - opened));
        // A signal that is not found does not fail the run. The two signal lists can then hold
        // fewer samples than total, and their statistics cover fewer runs.
        if (const auto signal = signals.firstWith(title, 2)) {
            toSignal.push_back(*signal - opened);
            fromSignal.push_back(sound->time - *signal);
            std::printf(", on the bus +%5.1f, bus -> sound %6.1f", ms(*signal - opened), ms(sound->time - *signal));
        }
        std::printf(")\n");
    }
    std::printf("latency over %zu runs (%d failed):\n", total.size(), failures);
    printStats("open -> first loud sample", total);
    printStats("  open -> mapped (the client's answer)", toShown);
    printStats("  open -> the extension's signal", toSignal);
    printStats("  signal -> first loud sample", fromSignal);
    bench::printLatencyGoal(total);
    // The exit status tells whether all runs worked; a missed latency goal is printed but does not
    // change it.
    return failures == 0 ? 0 : 1;
}

// --------------------------------------------------------------------------------------------

int idle(const Options& o)
{
    const double seconds = o.quick ? 10 : o.seconds;
    std::printf("\n== idle: CPU over %.0f s with %d native windows\n", seconds, o.windows);
    GnomeDesktop desktop;
    desktop.writeSettings("[Options]\nAutoClose=1\n");
    testsupport::WaylandTestWindow windows(desktop.shell(), "Window", o.windows);

    auto program = desktop.startProgram();
    if (!desktop.waitForMainWindow(20)) {
        std::fprintf(stderr, "the main window did not appear\n");
        return 1;
    }
    // The unique name is needed for the monitor's filter below, which counts what this one
    // connection sends and leaves out the shell's and other clients' traffic.
    const std::string busName = desktop.busNameOf(program->pid());
    if (busName.empty()) {
        std::fprintf(stderr, "the program has no connection to the session bus\n");
        return 1;
    }
    testsupport::BusMonitor monitor(desktop.shell(), "sender='" + busName + "'");
    auto baselineEnv = desktop.env();
    // Puts the baseline on XWayland, where the program's main window is too, so the two are
    // compared on the same platform.
    baselineEnv["QT_QPA_PLATFORM"] = "xcb";
    // The order of the pids in the last argument sets the indexes for otherCpu below: 0 is the
    // shell, 1 the bus daemon.
    bench::IdleStretch stretch(program->pid(), IDLE_BASELINE, baselineEnv, desktop.log(),
                               {desktop.shell().pid(), desktop.shell().busPid()});
    sleepSeconds(2);
    // Calls are counted as a difference, so those made while the program started up do not count
    // against the goal.
    const int calls0 = monitor.methodCalls();
    stretch.start();
    sleepSeconds(seconds);
    stretch.finish();
    sleepSeconds(0.5); // the monitor writes what it saw before the end
    const int calls = monitor.methodCalls() - calls0;
    // A timeout of 0 only asks whether the program has ended. It has to come before stop(), after
    // which the answer would say nothing about the run.
    const bool running = !program->waitExit(0);
    program->stop();

    const double wall = stretch.wall(), cpu = stretch.programCpu(), shellCpu = stretch.otherCpu(0);
    // Ten ticks a second: 60 s make 600 ticks, and 6 calls in that time would print as 0.010 per
    // tick. The call count spans slightly more than the CPU measurement, hence the "~" in the
    // output.
    const double ticks = wall * 10;
    std::printf("watching program (pid %d, %s on the bus), %.1f s, %s:\n", program->pid(), busName.c_str(), wall,
                running ? "still watching at the end" : "ENDED during the run");
    std::printf("  CPU %.4f s = %.4f%% of a core; VmRSS %ld KiB -> %ld KiB\n", cpu, 100 * cpu / wall,
                stretch.rssStart(), stretch.rssEnd());
    stretch.printThreads();
    std::printf("  bus method calls it sent: %d over ~%.0f ticks = %.3f per tick\n", calls, ticks, calls / ticks);
    std::printf("  GNOME Shell CPU meanwhile %.4f s (%.3f%%), bus daemon %.4f s\n", shellCpu, 100 * shellCpu / wall,
                stretch.otherCpu(1));
    stretch.printBaselines();
    std::printf("goal no bus call per quiet tick: %s\n", calls == 0 ? "met" : "MISSED");
    return 0;
}

// --------------------------------------------------------------------------------------------

struct Load {
    // CPU seconds of the three processes and the wall time they were spent in. retitle adds up two
    // phases per side in one of these, so shares are formed from the sums.
    double shell = 0, bus = 0, program = 0, wall = 0;
    int retitles = 0;
};

// Retitles every window once a second, spread over the second, for `seconds`.
Load retitleFor(GnomeDesktop& desktop, const std::function<void(int, const std::string&)>& setTitle, int count,
                double seconds, pid_t program, int& round)
{
    const pid_t shell = desktop.shell().pid();
    const pid_t bus = desktop.shell().busPid();
    Load load;
    const double g0 = bench::processCpu(shell), b0 = bench::processCpu(bus), p0 = bench::processCpu(program);
    const double t0 = now();
    // Each round is planned one second after the last one's planned start, not after its end, so
    // lateness does not add up. The time is tested only between rounds: after five rounds of 200
    // windows the clock may stand just short of 5 s and a sixth begins. That is why wall time and
    // retitles are measured rather than computed.
    for (double second = t0; now() < t0 + seconds; second += 1.0, ++round) {
        for (int i = 0; i < count; ++i) {
            // Window i is due at i/count of the second: with 200 windows one every 5 ms, and
            // window 50 at 0.25 s. A burst at the start of the second would load the shell
            // differently.
            sleepSeconds(second + i / static_cast<double>(count) - now());
            // round is the caller's variable and runs on through all phases, so a window never
            // gets the title it already has, which would be no change to report.
            setTitle(i, "Window " + std::to_string(i + 1) + " round " + std::to_string(round));
            ++load.retitles;
        }
    }
    load.wall = now() - t0;
    load.shell = bench::processCpu(shell) - g0;
    load.bus = bench::processCpu(bus) - b0;
    load.program = bench::processCpu(program) - p0;
    return load;
}

// Compares the shell's CPU under the same retitling with the extension switched on and off, in
// four phases of half the given seconds each. The program runs through all of them, so its own
// cost is present on both sides.
int retitle(const Options& o)
{
    const double seconds = o.quick ? 10 : std::min(o.seconds, 30.0); // per side, in two phases
    std::printf("\n== retitle: %d %s windows retitled once a second, %.0f s with the extension and %.0f s without\n",
                o.windows, o.load.c_str(), seconds, seconds);
    GnomeDesktop desktop(o.size);
    desktop.writeSettings("[Options]\nAutoClose=1\n");
    std::unique_ptr<testsupport::WaylandTestWindow> native;
    std::vector<std::uint32_t> xWindows;
    std::function<void(int, const std::string&)> setTitle;
    // Both branches end in a setTitle that takes an index from 0 to o.windows - 1, so retitleFor
    // does not know which kind of window it drives. The lambdas hold references to native and
    // xWindows, which must outlive them.
    if (o.load == "native") {
        // Our test client commits the surface with each new title.
        native = std::make_unique<testsupport::WaylandTestWindow>(desktop.shell(), "Window", o.windows);
        setTitle = [&](int i, const std::string& title) { native->retitle(i, title); };
    } else {
        xWindows = desktop.x().populate(o.windows, "Window", 120);
        setTitle = [&](int i, const std::string& title) { desktop.x().setTitle(xWindows[static_cast<std::size_t>(i)], title); };
    }
    auto program = desktop.startProgram();
    if (!desktop.waitForMainWindow(20)) {
        std::fprintf(stderr, "the main window did not appear\n");
        return 1;
    }
    sleepSeconds(1);
    // Phases with and without the extension alternate, so that a drift in the shell's own cost
    // over the run falls on both.
    int round = 0;
    Load with, without;
    for (int phase = 0; phase < 4; ++phase) {
        const bool enabled = phase % 2 == 0;
        // The extension's name on the bus serves as the sign that it is enabled. Only an actual
        // switch is made and followed by a second's pause, so that the cost of switching stays out
        // of the phase.
        if (desktop.shell().hasBusName(GnomeShellServer::kBusName) != enabled) {
            desktop.shell().setExtensionEnabled(enabled);
            sleepSeconds(1);
        }
        const Load l = retitleFor(desktop, setTitle, o.windows, seconds / 2, program->pid(), round);
        Load& sum = enabled ? with : without;
        sum.shell += l.shell;
        sum.bus += l.bus;
        sum.program += l.program;
        sum.wall += l.wall;
        sum.retitles += l.retitles;
    }
    // The last phase ran without the extension; this puts the session back as it was started.
    desktop.shell().setExtensionEnabled(true);
    const bool running = !program->waitExit(0);
    program->stop();

    auto line = [](const char* what, const Load& l) {
        std::printf("  %-18s %d retitles in %.1f s: shell %.3f s CPU (%.2f%%), bus daemon %.3f s (%.2f%%), "
                    "program %.3f s (%.2f%%)\n",
                    what, l.retitles, l.wall, l.shell, 100 * l.shell / l.wall, l.bus, 100 * l.bus / l.wall, l.program,
                    100 * l.program / l.wall);
    };
    line("with the extension", with);
    line("without it", without);
    // Shares of a core are subtracted, not seconds, because the two sides may have run for
    // different times. With 3.0 s in 30 s against 2.4 s in 30 s the result is 0.02; at 200
    // retitles a second that is 100 us each.
    const double added = with.shell / with.wall - without.shell / without.wall;
    std::printf("  the extension adds %.2f%% of a core to the shell (%.1f us per retitle); the program %s\n",
                100 * added, 1e6 * added / (with.retitles / with.wall),
                running ? "watched throughout" : "ENDED during the run");
    return 0;
}

// Parses the shared options and these two in one pass over the arguments.
Options parse(int argc, char** argv)
{
    Options o;
    // Only the base part of o is assigned here, so the load and size that the callback stored
    // during the parse are kept.
    static_cast<bench::ProgramOptions&>(o) = bench::parseProgramOptions(
        argc, argv, {"latency", "idle", "retitle", "tick"},
        "gnome_bench [latency|idle|retitle|tick]... [--quick] [--runs N] [--windows N] [--seconds S] "
        "[--load xwayland|native] [--size WxH]",
        [&](const std::string& option, const std::function<std::string()>& value) {
            // value() is called only once the option is recognised, as it fetches the argument
            // that belongs to it. Returning false says that the option is not one of this
            // benchmark's.
            if (option == "--load")
                o.load = value();
            else if (option == "--size")
                o.size = value();
            else
                return false;
            return true;
        });
    return o;
}

// --------------------------------------------------------------------------------------------

int tick(const Options& o)
{
    const int ticks = o.quick ? 200 : 2000;
    // The window counts below must be multiples of this. 50, 200 and 1,000 need 1, 4 and 20
    // clients; a count of 120 would open 150 windows, and the wait for exactly 120 would time out.
    constexpr int kWindowsPerClient = 50;
    // The windows opened here have titles starting with "Window", so "Connected to" matches none
    // of them and the ticks stay quiet.
    constexpr SettingsInForce kSettings{"", "Connected to", true};
    std::printf("\n== tick: the extension's list in this process, on the shell's bus; per quiet tick, mean of %d "
                "ticks\n", ticks);
    GnomeDesktop desktop;
    // QCoreApplication keeps references to argc and argv for its whole life, so they are static
    // and not temporaries.
    static int argc = 1;
    static char name[] = "gnome_bench";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // Connects to the shell's bus by its address; the default session bus would be the one in the
    // benchmark's own environment.
    const QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(desktop.shell().busAddress()), QStringLiteral("bench"));
    platform::GnomeWindowList list(
        bus, [](const std::string& line, platform::GnomeWindowList::NoticeCause) { std::printf("list: %s\n", line.c_str()); });
    // The figures are meant for the extension's list, so there is nothing to measure without it.
    if (!list.usingExtension()) {
        std::fprintf(stderr, "the extension's list is not there\n");
        return 1;
    }
    // Read as the program reads it: the loop delivers the extension's signals between ticks.
    long news = 0;
    platform::NewsWatch watch(list, [&news] { ++news; });
    bench::SilentPlayer sound;
    bench::NoTimer host;
    watch::ClearWatchFlags();
    // The tick below is given only a host and settings; it reaches the list and the player through
    // the desktop installed here. Both are declared earlier and so outlive it.
    platform::ScopedDesktop scoped(list, sound);
    auto loop = [] { QCoreApplication::processEvents(); };

    std::printf("%6s %12s %12s %12s %14s %14s\n", "wins", "cpu us", "allocations", "news", "walk alone us",
                "walk+titles us");
    std::vector<std::unique_ptr<testsupport::WaylandTestWindow>> clients;
    for (const int count : {50, 200, 1000}) {
        // Clients are added to those of the previous count, not replaced, so going from 50 to 200
        // opens 150 more windows.
        while (static_cast<int>(clients.size()) * kWindowsPerClient < count)
            clients.push_back(std::make_unique<testsupport::WaylandTestWindow>(
                desktop.shell(), "Window " + std::to_string(clients.size()), kWindowsPerClient));
        const auto listed = [&] {
            // The list learns of new windows through signals, and these arrive only when the event
            // loop runs, so it has to turn before each count.
            loop();
            return bench::countTitles(list, "Window ", bench::Match::Prefix) == count;
        };
        if (!testsupport::waitFor(listed, std::chrono::seconds(180), std::chrono::milliseconds(20))) {
            std::fprintf(stderr, "only %d of %d windows are listed\n",
                         bench::countTitles(list, "Window ", bench::Match::Prefix), count);
            return 1;
        }
        // The shell's own traffic about the new windows ends before measuring.
        sleepSeconds(0.5);
        // A few unmeasured ticks take in the new windows first, so that work done once per window
        // is not spread over the quiet ticks.
        for (int warm = 0; warm < 5; ++warm) {
            loop();
            watch::Timer1Timer(host, kSettings);
        }
        // The allocation counter runs across the whole loop below, the event loop's turns
        // included, while the CPU time is taken around the tick alone.
        const long allocations0 = bench::allocationCount();
        const long news0 = news;
        double cpu = 0;
        for (int t = 0; t < ticks; ++t) {
            loop(); // nothing comes: the loop's own turn, not the tick's
            const double c0 = bench::threadCpuSeconds();
            watch::Timer1Timer(host, kSettings);
            cpu += bench::threadCpuSeconds() - c0;
        }
        // Read before walkParts, whose own walks over the list would otherwise be counted. Ten
        // allocations in 2,000 ticks print as 0.005.
        const double allocations = static_cast<double>(bench::allocationCount() - allocations0) / ticks;
        const bench::WalkParts parts = bench::walkParts(list, ticks);
        std::printf("%6d %12.2f %12.3f %12ld %14.2f %14.2f\n", count, cpu / ticks * 1e6, allocations, news - news0,
                    parts.alone, parts.withTitles);
    }
    return ConnectionFound ? 1 : 0; // nothing here is titled "Connected to"
}

} // namespace

int main(int argc, char** argv)
{
    // The names in this table have to agree with the list of names in parse; a new benchmark needs
    // an entry in both.
    return bench::runBench<Options>("gnome_bench", TAMBLE_BINARY, [&] { return parse(argc, argv); },
                                    {{"latency", latency}, {"idle", idle}, {"retitle", retitle}, {"tick", tick}});
}
