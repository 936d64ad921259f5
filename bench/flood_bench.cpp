// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The watching program's own memory (Private_Dirty) through floods of windows on X11, and
// whether it goes back to its quiet level after them. On Xvfb without a window manager, so
// that nothing but the X server stands between the flood and the program:
//   vanish   windows created and destroyed at once, as fast as the server takes them
//   retitle  one window retitled as fast as the server takes it
//   soak     window churn at a steady rate (--rate windows a second, created, titled, mapped
//            as popups, retitled and destroyed some 50 windows later), memory and CPU
//            sampled every minute for --minutes
//   sway-soak the same on headless sway: the storm tests' native client making, retitling and
//            closing --rate toplevels a second for --minutes, the program a native client
// Each flood lasts --seconds (60; --quick: 10). Memory is sampled before, every 5 s during,
// and 5 s and 15 s after; then a "Connected to" window, which the program must still find.
//
//   flood_bench [vanish|retitle|soak|sway-soak]... [--seconds S] [--minutes M] [--rate N] [--program P] [--quick]

#include "bench/bench_desktop.h"
#include "tests/support/services.h"
#include "tests/system/program_checks.h"
#include "tests/system/storm_desktops.h"

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Options : bench::ProgramOptions {
    double minutes = 60;
    int rate = 1000;
};

// The program that the floods run: the build's, or another (--program) to compare with.
std::string g_program = TAMBLE_BINARY;

// A connection of the flood's own, straight on xcb.
class Flooder {
public:
    explicit Flooder(const std::string& display)
        : m_c(xcb_connect(display.c_str(), nullptr))
    {
        if (xcb_connection_has_error(m_c))
            throw std::runtime_error("cannot open " + display);
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_root = s->root;
        m_visual = s->root_visual;
        m_netWmName = intern("_NET_WM_NAME");
        m_utf8 = intern("UTF8_STRING");
    }
    ~Flooder() { xcb_disconnect(m_c); }
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

