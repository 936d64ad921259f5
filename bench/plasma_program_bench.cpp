// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The whole program on headless KWin, trusted through a launcher, with a PulseAudio null sink
// and 200 native windows of our own test client:
//   latency  from starting a client that maps a matching native window to the first loud
//            sample the sound server renders (the client's own start-up included)
//   idle     CPU of the watching program over 60 s, beside the do-nothing baselines
// A program to run by hand, not a test; see bench/README.md.
//
//   plasma_program_bench [latency|idle]... [--quick] [--runs N] [--windows N] [--seconds S]

#include "bench/tick_support.h"
#include "bench/bench_desktop.h"
#include "platform/wayland/plasma_window_list.h"
#include "tests/support/compositor.h"
#include "tests/support/kwin_server.h"
#include "tests/support/services.h"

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

using bench::countTitles;
using bench::Match;

using bench::ms;
using bench::now;
using bench::printStats;
using bench::sleepSeconds;
using testsupport::KWinServer;

using testsupport::kMainCaption;
using testsupport::kLoud;
// The windows are shared out over several clients of at most this many each, so the default run of
// 200 needs four of them.
constexpr int kWindowsPerClient = 50;

using Options = bench::ProgramOptions;

// One KWin desktop for a whole benchmark; the program's copy is named by a launcher there.
class Desktop {
public:
    // makeKWin reads m_folder while the members are set up, so the folder exists before KWin does.
    // The copy then has to land at the very path KWin was told to trust. Throws when the copy
    // fails or when KWin does not offer its window list to this process.
    explicit Desktop(int windowCount)
        : m_kwin(makeKWin(m_folder))
    {
        std::filesystem::copy_file(TAMBLE_BINARY, program());
        auto connection = std::make_unique<platform::WaylandConnection>(m_kwin->waylandSocket());
        m_list = platform::PlasmaWindowList::open(connection);
        if (!m_list)
            throw std::runtime_error("KWin hides its window management from the bench");
        const double start = now();
        // The last client takes what is left: 120 windows become clients of 50, 50 and 20. A count
        // of 0 starts no client.
        for (int i = 0; i * kWindowsPerClient < windowCount; ++i)
            m_clients.push_back(std::make_unique<testsupport::WaylandTestWindow>(
                *m_kwin, "Window " + std::to_string(i), std::min(kWindowsPerClient, windowCount - i * kWindowsPerClient)));
        std::printf("KWin %s: %d native windows shown in %.1f s\n", m_kwin->waylandSocket().c_str(), windowCount,
                    now() - start);
    }

    KWinServer& kwin() { return *m_kwin; }
    const testsupport::PulseServer& pulse() const { return m_pulse; }
    std::string program() const { return m_folder.file("tamble95"); }
    std::string file(const std::string& name) const { return m_folder.file(name); }
    std::string log() const { return m_home.file("program.log"); }
    void writeSettings(const std::string& text) const { std::ofstream(m_folder.file("TAMBLE95.INI")) << text; }

