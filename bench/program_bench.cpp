// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The whole program as a user meets it, on a desktop of its own (Xvfb, openbox, a PulseAudio
// null sink) with 200 application windows:
//   latency  from mapping a "Connected to" window to the first loud sample the sound server renders
//   idle     CPU of the watching program over 60 s against an xdotool search every 100 ms
//   startup  from exec to the first tick, with a matching window already on screen
// A program to run by hand, not a test; see bench/README.md.
//
//   program_bench [latency|idle|startup]... [--quick] [--runs N] [--windows N] [--seconds S]

#include "bench/bench_desktop.h"
#include "tests/support/services.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::ms;
using bench::now;
using bench::printStats;
using bench::sleepSeconds;

using testsupport::kMainCaption;
using testsupport::kLoud;

using Options = bench::ProgramOptions;

// One desktop for a whole benchmark, with the program installed in a folder of its own.
class Desktop {
public:
    // The order matters here. A probe window must first come under openbox's management, or some
    // of the windows made next could be lost; then the desktop is filled, and last the binary is
    // copied into the folder where writeSettings() puts its settings.
    explicit Desktop(int windowCount)
        : m_wm(m_xvfb.display())
        , m_client(m_xvfb.display())
    {
        waitUntilManaging();
        const double start = now();
        m_windows = m_client.populate(windowCount, "Window", 60);
        std::printf("desktop %s: %d windows managed by openbox in %.1f s\n", m_xvfb.display().c_str(), windowCount,
                    now() - start);
        std::filesystem::copy_file(TAMBLE_BINARY, program());
    }

    bench::DesktopClient& client() { return m_client; }
    const testsupport::XvfbServer& xvfb() const { return m_xvfb; }
    const testsupport::WindowManager& wm() const { return m_wm; }
    const testsupport::PulseServer& pulse() const { return m_pulse; }
    const std::vector<std::uint32_t>& windows() const { return m_windows; }

    // The copy shares m_folder with TAMBLE95.INI, while the log and the home directory are in
    // m_home, so what a benchmark configures and what a run leaves behind stay apart.
    std::string program() const { return m_folder.file("tamble95"); }
    std::string file(const std::string& name) const { return m_folder.file(name); }
    std::string log() const { return m_home.file("program.log"); }
    void writeSettings(const std::string& text) const { std::ofstream(m_folder.file("TAMBLE95.INI")) << text; }

    // Ties the program to this desktop's own display and sound server. HOME and XDG_RUNTIME_DIR
    // name a temporary folder, which keeps the user's own files and sockets out of the
    // measurement, and QT_QPA_PLATFORM makes Qt use X11 even when the bench is run from a Wayland
    // session.
    std::map<std::string, std::string> env() const
    {
        return {{"DISPLAY", m_xvfb.display()},
                {"PULSE_SERVER", m_pulse.server()},
                {"HOME", m_home.path()},
                {"XDG_RUNTIME_DIR", m_home.path()},
                {"QT_QPA_PLATFORM", "xcb"}};
    }

    std::unique_ptr<bench::Child> startProgram() const
    {
        return std::make_unique<bench::Child>(std::vector<std::string>{program()}, env(), log());
    }

    // The program's main window once openbox manages it; 0 after the timeout.
    std::uint32_t waitForMainWindow(double timeoutSeconds)
    {
        const double deadline = now() + timeoutSeconds;
        while (now() < deadline) {
            // A matching title is not enough: WM_STATE is set by the window manager, so waiting
            // for it means that later unmap or destroy events belong to a window that was really
            // managed.
            if (const std::uint32_t w = m_client.findClient(kMainCaption); w && m_client.hasWmState(w))
                return w;
            sleepSeconds(0.01);
        }
        return 0;
    }

private:
    // openbox that has only just announced itself may drop a window mapped in its first moments.
    void waitUntilManaging()
    {
        // Up to 20 probes of at most 0.5 s each, so about 10 s before giving up. The probe is
        // destroyed whether or not it was managed, so it does not add to the window count.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const std::uint32_t probe = m_client.create("probe");
            const double t = m_client.map(probe);
            const bool managed = m_client.waitWmState(probe, t, 0.5).has_value();
            m_client.destroy(probe);
            if (managed)
                return;
        }
        throw std::runtime_error("openbox does not manage windows");
    }

    // Members are built in this order and destroyed in reverse: the X server must come before the
    // window manager and the client, whose constructors take its display name, and it outlives
    // both.
    testsupport::XvfbServer m_xvfb;
    testsupport::WindowManager m_wm;
    testsupport::PulseServer m_pulse;
    testsupport::TempDir m_folder;
    testsupport::TempDir m_home;
    bench::DesktopClient m_client;
    std::vector<std::uint32_t> m_windows;
};

