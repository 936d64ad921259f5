// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// What watching costs and how fast the alarm comes on a headless Wayland compositor (sway or
// labwc), through its wlroots list or the standard ext one, with the windows as native toplevels
// of our own test client:
//   tick     one watch tick over 50, 200 and 1,000 toplevels: CPU, wall time, bytes sent to
//            the compositor and heap allocations per quiet tick, and per tick with 10 titles
//            changing; then the idle CPU of 600 ticks at 100 ms, in this process
//   latency  the real program, 200 other toplevels open (--windows): from opening a matching
//            toplevel to the first loud sample at the sound server's monitor, with the open at
//            a random point of the tick; with --tray, a panel's tray on a session bus of the
//            bench's own, so that the main window leaves the layout as it does for a user
//   idle     the real program watching 200 toplevels (--windows) for 60 s, beside the
//            do-nothing baselines
// A program to run by hand, not a test; see bench/README.md.
//
//   wayland_bench [tick|latency|idle]... [--compositor sway|labwc] [--list wlroots|ext] [--tray] [--quick]
//                 [--runs N] [--windows N] [--seconds S]

#include "bench/allocation_count.h"
#include "bench/tick_support.h"
#include "bench/bench_desktop.h"
#include "platform/desktop_api.h"
#include "platform/wayland/wlr_window_list.h"
#ifdef TAMBLE_HAVE_EXT_LIST
#include "platform/wayland/ext_window_list.h"
#endif
#include "tests/support/compositor.h"
#include "tests/support/services.h"
#include "tests/support/session_bus.h"
#include "tests/support/tray_host.h"
#include "watch/connection_watcher.h"
#include "watch/watch_state.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>