    // Starts from KWin's own client environment and overrides two entries: PULSE_SERVER sends the
    // sound to the null sink that the recorder listens to, and HOME keeps the program out of the
    // real home folder.
    std::map<std::string, std::string> env() const
    {
        auto env = m_kwin->clientEnv();
        env["PULSE_SERVER"] = m_pulse.server();
        env["HOME"] = m_home.path();
        return env;
    }
    // Runs the copy and not TAMBLE_BINARY itself, because the copy's path is the one in KWin's
    // trusted list. The caller owns the process.
    std::unique_ptr<bench::Child> startProgram() const
    {
        return std::make_unique<bench::Child>(std::vector<std::string>{program()}, env(), log());
    }
    // True once KWin lists the program's main window (or, with shown false, no longer lists it).
    bool waitForMainWindow(double timeoutSeconds, bool shown = true)
    {
        const double deadline = now() + timeoutSeconds;
        while (now() < deadline) {
            // Comparing the test with shown lets one loop serve both waits, for the window to
            // appear and for it to go. The title must match in full, so the other windows on the
            // desktop do not count.
            if ((countTitles(*m_list, kMainCaption, Match::Exact) > 0) == shown)
                return true;
            sleepSeconds(0.01);
        }
        return false;
    }
    // What the program said on standard error since it was started; empty when it used KWin's list.
    std::string programNotices() const
    {
        std::ifstream in(log());
        std::string line, notices;
        while (std::getline(in, line)) {
            // rfind with position 0 can only match at the start of the line, so this keeps the
            // program's own messages and skips lines from libraries in the same log.
            if (line.rfind("tamble95:", 0) == 0)
                notices += line + "\n";
        }
        return notices;
    }

private:
    // Static, and handed the folder, because it runs in the constructor's initializer list before
    // the other members exist. The bench's own executable is trusted too, since the bench reads
    // the window list itself.
    static std::unique_ptr<KWinServer> makeKWin(const testsupport::TempDir& folder)
    {
        return std::make_unique<KWinServer>(KWinServer::Options{
            .xwayland = true, .width = 1920, .height = 1080,
            .trusted = {folder.file("tamble95"), KWinServer::selfExecutable()}});
    }

    // The order of these members matters. m_kwin is built from m_folder, and destruction runs
    // backwards: the clients and the list go before the KWin they talk to, and the folders go
    // last.
    testsupport::TempDir m_folder;
    testsupport::TempDir m_home;
    std::unique_ptr<KWinServer> m_kwin;
    testsupport::PulseServer m_pulse;
    std::unique_ptr<platform::PlasmaWindowList> m_list;
    std::vector<std::unique_ptr<testsupport::WaylandTestWindow>> m_clients;
};

// Each run starts a fresh program, opens one matching window, waits for the sound and then for the
// program's exit. The result is 1 as soon as one run has failed, whatever the figures are.
int latency(const Options& o)
{
    const int runs = o.quick ? 8 : o.runs;
    std::printf("\n== latency on KWin: matching native window -> first loud sample at the null sink's monitor, %d runs\n",
                runs);
    Desktop desktop(o.windows);
    const std::string tone = desktop.file("alarm.wav");
    bench::makeTone(tone, 0.2, 0.8);
    // AutoClose=1 makes the program end by itself after the find, which the waitExit in each run
    // relies on.
    desktop.writeSettings("[Options]\nConnectWAV=" + tone + "\nAutoClose=1\n");
    // One recording spans all the runs, so its own start-up cannot leak into a latency.
    bench::MonitorRecorder recorder(desktop.pulse().server());
    if (!recorder.waitSteady(10)) {
        std::fprintf(stderr, "the recording does not flow steadily\n");
        return 1;
    }

    // The seed is fixed, so each invocation uses the same series of delays. Before each window the
    // program watches for 0.25 to 0.35 s.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> phase(0, 0.1);
    std::vector<double> total, fromReady, clientStart;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        auto program = desktop.startProgram();
        if (!desktop.waitForMainWindow(10)) {
            std::printf("run %d: the main window did not appear\n", run);
            ++failures;
            continue;
        }
        // A couple of ticks pass, and the window comes at a random moment of the tick.
        sleepSeconds(0.25 + phase(random));
        // The clock starts before the client is constructed and is read again when the constructor
        // returns. With started at 10.000, ready at 10.040 and sound at 10.110, the run gives 110
        // ms in total, 40 ms for the client and 70 ms from ready.
        const double started = now();
        auto window = std::make_unique<testsupport::WaylandTestWindow>(desktop.kwin(),
                                                                       "Connected to Run " + std::to_string(run));
        const double ready = now();
        // Searched from started and not from ready, because the program may find the window before
        // the constructor returns; the figure from ready can then be negative.
        const auto sound = recorder.firstLoudAfter(started, kLoud, 5);
        const auto exited = program->waitExit(35);
        // Looks at the 0.3 s before the client started: sound left over from an earlier run would
        // otherwise pass for this one's.
        const double before = recorder.peakBetween(started - 0.3, started);
        // The matching window has to go before the next run, or the next program would find it at
        // once.
        window.reset();
        // The next run must not take this program's main window for its own.
        desktop.waitForMainWindow(5, false);
        const std::string notices = desktop.programNotices();
        // A notice fails the run even when the sound was heard, since the program then did not use
        // KWin's list and its time would describe another path.
        if (!sound || !exited || !program->exitedCleanly() || before > kLoud || !notices.empty()) {
            std::printf("run %2d: FAILED (sound %s, exit %s, loud before %.3f) %s\n", run, sound ? "heard" : "none",
                        exited ? (program->exitedCleanly() ? "0" : "non-zero") : "none", before, notices.c_str());
            ++failures;
            continue;
        }
        // Filled only by runs that passed, so the three lists stay the same length and failures do
        // not bend the statistics.
        total.push_back(sound->time - started);
        fromReady.push_back(sound->time - ready);
        clientStart.push_back(ready - started);
        std::printf("run %2d: client start -> sound %6.1f ms, client ready -> sound %6.1f ms\n", run,
                    ms(sound->time - started), ms(sound->time - ready));
    }
    std::printf("latency over %zu runs (%d failed):\n", total.size(), failures);
    printStats("client start -> first loud sample", total);
    printStats("  client start -> window mapped and seen", clientStart);
    printStats("  client ready -> first loud sample", fromReady);
    bench::printLatencyGoal(total, "(client start included)");
    return failures == 0 ? 0 : 1;
}