// --------------------------------------------------------------------------------------------

int latency(const Options& o)
{
    // --quick takes precedence over --runs: it gives 8 runs whatever number was asked for.
    const int runs = o.quick ? 8 : o.runs;
    std::printf("\n== latency: map of a matching window -> first loud sample at the null sink's monitor, %d runs\n",
                runs);
    Desktop desktop(o.windows);
    auto& x = desktop.client();
    const std::string tone = desktop.file("alarm.wav");
    bench::makeTone(tone, 0.2, 0.8);
    // Written before the first start and shared by all runs. With AutoClose the program ends by
    // itself after a find, which the waitExit() in each run relies on.
    desktop.writeSettings("[Options]\nConnectWAV=" + tone + "\nAutoClose=1\n");

    // One recorder spans all runs, so its start-up falls outside the measurements.
    bench::MonitorRecorder recorder(desktop.pulse().server());
    if (!recorder.waitSteady(10)) {
        std::fprintf(stderr, "the recording does not flow steadily\n");
        return 1;
    }

    // The fixed seed repeats the same series of waits in each invocation, so two results can be
    // compared. A phase of 0.04, for example, gives a wait of 0.29 s before the map.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> phase(0, 0.1);
    // Times are kept in seconds and turned into milliseconds for printing. The lists can differ in
    // length, because a run may lack the managed or the close event and still count in the total.
    std::vector<double> total, toManaged, toClose, managedToClose, closeToSound, slack, delivery;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        x.forgetEventsBefore(now() - 1);
        auto program = desktop.startProgram();
        const std::uint32_t main = desktop.waitForMainWindow(10);
        if (!main) {
            std::printf("run %d: the main window did not appear\n", run);
            ++failures;
            continue;
        }
        // Must precede the map: the close is recognised below by an unmap or destroy event of this
        // very window.
        x.follow(main);
        // A couple of ticks pass, and the map falls at a random moment of the tick.
        sleepSeconds(0.25 + phase(random));

        // Creating and syncing first keeps the cost of making the window out of the latency, which
        // starts at the map.
        const std::uint32_t w = x.create("Connected to Run " + std::to_string(run), 400, 300);
        x.sync();
        // Zero point for the run. The waits below are all given this moment to search from, so
        // making them one after another does not shift the times they report.
        const double mapped = x.map(w);
        const auto managed = x.waitWmState(w, mapped, 5);
        // Whichever comes first counts as the close, since a toolkit may unmap its window before
        // destroying it or destroy it straight away.
        const auto closed = x.waitEvent(
            [&](const bench::XRecord& r) {
                return r.window == main && (r.type == XCB_UNMAP_NOTIFY || r.type == XCB_DESTROY_NOTIFY);
            },
            mapped, 5);
        const auto sound = recorder.firstLoudAfter(mapped, kLoud, 5);
        const auto exited = program->waitExit(35);
        // Sound already present in the 0.3 s before the map cannot be the answer to it, so a peak
        // above kLoud there fails the run.
        const double before = recorder.peakBetween(mapped - 0.3, mapped);
        x.destroy(w);
        x.sync();

        if (!sound || !exited || !program->exitedCleanly() || before > kLoud || sound->time < mapped) {
            std::printf("run %2d: FAILED (sound %s, exit %s, loud before the map %.3f)\n", run,
                        sound ? "heard" : "none", exited ? (program->exitedCleanly() ? "0" : "non-zero") : "none",
                        before);
            ++failures;
            continue;
        }
        // Worked example: managed at +12 ms, closed at +60 ms and sound at +85 ms give a total of
        // 85, WM_STATE to close 48 and close to sound 25.
        total.push_back(sound->time - mapped);
        slack.push_back(sound->clockSlack);
        delivery.push_back(sound->deliveryDelay);
        std::printf("run %2d: latency %6.1f ms", run, ms(sound->time - mapped));
        if (managed) {
            toManaged.push_back(managed->time - mapped);
            std::printf("  managed +%5.1f", ms(managed->time - mapped));
        }
        if (closed) {
            toClose.push_back(closed->time - mapped);
            closeToSound.push_back(sound->time - closed->time);
            std::printf("  find/close +%5.1f  close->sound %5.1f", ms(closed->time - mapped),
                        ms(sound->time - closed->time));
            if (managed)
                managedToClose.push_back(closed->time - managed->time);
        }
        std::printf("\n");
    }

    std::printf("latency over %zu runs (%d failed):\n", total.size(), failures);
    printStats("map -> first loud sample", total);
    printStats("  map -> WM_STATE set by openbox", toManaged);
    printStats("  WM_STATE -> main window closes", managedToClose);
    printStats("  map -> main window closes (tick)", toClose);
    printStats("  main window closes -> sound", closeToSound);
    printStats("clock: recorder delivery delay", delivery);
    printStats("clock: mapping moved during search", slack);
    bench::printLatencyGoal(total);
    // The exit status reflects failed runs; the latency goal is printed but does not change it.
    return failures == 0 ? 0 : 1;
}

