// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The watching program's CPU in the storms of the storm tests: another application creating,
// retitling and destroying windows by the thousand (1,500 a second on X11 with openbox, 1,000 a
// second as native toplevels on headless sway) while the real program watches, nothing
// matching; then the connection window, which the program must still find. Each storm lasts
// 60 s (--seconds; --quick: 10 s).
//
//   storm_bench [x11|sway]... [--seconds S] [--quick]

#include "bench/bench_desktop.h"
#include "tests/support/services.h"
#include "tests/system/program_checks.h"
#include "tests/system/storm_desktops.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

using testsupport::kMainCaption;

// Returns 0 only if the main window appears, the storm ends with a readable report, the program
// outlives it, and the program then ends within 10 s of the connection window.
int storm(const bench::ProgramOptions& o, const systemtest::StormDesktop& d)
{
    // --quick wins over --seconds, and a fraction is cut off: 2.9 becomes 2.
    const int seconds = o.quick ? 10 : static_cast<int>(o.seconds);
    std::printf("\n== %s: %d windows a second for %d s\n", d.name, d.windowsPerSecond, seconds);
    std::unique_ptr<systemtest::DesktopSession> session = d.start();
    session->writeSettings("[Options]\nConnectWAV=" + systemtest::makeTone(session->programFolder(), 0.2) + "\n");
    session->startProgram();
    if (session->waitForWindow(kMainCaption) == 0) {
        std::fprintf(stderr, "the main window did not appear:\n%s\n", session->log().c_str());
        return 1;
    }
    // Lets start-up work settle, so that it is not counted as the storm's CPU.
    std::this_thread::sleep_for(1s);
    const pid_t pid = session->program().pid();

    testsupport::TempDir stormDir;
    // CPU and clock are read together on both sides of the block, so the interval also covers the
    // maker's start and end and can exceed the storm's nominal length.
    const double cpu0 = bench::processCpu(pid), t0 = bench::now();
    {
        testsupport::Process maker(d.stormCommand(*session, seconds), d.stormEnv(*session), stormDir.file("storm.log"));
        // The 30 s are slack over the storm's own length: a 60 s storm may take up to 90 s.
        if (!maker.wait(std::chrono::seconds(seconds + 30))) {
            std::fprintf(stderr, "the storm did not end\n");
            return 1;
        }
    }
    const double cpu1 = bench::processCpu(pid), t1 = bench::now();
    const systemtest::StormReport r = systemtest::stormReport(testsupport::readFile(stormDir.file("storm.log")));
    // A wait of 0 ms only polls: a status here means that the program ended during the storm, when
    // nothing matched.
    if (!r.parsed || session->program().wait(0ms)) {
        std::fprintf(stderr, "the storm maker or the program failed:\n%s\n", session->log().c_str());
        return 1;
    }
    const double cpu = cpu1 - cpu0;
    std::printf("storm: %llu windows created (%.0f a second), %llu retitled, %llu destroyed, %llu errors\n",
                r.created, static_cast<double>(r.created) / r.seconds, r.retitled, r.destroyed, r.errors);
    // For example, 3 s of CPU over 60 s is 5% of a core and, with 90,000 windows, 33.3 us each.
    // The floor of 1 avoids dividing by zero when none were created.
    std::printf("program CPU over %.1f s: %.3f s = %.1f%% of a core, %.1f us per window created\n", t1 - t0, cpu,
                100 * cpu / (t1 - t0), 1e6 * cpu / static_cast<double>(std::max(r.created, 1ull)));

    const auto connection = d.openConnection(*session);
    // Taken once openConnection has returned, so the time spent in that call is not in the printed
    // figure.
    const double shown = bench::now();
    // The program's own exit is the sign that it found the window.
    const auto status = session->program().wait(10s);
    if (!status) {
        std::printf("the connection window was NOT found after the storm\n");
        return 1;
    }
    std::printf("the connection window was found after the storm; the program ended %.0f ms after it was shown\n",
                bench::ms(bench::now() - shown));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Each name picks its desktop by position in stormDesktops(), so x11 must stay first there and
    // sway second.
    return bench::runBench<bench::ProgramOptions>(
        "storm_bench", TAMBLE_BINARY,
        [&] {
            return bench::parseProgramOptions(argc, argv, {"x11", "sway"},
                                              "storm_bench [x11|sway]... [--seconds S] [--quick]");
        },
        {{"x11", [](const bench::ProgramOptions& o) { return storm(o, systemtest::stormDesktops()[0]); }},
         {"sway", [](const bench::ProgramOptions& o) { return storm(o, systemtest::stormDesktops()[1]); }}});
}