// The windows are titled "Window" and a number, so nothing matches and the program keeps watching
// for the whole stretch.
int idle(const Options& o)
{
    const double seconds = o.quick ? 10 : o.seconds;
    std::printf("\n== idle on KWin: CPU over %.0f s with %d native windows\n", seconds, o.windows);
    Desktop desktop(o.windows);
    desktop.writeSettings("[Options]\nAutoClose=1\n");
    auto program = desktop.startProgram();
    if (!desktop.waitForMainWindow(10)) {
        std::fprintf(stderr, "the main window did not appear\n");
        return 1;
    }
    bench::IdleStretch stretch(program->pid(), IDLE_BASELINE, desktop.env(), desktop.log());
    // Two seconds for start-up work to die down, so that the figures show watching alone.
    sleepSeconds(2);
    stretch.start();
    sleepSeconds(seconds);
    stretch.finish();
    // Read before the program is stopped, so that nothing it says while ending is counted.
    const std::string notices = desktop.programNotices();
    program->stop();

    const double wall = stretch.wall(), cpu = stretch.programCpu();
    std::printf("watching program (pid %d), %.1f s%s:\n", program->pid(), wall,
                notices.empty() ? ", through KWin's list" : "");
    if (!notices.empty())
        std::printf("  it said: %s", notices.c_str());
    // CPU time over wall time: 0.03 s in 60 s is 0.05% of a core.
    std::printf("  CPU %.4f s = %.4f%% of a core\n", cpu, 100 * cpu / wall);
    stretch.printThreads();
    std::printf("  VmRSS %ld KiB at the start, %ld KiB after %.0f s\n", stretch.rssStart(), stretch.rssEnd(), wall);
    stretch.printBaselines();
    // As in latency, a notice means that another path was measured, so the result is a failure.
    return notices.empty() ? 0 : 1;
}

// The names accepted here are the keys of the table in main; a new benchmark has to be added to
// both.
Options parse(int argc, char** argv)
{
    return bench::parseProgramOptions(argc, argv, {"latency", "idle"},
                                      "plasma_program_bench [latency|idle]... [--quick] [--runs N] [--windows N] "
                                      "[--seconds S]");
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBench<Options>("plasma_program_bench", TAMBLE_BINARY, [&] { return parse(argc, argv); },
                                    {{"latency", latency}, {"idle", idle}});
}