namespace {

using bench::countTitles;
using bench::Match;

using bench::ms;
using bench::now;
using bench::printStats;
using bench::sleepSeconds;

using testsupport::kMainCaption;
constexpr SettingsInForce kSettings{"", "Connected to", true};
using testsupport::kLoud;
// The recorder's block (its default 5 ms latency): a time it finds may be off by as much. An
// alarm that comes within a few milliseconds of the open can be stamped a little before it.
constexpr double kRecorderBlock = 0.005;

struct Options : bench::ProgramOptions {
    std::string compositor = "sway";
    std::string list = "wlroots";
    bool tray = false; // a panel's tray on a session bus of the bench's own
};

// A compositor, the window list that the program reads there, and the program's choice of it.
struct Session {
    std::unique_ptr<testsupport::Compositor> compositor;
    std::function<std::unique_ptr<platform::ForeignToplevelList>()> openList;
    std::string programSource; // for TAMBLE_WINDOW_SOURCE
};

template <typename List>
std::unique_ptr<platform::ForeignToplevelList> openListOn(const std::string& socket)
{
    auto list = List::open(std::make_unique<platform::WaylandConnection>(socket));
    if (!list)
        throw std::runtime_error(std::string("the compositor does not offer ") + List::kInterface);
    return list;
}

Session startSession(const Options& o)
{
    Session s;
    if (o.compositor == "sway")
        s.compositor = std::make_unique<testsupport::SwayServer>(testsupport::SwayServer::XWayland::On, "1920x1080");
    else if (o.compositor == "labwc")
        s.compositor = std::make_unique<testsupport::LabwcServer>();
    else
        throw std::runtime_error("no such compositor: " + o.compositor);
    const std::string socket = s.compositor->waylandSocket();
    s.programSource = o.list;
    if (o.list == "wlroots") {
        s.openList = [socket] { return openListOn<platform::WlrWindowList>(socket); };
#ifdef TAMBLE_HAVE_EXT_LIST
    } else if (o.list == "ext") {
        s.openList = [socket] { return openListOn<platform::ExtWindowList>(socket); };
#endif
    } else {
        throw std::runtime_error("no such list in this build: " + o.list);
    }
    return s;
}

// --------------------------------------------------------------------------------------------

int tick(const Options& o)
{
    const int ticks = o.quick ? 200 : 2000;
    const int idleTicks = o.quick ? 50 : 600;
    constexpr int kRetitledPerTick = 10;
    Session session = startSession(o);
    bench::SilentPlayer sound;
    bench::NoTimer host;
    watch::ClearWatchFlags();
    std::printf("\n== tick on %s, %s list: per tick, mean of %d ticks\n", o.compositor.c_str(), o.list.c_str(), ticks);
    std::printf("%6s %-10s %12s %12s %14s %12s\n", "wins", "walk", "cpu us", "wall us", "bytes sent", "allocations");

    std::vector<std::unique_ptr<testsupport::WaylandTestWindow>> clients;
    int have = 0;
    std::unique_ptr<platform::ForeignToplevelList> list;
    for (const int count : {50, 200, 1000}) {
        // One client per step, each opening its toplevels titled "Window <step> <n>".
        const std::string prefix = "Window " + std::to_string(count);
        clients.push_back(std::make_unique<testsupport::WaylandTestWindow>(*session.compositor, prefix, count - have));
        have = count;
        list = session.openList();
        const auto shown = [&] { return countTitles(*list, "Window ", Match::Prefix); };
        if (!testsupport::waitFor([&] { return shown() == count; }, std::chrono::seconds(120),
                                  std::chrono::milliseconds(50))) {
            std::fprintf(stderr, "only %d of %d toplevels are listed\n", shown(), count);
            return 1;
        }
        sleepSeconds(0.3);
        platform::ScopedDesktop desktop(*list, sound);
        // From here on the list is read as the program reads it: by the loop, as news comes.
        bench::LoopReader loop(*list);

        long quietNews = 0;
        auto measure = [&](bool changing, double& cpuMicros, double& wallMicros, double& bytes, double& allocations) {
            for (int warm = 0; warm < 5; ++warm) {
                loop.readWhatCame();
                watch::Timer1Timer(host, kSettings);
            }
            const std::uint64_t sent0 = list->connection().bytesSent();
            const long news0 = loop.news();
            long allocated = 0;
            double cpu = 0, wall = 0;
            for (int t = 0; t < ticks; ++t) {
                if (changing) {
                    auto& client = *clients.back();
                    for (int k = 0; k < kRetitledPerTick; ++k)
                        client.retitle((t * kRetitledPerTick + k) % 50,
                                       "Window retitled " + std::to_string(t) + "/" + std::to_string(k));
                } else {
                    loop.readWhatCame(); // nothing comes: the loop's own wait, not the tick's
                }
                const long a0 = bench::allocationCount();
                const double c0 = bench::threadCpuSeconds(), w0 = now();
                // Where something changed, reading it is part of the work.
                if (changing)
                    loop.readWhatCame();
                watch::Timer1Timer(host, kSettings);
                cpu += bench::threadCpuSeconds() - c0;
                wall += now() - w0;
                allocated += bench::allocationCount() - a0;
            }
            if (!changing)
                quietNews = loop.news() - news0;
            cpuMicros = cpu / ticks * 1e6;
            wallMicros = wall / ticks * 1e6;
            bytes = static_cast<double>(list->connection().bytesSent() - sent0) / ticks;
            allocations = static_cast<double>(allocated) / ticks;
        };
        double cpu = 0, wall = 0, bytes = 0, allocations = 0;
        measure(false, cpu, wall, bytes, allocations);
        std::printf("%6d %-10s %12.2f %12.2f %14.3f %12.3f   (news told in %d quiet ticks: %ld)\n", count, "quiet", cpu,
                    wall, bytes, allocations, ticks, quietNews);
        measure(true, cpu, wall, bytes, allocations);
        std::printf("%6d %-10s %12.2f %12.2f %14.3f %12.3f   (%d titles changed before each tick)\n", count, "changing",
                    cpu, wall, bytes, allocations, kRetitledPerTick);
        std::fflush(stdout);
    }

    platform::ScopedDesktop desktop(*list, sound);
    bench::LoopReader loop(*list);
    rusage u0{}, u1{};
    getrusage(RUSAGE_SELF, &u0);
    const double start = now();
    double next = start;
    for (int t = 0; t < idleTicks; ++t) {
        next += 0.1;
        sleepSeconds(next - now());
        loop.readWhatCame();
        watch::Timer1Timer(host, kSettings);
    }
    getrusage(RUSAGE_SELF, &u1);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    const double cpu = secs(u1.ru_utime) + secs(u1.ru_stime) - secs(u0.ru_utime) - secs(u0.ru_stime);
    const double wall = now() - start;
    std::printf("idle: %d ticks at 100 ms over %.1f s with 1000 toplevels: %.4f s CPU = %.4f%% of a core\n",
                idleTicks, wall, cpu, 100 * cpu / wall);
    return ConnectionFound ? 1 : 0; // nothing here is titled "Connected to"
}

// The program installed in a folder of its own on the session, with a sound server recorded.
class ProgramDesktop {
public:
    explicit ProgramDesktop(Session& session, bool tray = false)
        : m_session(session)
    {
        std::filesystem::copy_file(TAMBLE_BINARY, m_folder.file("tamble95"));
        if (tray) {
            m_bus = std::make_unique<testsupport::SessionBus>();
            m_tray = std::make_unique<testsupport::TrayHost>(m_bus->address());
        }
    }
    std::map<std::string, std::string> env() const
    {
        auto env = m_session.compositor->clientEnv();
        env["PULSE_SERVER"] = m_pulse.server();
        env["HOME"] = m_home.path();
        env["TAMBLE_WINDOW_SOURCE"] = m_session.programSource;
        if (m_bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = m_bus->address();
        return env;
    }
    std::string file(const std::string& name) const { return m_folder.file(name); }
    void writeSettings(const std::string& text) const { std::ofstream(m_folder.file("TAMBLE95.INI")) << text; }
    std::unique_ptr<bench::Child> startProgram() const
    {
        return std::make_unique<bench::Child>(std::vector<std::string>{m_folder.file("tamble95")}, env(),
                                              m_home.file("program.log"));
    }
    const testsupport::PulseServer& pulse() const { return m_pulse; }
    // The panel's tray, where the program's status item stands for its hidden main window; null without --tray.
    testsupport::TrayHost* tray() const { return m_tray.get(); }

private:
    Session& m_session;
    testsupport::PulseServer m_pulse;
    testsupport::TempDir m_folder;
    testsupport::TempDir m_home;
    std::unique_ptr<testsupport::SessionBus> m_bus;
    std::unique_ptr<testsupport::TrayHost> m_tray;
};

int latency(const Options& o)
{
    const int runs = o.quick ? 8 : o.runs;
    std::printf("\n== latency on %s, %s list%s: open of a matching toplevel -> first loud sample at the sink's monitor, "
                "%d runs\n",
                o.compositor.c_str(), o.list.c_str(), o.tray ? ", a tray on the bus" : "", runs);
    Session session = startSession(o);
    testsupport::WaylandTestWindow others(*session.compositor, "Window", o.windows);
    ProgramDesktop desktop(session, o.tray);
    const std::string tone = desktop.file("alarm.wav");
    bench::makeTone(tone, 0.2, 0.8);
    desktop.writeSettings("[Options]\nConnectWAV=" + tone + "\nAutoClose=1\n");
    bench::MonitorRecorder recorder(desktop.pulse().server());
    if (!recorder.waitSteady(10)) {
        std::fprintf(stderr, "the recording does not flow steadily\n");
        return 1;
    }
    auto list = session.openList();

    std::mt19937 random(12345);
    std::uniform_real_distribution<double> phase(0, 0.1);
    std::vector<double> total, toListed, toClose, closeToSound;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        testsupport::WaylandTestWindow standby(*session.compositor, "Standby");
        // With a tray, the program's status item stands for the main window, which has left the
        // layout again; without one, the main window stays listed.
        const std::size_t items = desktop.tray() ? desktop.tray()->items().size() : 0;
        auto program = desktop.startProgram();
        const auto ready = [&] {
            if (!desktop.tray())
                return countTitles(*list, kMainCaption, Match::Exact) == 1;
            return desktop.tray()->items().size() > items && countTitles(*list, kMainCaption, Match::Exact) == 0;
        };
        if (!testsupport::waitFor(ready, std::chrono::seconds(10))) {
            std::printf("run %d: the main window did not %s\n", run, desktop.tray() ? "go to the tray" : "appear");
            ++failures;
            continue;
        }
        // Past the program's start-up (its first paint can keep it busy for a few hundred ms
        // where fontconfig has many fonts to look through), the open falls at a random moment
        // of the tick.
        sleepSeconds(1.0 + phase(random));
        const std::string title = "Connected to Run " + std::to_string(run);
        const double opened = now();
        standby.open(title);
        // The compositor lists the new toplevel; the tick that finds it closes the main window,
        // whose toplevel then leaves the list. A main window in the tray is not listed: there
        // the close is not seen.
        double listed = -1, closed = -1;
        testsupport::waitFor(
            [&] {
                if (listed < 0 && countTitles(*list, title.c_str(), Match::Exact) == 1)
                    listed = now();
                if (desktop.tray())
                    return listed > 0;
                if (countTitles(*list, kMainCaption, Match::Exact) != 0)
                    return false;
                closed = now();
                return true;
            },
            std::chrono::seconds(5), std::chrono::milliseconds(1));
        const auto sound = recorder.firstLoudAfter(opened, kLoud, 5);
        const auto exited = program->waitExit(35);
        const bool clean = exited && program->exitedCleanly();
        if (!sound || !clean || sound->time < opened - kRecorderBlock) {
            std::printf("run %2d: FAILED (sound %s, exit %s)\n", run, sound ? "heard" : "none",
                        exited ? (clean ? "0" : "non-zero") : "none");
            ++failures;
            continue;
        }
        total.push_back(sound->time - opened);
        std::printf("run %2d: latency %6.1f ms", run, ms(sound->time - opened));
        if (listed > 0) {
            toListed.push_back(listed - opened);
            std::printf("  (open -> listed %6.1f)", ms(listed - opened));
        }
        if (closed > 0) {
            toClose.push_back(closed - opened);
            closeToSound.push_back(sound->time - closed);
            std::printf("  (open -> main window closed %6.1f, closed -> sound %6.1f)", ms(closed - opened),
                        ms(sound->time - closed));
        }
        std::printf("\n");
    }
    std::printf("summary, %zu good runs, %d failed:\n", total.size(), failures);
    printStats("open -> first loud sample", total);
    printStats("open -> listed by the compositor", toListed);
    if (!toClose.empty()) { // a main window in the tray is not listed
        printStats("open -> main window closed", toClose);
        printStats("main window closed -> sound", closeToSound);
    }
    bench::printLatencyGoal(total);
    return failures == 0 ? 0 : 1;
}

int idle(const Options& o)
{
    const double seconds = o.quick ? 10 : o.seconds;
    std::printf("\n== idle on %s: the program watching %d toplevels for %.0f s\n", o.compositor.c_str(), o.windows, seconds);
    Session session = startSession(o);
    testsupport::WaylandTestWindow others(*session.compositor, "Window", o.windows);
    ProgramDesktop desktop(session);
    auto list = session.openList();
    auto program = desktop.startProgram();
    if (!testsupport::waitFor([&] { return countTitles(*list, kMainCaption, Match::Exact) == 1; },
                                  std::chrono::seconds(10))) {
        std::fprintf(stderr, "the main window did not appear\n");
        return 1;
    }
    list.reset(); // the bench's own list must not add to the compositor's work
    bench::IdleStretch stretch(program->pid(), IDLE_BASELINE, desktop.env(), "/dev/null", {session.compositor->pid()});
    sleepSeconds(2);
    stretch.start();
    sleepSeconds(seconds);
    stretch.finish();
    program->stop();

    const double wall = stretch.wall(), cpu = stretch.programCpu();
    std::printf("watching program, %.1f s: CPU %.4f s = %.4f%% of a core; compositor meanwhile %.4f s\n", wall, cpu,
                100 * cpu / wall, stretch.otherCpu(0));
    stretch.printThreads();
    std::printf("  VmRSS %ld KiB after start, %ld KiB after %.0f s\n", stretch.rssStart(), stretch.rssEnd(), wall);
    stretch.printBaselines();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const auto parse = [&] {
        Options o;
        static_cast<bench::ProgramOptions&>(o) = bench::parseProgramOptions(
            argc, argv, {"tick", "latency", "idle"},
            "wayland_bench [tick|latency|idle]... [--compositor sway|labwc] [--list wlroots|ext] [--tray] [--quick] "
            "[--runs N] [--windows N] [--seconds S]",
            [&](const std::string& option, const std::function<std::string()>& value) {
                if (option == "--compositor")
                    o.compositor = value();
                else if (option == "--list")
                    o.list = value();
                else if (option == "--tray")
                    o.tray = true;
                else
                    return false;
                return true;
            });
        return o;
    };
    return bench::runBench<Options>("wayland_bench", TAMBLE_BINARY, parse,
                                    {{"tick", tick}, {"latency", latency}, {"idle", idle}});
}
