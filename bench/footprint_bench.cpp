// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Resident memory of the program over an hour of watching, compressed: the real main window,
// X11 window list and sound player in this process, on a desktop of its own with 200 windows,
// and the watch tick driven 36,000 times back to back (an hour at 10 ticks a second), once on a
// quiet desktop and once with a title changing before every tick. It must not grow.
// With --desktops instead: the real program's own memory (Private_Dirty) and resident size,
// started as a user starts it, once it has settled on each desktop (Xvfb with openbox, and
// the XWayland of sway, KWin and GNOME Shell, and sway with the program a native Wayland
// client) and again after an alarm, and which OpenGL libraries it has mapped.
// A program to run by hand, not a test; see bench/README.md.
//
//   footprint_bench [--quick] [--ticks N] [--windows N]
//   footprint_bench --desktops [--settle SECONDS] [--env NAME=VALUE]... [--detail]

#include "bench/bench_desktop.h"
#include "platform/desktop_api.h"
#include "platform/sound/sdl_sound_player.h"
#include "platform/x11/x11_window_list.h"
#include "tests/support/compositor.h"
#include "tests/support/gnome_shell_server.h"
#include "tests/support/kwin_server.h"
#include "tests/support/services.h"
#include "tests/system/desktop_session.h"
#include "tests/system/gnome_session.h"
#include "tests/system/program_checks.h"
#include "ui/main_window.h"
#include "watch/watch_state.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using bench::now;

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long selfRss()
{
    return bench::vmRssKiB(::getpid());
}

struct Phase {
    long rssBefore = 0;
    long rssAfter = 0;
    long rssMax = 0;
    double tickCpu = 0; // seconds in Timer1Timer, all ticks
    double loopCpu = 0; // seconds in the whole loop, Qt's event processing included
    double wall = 0;
    std::uint64_t roundTrips = 0;
};

// Ticks the way the timer does, letting Qt handle its events between ticks; change, if set,
// runs before each tick.
template <typename Change>
Phase drive(TForm1& form, platform::X11WindowList& list, int ticks, bool verbose, Change change)
{
    Phase p;
    p.rssBefore = p.rssMax = selfRss();
    const std::uint64_t trips = list.roundTrips();
    const double loopStart = threadCpu(), wallStart = now();
    for (int i = 0; i < ticks; ++i) {
        change(i);
        const double t = threadCpu();
        form.Timer1Timer(form.Timer1);
        p.tickCpu += threadCpu() - t;
        QCoreApplication::processEvents();
        if (verbose && (i + 1) % (ticks / 6 > 0 ? ticks / 6 : 1) == 0) {
            const long rss = selfRss();
            p.rssMax = std::max(p.rssMax, rss);
            std::printf("    tick %6d: VmRSS %ld KiB\n", i + 1, rss);
        }
    }
    p.loopCpu = threadCpu() - loopStart;
    p.wall = now() - wallStart;
    p.roundTrips = list.roundTrips() - trips;
    p.rssAfter = selfRss();
    return p;
}

void report(const char* name, const Phase& p, int ticks)
{
    std::printf("  %s: VmRSS %ld KiB before, %ld KiB after %d ticks (growth %+ld KiB, highest %ld KiB)\n", name,
                p.rssBefore, p.rssAfter, ticks, p.rssAfter - p.rssBefore, p.rssMax);
    std::printf("    per tick: %.2f us in Timer1Timer, %.2f us with Qt's event processing; %.3f X round trips; "
                "%.1f s for all\n",
                1e6 * p.tickCpu / ticks, 1e6 * p.loopCpu / ticks, static_cast<double>(p.roundTrips) / ticks, p.wall);
}

using testsupport::kMainCaption;
constexpr long kOwnGoalKiB = 8 * 1024;

// The program's own memory and its resident size beside it, in KiB.
struct Memory {
    long own = 0;
    long resident = 0;
};

