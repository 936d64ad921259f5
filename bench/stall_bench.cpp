// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The longest the real program's event loop stands still, on each window source: from the
// application object to the loop's first turn, in the first 3 s after that (the start), over 3 s
// of ticks with windows being retitled (each retitle is news that walks at once), and, on sway,
// in the 3 s after a panel's tray comes up (the main window moves into it). The program runs with
// loop_stall_probe preloaded, which notes every gap of its GUI thread's 2 ms timer; the bench
// notes when each phase began. A program to run by hand, not a test; see bench/README.md.
//
//   stall_bench [x11|sway|sway-hung-tray|labwc|kwin]... [--program PATH] [--runs N]
//
// sway-hung-tray: sway with another program on the session bus that holds the tray watcher's name
// and never answers. labwc (which minimizes the window when asked) where it is installed.

#include "bench/bench_desktop.h"
#include "tests/support/compositor.h"
#include "tests/support/kwin_server.h"
#include "tests/support/process.h"
#include "tests/support/services.h"
#include "tests/support/session_bus.h"
#include "tests/support/tray_host.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bench::now;
using bench::sleepSeconds;

constexpr double kPhaseSeconds = 3.0;
constexpr int kOtherWindows = 100;
constexpr int kRetitledPerStep = 10;
constexpr double kRetitleStep = 0.05;

// A desktop with other windows, driven by the bench: it retitles them and opens the match.
struct Desktop {
    std::map<std::string, std::string> env;
    std::function<void(int step)> retitle;
    std::function<void()> openMatch;
    std::function<void()> closeMatch; // after each run, or the next program finds it at once
    std::function<void()> beforeRun; // what each run needs afresh
    std::function<void()> bringTray; // empty where the desktop has no late tray
    std::function<bool()> trayTookWindow;
    std::string trusted; // where KWin trusts the program to lie; empty: anywhere
};

struct Phases {
    double start = 0, ticks = 0, tray = 0, match = 0;
};

struct Result {
    double firstTurn = -1; // from the application object to the loop's first turn
    double start = 0, ticks = 0, tray = -1;
};

Result readLog(const std::string& path, const Phases& p)
{
    Result r;
    std::ifstream in(path);
    std::string kind;
    double created = 0;
    while (in >> kind) {
        if (kind == "start") {
            in >> created;
            continue;
        }
        double at = 0, gap = 0;
        in >> at >> gap;
        if (r.firstTurn < 0 && at == created) {
            r.firstTurn = gap;
            continue;
        }
        // A stall counts in the phase in which it began.
        if (at < p.ticks)
            r.start = std::max(r.start, gap);
        else if (at < (p.tray > 0 ? p.tray : p.match))
            r.ticks = std::max(r.ticks, gap);
        else if (p.tray > 0 && at < p.match)
            r.tray = std::max(r.tray, gap);
    }
    // No gap of the first turn over the 4 ms that the probe notes.
    if (r.firstTurn < 0)
        r.firstTurn = 0;
    return r;
}