// --------------------------------------------------------------------------------------------

int idle(const Options& o)
{
    const double seconds = o.quick ? 10 : o.seconds;
    std::printf("\n== idle: CPU over %.0f s on a desktop of %d windows\n", seconds, o.windows);
    Desktop desktop(o.windows);
    desktop.writeSettings("[Options]\nAutoClose=1\n");
    // Both servers work on behalf of whoever queries the desktop, so their CPU is recorded beside
    // that of the program and of xdotool.
    const pid_t xvfb = desktop.xvfb().pid();
    const pid_t wm = desktop.wm().pid();

    // The program watching; nothing on the desktop matches. Beside it, the same wake-ups without
    // the program's work, measured over the same time: the floor under its figure.
    auto program = desktop.startProgram();
    if (!desktop.waitForMainWindow(10)) {
        std::fprintf(stderr, "the main window did not appear\n");
        return 1;
    }
    // The order of the last list fixes the indexes used below: otherCpu(0) is the X server,
    // otherCpu(1) openbox.
    bench::IdleStretch stretch(program->pid(), IDLE_BASELINE, desktop.env(), desktop.log(), {xvfb, wm});
    // Lets start-up work die down, so that the stretch holds only the steady watching.
    sleepSeconds(2);
    stretch.start();
    // A second reading of the same CPU time as a cross-check. /proc stat counts in clock ticks,
    // commonly 10 ms, so it is far coarser than the CPU clock.
    const double s0 = bench::procStatCpu(program->pid());
    sleepSeconds(seconds);
    const double s1 = bench::procStatCpu(program->pid());
    stretch.finish();
    // Stopped before the xdotool part, so that its queries do not add to the X server's CPU there.
    program->stop();

    // The same desktop searched by xdotool every 100 ms (back to back when a search takes longer).
    const std::map<std::string, std::string> env = {{"DISPLAY", desktop.xvfb().display()}};
    const std::vector<std::string> search = {"xdotool", "search", "--onlyvisible", "--name", "^Connected to"};
    double toolCpu = 0;
    int searches = 0;
    const double x2 = bench::processCpu(xvfb), w2 = bench::processCpu(wm), t2 = now();
    // The schedule advances by 0.1 s however long a search took. After a 30 ms search the loop
    // sleeps about 70 ms; after one of 150 ms the next moment has already passed.
    for (double next = t2; now() < t2 + seconds; next += 0.1) {
        sleepSeconds(next - now());
        toolCpu += bench::runForCpu(search, env);
        ++searches;
    }
    const double x3 = bench::processCpu(xvfb), w3 = bench::processCpu(wm), t3 = now();

    // The last search may run past the planned end, so the real wall time is measured and used as
    // the divisor instead of the requested seconds.
    const double progCpu = stretch.programCpu(), progWall = stretch.wall(), toolWall = t3 - t2;
    const double xA = stretch.otherCpu(0), xB = x3 - x2;
    std::printf("watching program (pid %d), %.1f s:\n", program->pid(), progWall);
    std::printf("  CPU %.4f s (CPU clock) = %.4f%% of a core; /proc stat utime+stime %.2f s\n", progCpu,
                100 * progCpu / progWall, s1 - s0);
    std::printf("  X server CPU meanwhile %.4f s (%.4f%%), openbox %.4f s\n", xA, 100 * xA / progWall,
                stretch.otherCpu(1));
    stretch.printThreads();
    std::printf("  VmRSS %ld KiB after start, %ld KiB after %.0f s\n", stretch.rssStart(), stretch.rssEnd(), progWall);
    stretch.printBaselines();
    std::printf("xdotool search --onlyvisible --name '^Connected to', every 100 ms, %.1f s:\n", toolWall);
    std::printf("  %d searches, CPU %.3f s (%.1f ms each) = %.2f%% of a core\n", searches, toolCpu,
                ms(toolCpu / searches), 100 * toolCpu / toolWall);
    std::printf("  X server CPU meanwhile %.3f s (%.2f%%), openbox %.4f s\n", xB, 100 * xB / toolWall, w3 - w2);
    // Compares CPU per second of wall time, because the two parts differ in length. With 0.006 s
    // over 60 s for the program and 12 s over 60 s for xdotool, the ratio is 0.2 / 0.0001 = 2000.
    // The lower bound of 1e-12 avoids dividing by zero when no CPU time was measured.
    const double ratio = (toolCpu / toolWall) / std::max(progCpu / progWall, 1e-12);
    const double ratioWithX = ((toolCpu + xB) / toolWall) / std::max((progCpu + xA) / progWall, 1e-12);
    std::printf("ratio xdotool / program: %.0fx (process CPU), %.0fx (with the X server's CPU)\n", ratio, ratioWithX);
    // Over 60 s the first condition allows less than 0.06 s of CPU. The ratio used is the one
    // without the X server's share.
    const bool met = 100 * progCpu / progWall < 0.1 && ratio >= 100;
    std::printf("goal < 0.1%% of a core and >= 100x less than xdotool: %s\n", met ? "met" : "MISSED");
    return 0;
}