Memory memoryOf(pid_t pid)
{
    return {systemtest::privateDirtyKb(pid), systemtest::vmRssKb(pid)};
}

std::string describe(const Memory& m)
{
    char text[96];
    std::snprintf(text, sizeof text, "own %5ld KiB (%.1f MiB), resident %6ld KiB (%.1f MiB)", m.own, m.own / 1024.0,
                  m.resident, m.resident / 1024.0);
    return text;
}

bool alarmStreams(const testsupport::PulseServer& pulse)
{
    return !testsupport::runCommand({"pactl", "list", "short", "sink-inputs"}, nullptr,
                                    {{"PULSE_SERVER", pulse.server()}})
                .empty();
}

// The mappings holding the most of a process's own memory: what a figure is made of.
std::string largestOwn(pid_t pid, std::size_t count)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::vector<std::pair<long, std::string>> mappings;
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.find(':') != std::string::npos && line.rfind("Private_Dirty:", 0) == 0) {
            mappings.emplace_back(std::strtol(line.c_str() + 14, nullptr, 10), name);
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find('-') < line.find(' ')) {
            // "start-end perms offset dev inode [path]": the path, or the kind of anonymous memory.
            std::istringstream fields(line);
            std::string range, perms, offset, dev, inode;
            fields >> range >> perms >> offset >> dev >> inode;
            name.clear();
            std::getline(fields >> std::ws, name);
            name = (name.empty() ? "[anonymous]" : name) + " " + perms;
        }
    }
    std::sort(mappings.begin(), mappings.end(), std::greater<>());
    std::string text;
    for (std::size_t i = 0; i < mappings.size() && i < count; ++i)
        text += "      " + std::to_string(mappings[i].first) + " KiB " + mappings[i].second + "\n";
    return text;
}

// How a desktop shows that the program's main window is up.
using WindowShown = std::function<bool(systemtest::DesktopSession&)>;

bool onX(systemtest::DesktopSession& session)
{
    return session.waitForWindow(kMainCaption) != 0;
}

// A native Wayland window is in sway's tree, not on XWayland.
bool inSwayTree(systemtest::DesktopSession& session)
{
    const auto* sway = dynamic_cast<testsupport::SwayServer*>(session.compositor());
    return sway && testsupport::waitFor(
                       [&] {
                           return sway->swaymsg({"-t", "get_tree"}).find(std::string("\"name\": \"") + kMainCaption +
                                                                         "\"") != std::string::npos;
                       },
                       std::chrono::seconds(10), std::chrono::milliseconds(20));
}

// The program on one desktop, watching with AutoClose off: its memory once its window has been
// up a while, and again after an alarm has played; and which OpenGL libraries it has mapped.
bool g_detail = false; // --detail: the largest mappings beside each figure

bool measureOn(const char* name, const std::function<std::unique_ptr<systemtest::DesktopSession>()>& make,
               double settle, std::map<std::string, std::string> env, const WindowShown& shown = onX)
{
    std::unique_ptr<systemtest::DesktopSession> session;
    try {
        session = make();
    } catch (const std::exception& error) {
        std::printf("  %-30s skipped: %s\n", name, error.what());
        return true;
    }
    session->writeSettings("[Options]\nAutoClose=0\nConnectWAV=" + systemtest::makeTone(session->programFolder(), 0.3) +
                           "\n");
    session->startProgram(env);
    if (!shown(*session)) {
        std::printf("  %-30s the main window did not appear: %s\n", name, session->log().c_str());
        return false;
    }
    bench::sleepSeconds(settle);
    const pid_t pid = session->program().pid();
    const Memory watching = memoryOf(pid);
    const std::string watchingDetail = g_detail ? largestOwn(pid, 8) : "";
    const auto gl = systemtest::glLibrariesMapped(pid);
    std::string libraries;
    for (const auto& path : gl)
        libraries += (libraries.empty() ? "" : ", ") + path.substr(path.rfind('/') + 1);

    session->openWindow("Connected to Footprint");
    const bool played = session->waitAlarmStream() &&
                        testsupport::waitFor([&] { return !alarmStreams(session->soundServer()); },
                                             std::chrono::seconds(10));
    bench::sleepSeconds(1);
    const Memory after = memoryOf(pid);
    std::printf("  %-30s %.0f s after the window: %s\n  %-30s after the alarm:    %s%s\n  %-30s GL libraries mapped: "
                "%s\n",
                name, settle, describe(watching).c_str(), "", describe(after).c_str(),
                played ? "" : " (NO ALARM PLAYED)", "", gl.empty() ? "none" : libraries.c_str());
    if (g_detail)
        std::printf("    largest own mappings %.0f s after the window:\n%s    after the alarm:\n%s", settle,
                    watchingDetail.c_str(), largestOwn(pid, 8).c_str());
    return played && gl.empty() && watching.own < kOwnGoalKiB && after.own < kOwnGoalKiB;
}