    xcb_window_t create(bool popup)
    {
        const xcb_window_t w = xcb_generate_id(m_c);
        const std::uint32_t values[] = {popup ? 1u : 0u};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 50, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          m_visual, XCB_CW_OVERRIDE_REDIRECT, values);
        return w;
    }
    void title(xcb_window_t w, const std::string& t)
    {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, m_netWmName, m_utf8, 8,
                            static_cast<std::uint32_t>(t.size()), t.data());
    }
    void map(xcb_window_t w) { xcb_map_window(m_c, w); }
    void destroy(xcb_window_t w) { xcb_destroy_window(m_c, w); }
    // Waits until the server has handled everything sent; the flood's pace is the server's.
    void sync()
    {
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        // Errors of our own (none expected) are dropped.
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
            std::free(e);
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root;
    xcb_visualid_t m_visual;
    xcb_atom_t m_netWmName, m_utf8;

    xcb_atom_t intern(const char* name)
    {
        auto* r = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
};

// The program on a desktop of its own: Xvfb without a manager, a sound server with a null sink.
struct Desktop {
    testsupport::XvfbServer x;
    testsupport::PulseServer pulse;
    testsupport::TempDir dir;
    std::unique_ptr<bench::Child> program;

    Desktop()
    {
        std::filesystem::copy_file(g_program, dir.file("tamble95"));
        std::ofstream(dir.file("TAMBLE95.INI")) << "[Options]\n";
        program = std::make_unique<bench::Child>(
            std::vector<std::string>{dir.file("tamble95")},
            std::map<std::string, std::string>{{"DISPLAY", x.display()},
                                               {"PULSE_SERVER", pulse.server()},
                                               {"HOME", dir.path()},
                                               {"XDG_RUNTIME_DIR", dir.path()},
                                               {"QT_QPA_PLATFORM", "xcb"},
                                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")}},
            dir.file("program.log"));
    }
    pid_t pid() const { return program->pid(); }
    double mib() const { return static_cast<double>(systemtest::privateDirtyKb(pid())) / 1024.0; }
    bool running() { return !program->waitExit(0); }
    std::string log() const { return testsupport::readFile(dir.file("program.log")); }

    // Waits until the program's own window is up, and 3 s more for its start to be over.
    bool settle()
    {
        const double deadline = bench::now() + 20;
        auto shown = [&] {
            return !testsupport::runCommand({"xdotool", "search", "--name", testsupport::kMainCaption}, nullptr,
                                            {{"DISPLAY", x.display()}})
                        .empty();
        };
        while (bench::now() < deadline && !shown())
            bench::sleepSeconds(0.1);
        bench::sleepSeconds(3);
        return running();
    }

    // A "Connected to" window; true when the program found it and ended within 10 s.
    bool findsConnection()
    {
        Flooder f(x.display());
        const xcb_window_t w = f.create(false);
        f.title(w, "Connected to Flood ISP");
        f.map(w);
        f.sync();
        const double shown = bench::now();
        const auto end = program->waitExit(10);
        if (end)
            std::printf("the connection window was found; the program ended %.0f ms after it was shown\n",
                        bench::ms(*end - shown));
        else
            std::printf("the connection window was NOT found\n");
        return end.has_value();
    }
};

double cpuPercent(pid_t pid, double& lastCpu, double& lastTime)
{
    const double cpu = bench::processCpu(pid), t = bench::now();
    const double p = 100 * (cpu - lastCpu) / (t - lastTime);
    lastCpu = cpu;
    lastTime = t;
    return p;
}

// One flood of `seconds`, `step` doing a batch of the flood's requests; memory each 5 s.
template <typename Step>
int flood(const char* name, double seconds, Step step)
{
    Desktop d;
    if (!d.settle()) {
        std::fprintf(stderr, "the program did not start:\n%s\n", d.log().c_str());
        return 1;
    }
    std::printf("\n== %s flood for %.0f s, %s\n", name, seconds, g_program.c_str());
    const double quiet = d.mib();
    std::printf("quiet: %.1f MiB\n", quiet);
    Flooder f(d.x.display());
    std::atomic<bool> stop{false};
    unsigned long long done = 0;
    std::thread maker([&] {
        while (!stop)
            done += step(f);
    });
    const double t0 = bench::now();
    double peak = quiet, lastCpu = bench::processCpu(d.pid()), lastTime = t0;
    for (double next = t0 + 5; next <= t0 + seconds + 0.01; next += 5) {
        bench::sleepSeconds(next - bench::now());
        const double m = d.mib();
        peak = std::max(peak, m);
        std::printf("  during, %3.0f s: %6.1f MiB, program CPU %5.1f%% of a core\n", next - t0, m,
                    cpuPercent(d.pid(), lastCpu, lastTime));
    }
    stop = true;
    maker.join();
    const double t1 = bench::now();
    std::printf("flood: %llu %s in %.1f s (%.0f a second)\n", done, name, t1 - t0,
                static_cast<double>(done) / (t1 - t0));
    bench::sleepSeconds(t1 + 5 - bench::now());
    const double after5 = d.mib();
    bench::sleepSeconds(t1 + 15 - bench::now());
    const double after15 = d.mib();
    std::printf("%s: quiet %.1f MiB, peak during %.1f, 5 s after %.1f (%+.1f), 15 s after %.1f (%+.1f)\n", name, quiet,
                peak, after5, after5 - quiet, after15, after15 - quiet);
    if (!d.running()) {
        std::fprintf(stderr, "the program ended in the flood:\n%s\n", d.log().c_str());
        return 1;
    }
    const bool found = d.findsConnection();
    return found && after5 - quiet <= 2.0 ? 0 : 1;
}

int vanish(const Options& o)
{
    return flood("windows", o.quick ? 10 : o.seconds, [](Flooder& f) {
        for (int i = 0; i < 256; ++i)
            f.destroy(f.create(false));
        f.sync();
        return 256;
    });
}

int retitle(const Options& o)
{
    xcb_window_t w = XCB_NONE;
    unsigned long long n = 0;
    return flood("retitles", o.quick ? 10 : o.seconds, [&](Flooder& f) {
        if (w == XCB_NONE) {
            w = f.create(false);
            f.map(w);
        }
        for (int i = 0; i < 256; ++i)
            f.title(w, "Connected t" + std::to_string(++n));
        f.sync();
        return 256;
    });
}

int soak(const Options& o)
{
    Desktop d;
    if (!d.settle()) {
        std::fprintf(stderr, "the program did not start:\n%s\n", d.log().c_str());
        return 1;
    }
    const double minutes = o.quick ? 2 : o.minutes;
    std::printf("\n== soak: %d windows a second for %.0f min, %s\n", o.rate, minutes, g_program.c_str());
    std::printf("%6s %12s %14s %12s\n", "minute", "MiB", "CPU % of core", "windows");
    const double t0 = bench::now();
    double lastCpu = bench::processCpu(d.pid()), lastTime = t0;
    std::printf("%6d %12.1f %14s %12d\n", 0, d.mib(), "-", 0);
    Flooder f(d.x.display());
    std::deque<xcb_window_t> live;
    unsigned long long created = 0;
    double nextSample = t0 + 60;
    const double end = t0 + minutes * 60;
    while (bench::now() < end) {
        // Ten batches a second, each a tenth of the rate.
        for (int i = 0; i < o.rate / 10; ++i) {
            const xcb_window_t w = f.create(created % 2 == 0);
            f.title(w, created % 7 == 0 ? "Connected t" : "Window " + std::to_string(created));
            f.map(w);
            if (!live.empty())
                f.title(live.back(), "Retitled " + std::to_string(created));
            live.push_back(w);
            ++created;
            if (live.size() > 50) {
                f.destroy(live.front());
                live.pop_front();
            }
        }
        f.sync();
        const double target = t0 + static_cast<double>(created) / o.rate;
        if (target > bench::now())
            bench::sleepSeconds(target - bench::now());
        if (bench::now() >= nextSample) {
            std::printf("%6.0f %12.1f %14.2f %12llu\n", (bench::now() - t0) / 60, d.mib(),
                        cpuPercent(d.pid(), lastCpu, lastTime), created);
            nextSample += 60;
            if (!d.running()) {
                std::fprintf(stderr, "the program ended in the soak:\n%s\n", d.log().c_str());
                return 1;
            }
        }
    }
    for (xcb_window_t w : live)
        f.destroy(w);
    f.sync();
    bench::sleepSeconds(5);
    std::printf("5 s after the soak: %.1f MiB\n", d.mib());
    return d.findsConnection() ? 0 : 1;
}

int swaySoak(const Options& o)
{
    const systemtest::StormDesktop& d = systemtest::stormDesktops()[1];
    std::unique_ptr<systemtest::DesktopSession> session = d.start();
    // The settings file lives beside the executable: the session's copy is replaced, not left.
    std::filesystem::copy_file(g_program, session->programFolder() + "/tamble95",
                               std::filesystem::copy_options::overwrite_existing);
    session->writeSettings("[Options]\n");
    session->startProgram();
    if (session->waitForWindow(testsupport::kMainCaption) == 0) {
        std::fprintf(stderr, "the main window did not appear:\n%s\n", session->log().c_str());
        return 1;
    }
    bench::sleepSeconds(3);
    const pid_t pid = session->program().pid();
    auto mib = [&] { return static_cast<double>(systemtest::privateDirtyKb(pid)) / 1024.0; };
    const double minutes = o.quick ? 2 : o.minutes;
    const int seconds = static_cast<int>(minutes * 60);
    std::printf("\n== sway soak: %d toplevels a second for %.0f min, %s\n", o.rate, minutes, g_program.c_str());
    std::printf("%6s %12s %14s\n", "minute", "MiB", "CPU % of core");
    std::vector<std::string> command = d.stormCommand(*session, seconds);
    command.back() = std::to_string(o.rate);
    testsupport::TempDir stormDir;
    const double t0 = bench::now();
    double lastCpu = bench::processCpu(pid), lastTime = t0;
    std::printf("%6d %12.1f %14s\n", 0, mib(), "-");
    {
        testsupport::Process maker(command, d.stormEnv(*session), stormDir.file("storm.log"));
        for (int minute = 1; minute <= static_cast<int>(minutes); ++minute) {
            bench::sleepSeconds(t0 + 60 * minute - bench::now());
            std::printf("%6d %12.1f %14.2f\n", minute, mib(), cpuPercent(pid, lastCpu, lastTime));
            if (session->program().wait(std::chrono::milliseconds(0))) {
                std::fprintf(stderr, "the program ended in the soak:\n%s\n", session->log().c_str());
                return 1;
            }
        }
        if (!maker.wait(std::chrono::seconds(30))) {
            std::fprintf(stderr, "the storm did not end\n");
            return 1;
        }
    }
    const systemtest::StormReport r = systemtest::stormReport(testsupport::readFile(stormDir.file("storm.log")));
    std::printf("storm: %llu toplevels created, %llu retitled, %llu destroyed in %.0f s, %llu errors\n", r.created,
                r.retitled, r.destroyed, r.seconds, r.errors);
    bench::sleepSeconds(5);
    std::printf("5 s after the soak: %.1f MiB\n", mib());
    const auto connection = d.openConnection(*session);
    const double shown = bench::now();
    const auto status = session->program().wait(10s);
    if (status)
        std::printf("the connection window was found; the program ended %.0f ms after it was shown\n",
                    bench::ms(bench::now() - shown));
    else
        std::printf("the connection window was NOT found\n");
    return status ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBench<Options>(
        "flood_bench", TAMBLE_BINARY,
        [&] {
            Options o;
            static_cast<bench::ProgramOptions&>(o) = bench::parseProgramOptions(
                argc, argv, {"vanish", "retitle", "soak", "sway-soak"},
                "flood_bench [vanish|retitle|soak|sway-soak]... [--seconds S] [--minutes M] [--rate N] [--program P] "
                "[--quick]",
                [&](const std::string& option, const std::function<std::string()>& value) {
                    if (option == "--minutes")
                        o.minutes = std::stod(value());
                    else if (option == "--rate")
                        o.rate = std::stoi(value());
                    else if (option == "--program")
                        g_program = value();
                    else
                        return false;
                    return true;
                });
            return o;
        },
        {{"vanish", vanish}, {"retitle", retitle}, {"soak", soak}, {"sway-soak", swaySoak}});
}