// --------------------------------------------------------------------------------------------

int startup(const Options& o)
{
    const int runs = o.quick ? 5 : 20;
    // In seconds. The same constant sets the length of the tone and is taken off the exit time
    // below, so the two cannot drift apart.
    constexpr double kSound = 0.010;
    std::printf("\n== startup: exec -> first tick with a matching window already on screen, %d runs\n", runs);
    Desktop desktop(o.windows);
    auto& x = desktop.client();
    const std::string click = desktop.file("click.wav");
    bench::makeTone(click, kSound, 0.8);
    desktop.writeSettings("[Options]\nConnectWAV=" + click + "\nAutoClose=1\n");
    // Mapped once, before any run, and left on screen, so each program started below can find it
    // on its first tick.
    const std::uint32_t match = x.create("Connected to Startup", 400, 300);
    if (!x.waitWmState(match, x.map(match), 5)) {
        std::fprintf(stderr, "the matching window was not managed\n");
        return 1;
    }
    bench::MonitorRecorder recorder(desktop.pulse().server());
    recorder.waitSteady(10);
    // The program's window ids are not known beforehand, so new windows have to be followed before
    // the first start for their create and reparent events to be on record.
    x.followNewWindows(true);

    std::vector<double> exitMinusSound, toTick, toFirstWindow, tickToExit, tickToSound;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        sleepSeconds(0.3);
        x.forgetEventsBefore(now() - 1);
        auto program = desktop.startProgram();
        // The child's own start time is the zero point, so the time the bench takes to get from
        // startProgram() to here does not matter.
        const double start = program->startTime();
        const auto exited = program->waitExit(35);
        const auto sound = recorder.firstLoudAfter(start, kLoud, 2);
        // The program has exited by now, but events about its windows may still be on their way;
        // the sync and the short sleep let them arrive before the record is read.
        x.sync();
        sleepSeconds(0.02);
        if (!exited || !program->exitedCleanly()) {
            std::printf("run %2d: FAILED (the program %s)\n", run, exited ? "exited non-zero" : "did not exit");
            ++failures;
            continue;
        }
        // The program's main window is the one openbox reparented into a frame; its close is the find's tick.
        std::optional<double> firstWindow, tick;
        std::uint32_t main = 0;
        // The first pass finds the first window created and the main window. Reparenting to the
        // root is skipped, as that is how a window manager lets a window go, not how it frames it.
        for (const auto& r : x.eventsSince(start)) {
            if (r.type == XCB_CREATE_NOTIFY && !firstWindow)
                firstWindow = r.time;
            if (r.type == XCB_REPARENT_NOTIFY && !main && r.parent != x.root())
                main = r.window;
        }
        // A second pass from the start, now that the main window is known. If none was found, tick
        // stays empty and the run still counts for the exit time.
        for (const auto& r : x.eventsSince(start))
            if (main && r.window == main && (r.type == XCB_UNMAP_NOTIFY || r.type == XCB_DESTROY_NOTIFY)) {
                tick = r.time;
                break;
            }
        // With a 10 ms tone, an exit 150 ms after exec is entered as 140 ms.
        exitMinusSound.push_back(*exited - start - kSound);
        std::printf("run %2d: exec->exit-10ms %6.1f ms", run, ms(*exited - start - kSound));
        if (firstWindow) {
            toFirstWindow.push_back(*firstWindow - start);
            std::printf("  first window +%5.1f", ms(*firstWindow - start));
        }
        if (tick) {
            toTick.push_back(*tick - start);
            tickToExit.push_back(*exited - *tick);
            std::printf("  find/close +%5.1f  close->exit %5.1f", ms(*tick - start), ms(*exited - *tick));
            // Sound is optional in this benchmark: a run without it stays valid and just adds
            // nothing to the close-to-sound figures.
            if (sound) {
                tickToSound.push_back(sound->time - *tick);
                std::printf("  close->sound %5.1f", ms(sound->time - *tick));
            }
        }
        std::printf("\n");
    }
    std::printf("startup over %zu runs (%d failed):\n", exitMinusSound.size(), failures);
    printStats("exec -> exit, minus the 10 ms sound", exitMinusSound);
    printStats("  exec -> first X window", toFirstWindow);
    printStats("  exec -> main window closes (tick)", toTick);
    printStats("  main window closes -> exit", tickToExit);
    printStats("  main window closes -> sound", tickToSound);
    // Judged on the slowest run, so times of 120, 140 and 310 ms miss the goal. The check for an
    // empty list comes first, so a benchmark without any measurement counts as missed.
    const bool tickMet = !toTick.empty() && ms(bench::maximum(toTick)) < 300;
    const bool exitMet = !exitMinusSound.empty() && ms(bench::maximum(exitMinusSound)) < 300;
    std::printf("goal start-up to first tick < 300 ms: exec -> tick (every run) %s; exec -> exit minus sound "
                "(every run) %s\n",
                tickMet ? "met" : "MISSED", exitMet ? "met" : "MISSED");
    return failures == 0 ? 0 : 1;
}

// The names accepted here have to match those in the table in main(), which ties each one to its
// function.
Options parse(int argc, char** argv)
{
    return bench::parseProgramOptions(argc, argv, {"latency", "idle", "startup"},
                                      "program_bench [latency|idle|startup]... [--quick] [--runs N] [--windows N] "
                                      "[--seconds S]");
}

} // namespace

// Parsing is handed over as a callable, so runBench() decides when it happens. Each function in
// the table builds a Desktop of its own, so windows and settings do not carry over from one
// benchmark to the next.
int main(int argc, char** argv)
{
    return bench::runBench<Options>("program_bench", TAMBLE_BINARY, [&] { return parse(argc, argv); },
                                    {{"latency", latency}, {"idle", idle}, {"startup", startup}});
}