int measureDesktops(double settle, const std::map<std::string, std::string>& env)
{
    std::printf("footprint_bench --desktops: the real program, its own memory (Private_Dirty of smaps_rollup) and "
                "resident size, %.0f s after its window appeared and after an alarm",
                settle);
    for (const auto& [name, value] : env)
        std::printf(", %s=%s", name.c_str(), value.c_str());
    std::printf("\n");
    using systemtest::DesktopSession;
    using testsupport::SwayServer;
    auto native = env;
    native["QT_QPA_PLATFORM"] = "wayland";
    bool met = true;
    met &= measureOn("Xvfb + openbox", [] { return std::make_unique<DesktopSession>(); }, settle, env);
    met &= measureOn("sway (XWayland)", [] {
        return std::make_unique<DesktopSession>(std::make_unique<SwayServer>());
    }, settle, env);
    met &= measureOn("sway (native Wayland)", [] {
        return std::make_unique<DesktopSession>(std::make_unique<SwayServer>());
    }, settle, native, inSwayTree);
    met &= measureOn("KWin (XWayland)", [] {
        return std::make_unique<DesktopSession>(std::make_unique<testsupport::KWinServer>());
    }, settle, env);
    // Its launcher names the session's copy of the program, which the extension then serves.
    met &= measureOn("GNOME Shell (XWayland)", [] {
        return systemtest::gnomeSession(testsupport::GnomeShellServer::Extension::Enabled);
    }, settle, env);
    std::printf("goal: under 8 MiB of its own memory at both moments on every desktop, no GL library mapped: %s\n",
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 2 && std::string(argv[1]) == "--desktops") {
        double settle = 5;
        std::map<std::string, std::string> env; // as a user's session might set it
        for (int i = 2; i < argc; ++i) {
            const std::string a = argv[i];
            const std::string value = i + 1 < argc ? argv[i + 1] : "";
            if (a == "--detail") {
                g_detail = true;
            } else if (a == "--settle" && !value.empty()) {
                settle = std::atof(value.c_str());
                ++i;
            } else if (a == "--env" && value.find('=') != std::string::npos) {
                env[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
                ++i;
            } else {
                std::fprintf(stderr, "usage: footprint_bench --desktops [--settle S] [--env NAME=VALUE]... [--detail]\n");
                return 2;
            }
        }
        return measureDesktops(settle, env);
    }
    int ticks = 36000;
    int windowCount = 200;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick")
            ticks = 3600;
        else if (a == "--ticks" && i + 1 < argc)
            ticks = std::atoi(argv[++i]);
        else if (a == "--windows" && i + 1 < argc)
            windowCount = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: footprint_bench [--quick] [--ticks N] [--windows N]\n");
            return 2;
        }
    }

    testsupport::XvfbServer xvfb;
    testsupport::WindowManager wm(xvfb.display());
    testsupport::PulseServer pulse;
    testsupport::TempDir home;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::setenv("PULSE_SERVER", pulse.server().c_str(), 1);
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    bench::DesktopClient client(xvfb.display());
    // openbox that has only just announced itself may drop a window mapped in its first moments.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::uint32_t probe = client.create("probe");
        const bool managed = client.waitWmState(probe, client.map(probe), 0.5).has_value();
        client.destroy(probe);
        if (managed)
            break;
    }
    const auto windows = client.populate(windowCount, "Window", 60);
    std::printf("footprint_bench: %d windows under openbox on %s, %d ticks per phase, %ld CPUs online\n",
                windowCount, xvfb.display().c_str(), ticks, sysconf(_SC_NPROCESSORS_ONLN));

    QApplication app(argc, argv);
    Q_INIT_RESOURCE(tamble);
    platform::X11WindowList list(xvfb.display());
    platform::SdlSoundPlayer sound;
    platform::ScopedDesktop desktop(list, sound);
    const std::string tone = home.file("alarm.wav");
    bench::makeTone(tone, 0.2, 0.5);
    {
        std::FILE* ini = std::fopen(home.file("TAMBLE95.INI").c_str(), "w");
        std::fprintf(ini, "[Options]\nConnectWAV=%s\nAutoClose=1\n", tone.c_str());
        std::fclose(ini);
    }
    TForm1 form(QString::fromStdString(home.file("TAMBLE95.INI")));
    form.showMinimized();
    // The bench drives the ticks itself, as fast as they go.
    form.Timer1->stop();
    const double settle = now() + 1;
    while (now() < settle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const long rssShown = selfRss();

    // Warm-up: the first ticks fill caches that then stay.
    drive(form, list, 1000, false, [](int) {});
    std::printf("  VmRSS %ld KiB after the window was shown, %ld KiB after 1,000 warm-up ticks\n", rssShown,
                selfRss());

    const Phase quiet = drive(form, list, ticks, true, [](int) {});
    report("quiet desktop", quiet, ticks);

    int changes = 0;
    const Phase busy = drive(form, list, ticks, true, [&](int i) {
        // The bench's own client records the events it sees; keep that log from growing here.
        if (i % 100 == 0)
            client.forgetEventsBefore(now());
        client.setTitle(windows[static_cast<std::size_t>(i) % windows.size()],
                        "Window " + std::to_string(i % 200 + 1) + " retitled " + std::to_string(++changes));
    });
    report("one title changed per tick", busy, ticks);

    // The ticks were real watching: a matching window is found within two ticks.
    // openbox redraws a frame for every retitle and lags far behind 36,000 of them; the window
    // counts from the moment openbox has taken it on.
    const std::uint32_t match = client.create("Connected to Footprint", 400, 300);
    const double mapped = client.map(match);
    const auto managedAt = client.waitWmState(match, mapped, 300);
    const bool managed = managedAt.has_value();
    if (managed)
        std::printf("  openbox took on a new window %.1f s after its map\n", managedAt->time - mapped);
    int found = 0;
    // Ticks 100 ms apart as the timer gives them; past the second only to tell late from never.
    for (int i = 1; i <= 30 && !ConnectionFound; ++i) {
        form.Timer1Timer(form.Timer1);
        found = ConnectionFound ? i : 0;
        const double next = now() + 0.1;
        while (now() < next)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    sound.waitUntilDone(std::chrono::seconds(5));
    std::printf("  a matching window mapped afterwards (%s by openbox): %s\n", managed ? "managed" : "NOT managed",
                found ? ("found at tick " + std::to_string(found)).c_str() : "NOT found in 30 ticks");

    const long limit = 256; // KiB: allocator noise, far below what a leak per tick would show
    const bool flat = quiet.rssAfter - quiet.rssBefore <= limit && busy.rssAfter - busy.rssBefore <= limit;
    std::printf("goal: no growth over %d ticks (tolerance %ld KiB): %s\n", ticks, limit, flat ? "met" : "MISSED");
    return flat && found >= 1 && found <= 2 ? 0 : 1;
}