int runOn(const std::string& name, const std::string& program, int runs)
{
    // Every desktop keeps its services for all runs: only the program starts anew.
    std::unique_ptr<testsupport::XvfbServer> xvfb;
    std::unique_ptr<testsupport::WindowManager> wm;
    std::unique_ptr<bench::DesktopClient> xclient;
    std::vector<std::uint32_t> xwindows;
    std::uint32_t xmatch = 0;
    std::unique_ptr<testsupport::Compositor> compositor;
    std::unique_ptr<testsupport::WaylandTestWindow> others;
    std::unique_ptr<testsupport::WaylandTestWindow> match;
    std::unique_ptr<testsupport::SessionBus> bus;
    std::unique_ptr<testsupport::TrayHost> tray;
    std::unique_ptr<testsupport::PipedChild> hungWatcher;
    testsupport::TempDir folder;
    testsupport::TempDir home;
    testsupport::PulseServer pulse;
    Desktop d;
    // On a compositor: its other windows, retitled in steps, and the connection window, native.
    auto nativeWindows = [&] {
        others = std::make_unique<testsupport::WaylandTestWindow>(*compositor, "Window", kOtherWindows);
        d.env = compositor->clientEnv();
        d.retitle = [&](int step) {
            for (int i = 0; i < kRetitledPerStep; ++i)
                others->retitle((step * kRetitledPerStep + i) % kOtherWindows,
                                "Window " + std::to_string(step) + "." + std::to_string(i));
        };
        d.openMatch = [&] { match = std::make_unique<testsupport::WaylandTestWindow>(*compositor, "Connected to Stall"); };
        d.closeMatch = [&] { match.reset(); };
    };

    if (name == "x11") {
        xvfb = std::make_unique<testsupport::XvfbServer>("1920x1080x24");
        wm = std::make_unique<testsupport::WindowManager>(xvfb->display());
        xclient = std::make_unique<bench::DesktopClient>(xvfb->display());
        xwindows = xclient->populate(kOtherWindows, "Window", 60);
        d.env = {{"DISPLAY", xvfb->display()}, {"QT_QPA_PLATFORM", "xcb"}};
        d.retitle = [&](int step) {
            for (int i = 0; i < kRetitledPerStep; ++i)
                xclient->setTitle(xwindows[(step * kRetitledPerStep + i) % xwindows.size()],
                                  "Window " + std::to_string(step) + "." + std::to_string(i));
            xclient->sync();
        };
        d.openMatch = [&] {
            xmatch = xclient->create("Connected to Stall");
            xclient->map(xmatch);
        };
        d.closeMatch = [&] {
            xclient->destroy(xmatch);
            xclient->sync();
        };
    } else if (name == "sway" || name == "sway-hung-tray" || name == "labwc") {
        if (name != "labwc")
            compositor = std::make_unique<testsupport::SwayServer>(testsupport::SwayServer::XWayland::Off, "1920x1080");
        else
            compositor = std::make_unique<testsupport::LabwcServer>();
        nativeWindows();
        d.env["TAMBLE_WINDOW_SOURCE"] = "wlroots";
        if (name == "sway-hung-tray") {
            // Another program holds the tray watcher's name and never answers the question.
            bus = std::make_unique<testsupport::SessionBus>();
            d.env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
            hungWatcher = std::make_unique<testsupport::PipedChild>(
                std::vector<std::string>{BUS_STAND_IN, bus->address(), "watcher:silent"},
                std::map<std::string, std::string>{});
            if (hungWatcher->ask("") != "ready")
                throw std::runtime_error("the silent watcher did not start");
        } else if (name == "sway") {
            // sway does not minimize: without a tray the main window stays, until one comes up.
            // Each run on a bus of its own, where no tray of an earlier run has left a trace.
            d.beforeRun = [&] {
                tray.reset();
                bus = std::make_unique<testsupport::SessionBus>();
                d.env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
            };
            d.bringTray = [&] { tray = std::make_unique<testsupport::TrayHost>(bus->address()); };
            d.trayTookWindow = [&] { return tray && !tray->items().empty(); };
        }
    } else if (name == "kwin") {
        if (const std::string why = testsupport::KWinServer::unavailableReason(); !why.empty()) {
            std::printf("kwin: not here (%s)\n", why.c_str());
            return 0;
        }
        compositor = std::make_unique<testsupport::KWinServer>(testsupport::KWinServer::Options{
            .xwayland = true, .width = 1920, .height = 1080, .trusted = {folder.file("tamble95")}});
        nativeWindows();
    } else {
        std::fprintf(stderr, "stall_bench: no such desktop %s\n", name.c_str());
        return 2;
    }
    std::filesystem::copy_file(program, folder.file("tamble95"));
    std::ofstream(folder.file("TAMBLE95.INI")) << "[Options]\nAutoClose=1\n";
    d.env["PULSE_SERVER"] = pulse.server();
    d.env["HOME"] = home.path();
    d.env["LD_PRELOAD"] = STALL_PROBE;

    std::vector<double> firstTurns, starts, ticks, trays;
    int failed = 0;
    for (int run = 1; run <= runs; ++run) {
        const std::string log = home.file("stall-" + std::to_string(run) + ".log");
        d.env["TAMBLE_STALL_LOG"] = log;
        if (d.beforeRun)
            d.beforeRun();
        Phases p;
        bench::Child child({folder.file("tamble95")}, d.env, home.file("program.log"));
        p.start = child.startTime();
        sleepSeconds(kPhaseSeconds);
        p.ticks = now();
        for (int step = 0; now() < p.ticks + kPhaseSeconds; ++step) {
            d.retitle(step);
            sleepSeconds(kRetitleStep);
        }
        bool trayTook = true;
        if (d.bringTray) {
            p.tray = now();
            d.bringTray();
            sleepSeconds(kPhaseSeconds);
            trayTook = d.trayTookWindow();
        }
        // The program must have watched all along: one that ended before the match measured nothing.
        const bool watched = !child.waitExit(0).has_value();
        p.match = now();
        d.openMatch();
        const bool ended = child.waitExit(10).has_value();
        if (!ended)
            child.stop();
        d.closeMatch();
        if (!watched || !ended || !trayTook) {
            std::printf("%s run %d: %s\n", name.c_str(), run,
                        !watched   ? "the program ended before the match"
                        : !trayTook ? "the tray did not take the main window"
                                    : "the program did not end at the find");
            ++failed;
            continue;
        }
        const Result r = readLog(log, p);
        firstTurns.push_back(r.firstTurn);
        starts.push_back(r.start);
        ticks.push_back(r.ticks);
        if (r.tray >= 0)
            trays.push_back(r.tray);
        else if (d.bringTray)
            trays.push_back(0);
    }
    std::printf("\n== %s, %d runs (%d failed), longest stall of the event loop (max over runs; median):\n",
                name.c_str(), runs, failed);
    const auto line = [](const char* what, const std::vector<double>& v) {
        if (v.empty())
            return;
        // The probe notes no gap under 4 ms: a phase without one shows as such.
        const auto shown = [](double seconds) {
            char text[32];
            if (seconds <= 0)
                std::snprintf(text, sizeof text, "   < 4");
            else
                std::snprintf(text, sizeof text, "%6.1f", bench::ms(seconds));
            return std::string(text);
        };
        std::printf("  %-44s max %s ms  median %s ms\n", what, shown(bench::maximum(v)).c_str(),
                    shown(bench::median(v)).c_str());
    };
    line("application object -> first turn of the loop", firstTurns);
    line("start (3 s after the first turn)", starts);
    line("ticks (10 retitles every 50 ms, 3 s)", ticks);
    line("a tray comes up (3 s)", trays);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> desktops;
    std::string program = TAMBLE_BINARY;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program" && i + 1 < argc)
            program = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: stall_bench [x11|sway|sway-hung-tray|labwc|kwin]... [--program PATH] [--runs N]\n");
            return 2;
        } else
            desktops.push_back(a);
    }
    if (desktops.empty())
        desktops = {"x11", "sway", "sway-hung-tray", "kwin"};
    std::printf("stall_bench: %s\n", program.c_str());
    int status = 0;
    for (const std::string& d : desktops) {
        try {
            status |= runOn(d, program, runs);
        } catch (const std::exception& e) {
            std::printf("%s: %s\n", d.c_str(), e.what());
            status |= 1;
        }
    }
    return status;
}
