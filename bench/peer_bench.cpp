// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Tamble against what a user would otherwise pick to hear a "Connected to" window, measured the
// same way in one run, interleaved: from the window's map (X11) or its first frame sent to the
// compositor (Wayland) to the first loud sample of the same 0.1 s tone at a PulseAudio null
// sink recorded at 5 ms, on a desktop of 200 other windows.
//   x11      Xvfb and openbox: a devilspie2 rule that starts paplay, and
//            xdotool search --sync --onlyvisible --name '^Connected to' && paplay
//   sway     headless sway (the program on XWayland): wlrctl toplevel waitfor title:... && paplay
//   labwc    headless labwc (the program a native Wayland client): the same wlrctl line
//   kwin     headless KWin, the program named by a launcher: Tamble alone
//   gnome    headless GNOME Shell with Tamble's extension: Tamble alone
// A program to run by hand, not a test; see bench/README.md.
//
//   peer_bench [--desktop x11|sway|labwc|kwin|gnome] [--tray] [--quick] [--runs N (15)] [--windows N]
// --tray: a panel's tray on a session bus of the bench's own, where the program's main window goes

#include "bench/bench_desktop.h"
#include "bench/tick_support.h"
#include "platform/wayland/plasma_window_list.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wlr_window_list.h"
#include "platform/x11/x11_window_list.h"
#include "tests/support/compositor.h"
#include "tests/support/gnome_shell_server.h"
#include "tests/support/kwin_server.h"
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
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using bench::countTitles;
using bench::Match;
using bench::ms;
using bench::now;
using bench::sleepSeconds;

using testsupport::kMainCaption;
using testsupport::kLoud;
constexpr double kTone = 0.1;
constexpr int kWindowsPerClient = 50;

struct Options : bench::ProgramOptions {
    std::string desktop = "x11";
    bool tray = false; // a panel's tray on a session bus of the bench's own
};

// One desktop for the whole run: its other windows, the list through which the bench sees what
// is on it, and the matching window that each measurement opens.
class Desktop {
public:
    virtual ~Desktop() = default;
    // What a program started on this desktop is given (the sound server aside).
    virtual std::map<std::string, std::string> env() const = 0;
    // The list that shows the bench the desktop's windows.
    virtual platform::WindowList& list() = 0;
    // Readies what opens the matching window (a client of its own on Wayland).
    virtual void prepareMatching() = 0;
    // Opens the matching window; returns the moment the measurement starts from: its map on X11,
    // its first frame on Wayland. earliest is when it could first be known (on Wayland, the
    // toplevel with its title, which a compositor may list before it maps it).
    virtual double openMatching(const std::string& title, double& earliest) = 0;
    virtual void closeMatching() = 0;
};

class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(int windows)
        : m_wm(m_xvfb.display())
        , m_client(m_xvfb.display())
    {
        m_client.populate(windows, "Window", 60);
        m_list = std::make_unique<platform::X11WindowList>(m_xvfb.display());
    }
    std::map<std::string, std::string> env() const override
    {
        return {{"DISPLAY", m_xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}};
    }
    platform::WindowList& list() override { return *m_list; }
    void prepareMatching() override {}
    double openMatching(const std::string& title, double& earliest) override
    {
        m_window = m_client.create(title, 400, 300);
        m_client.sync();
        return earliest = m_client.map(m_window);
    }
    void closeMatching() override
    {
        m_client.destroy(m_window);
        m_client.sync();
    }
    bench::DesktopClient& client() { return m_client; }

private:
    testsupport::XvfbServer m_xvfb{"1920x1080x24"};
    testsupport::WindowManager m_wm;
    bench::DesktopClient m_client;
    std::unique_ptr<platform::X11WindowList> m_list;
    std::uint32_t m_window = 0;
};

class WaylandDesktop final : public Desktop {
public:
    WaylandDesktop(std::unique_ptr<testsupport::Compositor> compositor, std::unique_ptr<platform::WindowList> list,
                   int windows)
        : m_compositor(std::move(compositor))
        , m_list(std::move(list))
    {
        for (int i = 0; i * kWindowsPerClient < windows; ++i)
            m_others.push_back(std::make_unique<testsupport::WaylandTestWindow>(
                *m_compositor, "Window " + std::to_string(i), std::min(kWindowsPerClient, windows - i * kWindowsPerClient)));
    }
    std::map<std::string, std::string> env() const override { return m_compositor->clientEnv(); }
    platform::WindowList& list() override { return *m_list; }
    void prepareMatching() override
    {
        m_standby = std::make_unique<testsupport::WaylandTestWindow>(*m_compositor, "Standby");
    }
    double openMatching(const std::string& title, double& earliest) override
    {
        const auto opened = m_standby->open(title);
        earliest = opened.created;
        return opened.firstFrame;
    }
    void closeMatching() override { m_standby.reset(); }

private:
    std::unique_ptr<testsupport::Compositor> m_compositor;
    std::unique_ptr<platform::WindowList> m_list;
    std::vector<std::unique_ptr<testsupport::WaylandTestWindow>> m_others;
    std::unique_ptr<testsupport::WaylandTestWindow> m_standby;
};

template <typename List>
std::unique_ptr<platform::WindowList> listOn(const std::string& socket)
{
    auto connection = std::make_unique<platform::WaylandConnection>(socket);
    std::unique_ptr<List> list;
    if constexpr (std::is_same_v<List, platform::PlasmaWindowList>)
        list = List::open(connection);
    else
        list = List::open(std::move(connection));
    if (!list)
        throw std::runtime_error(std::string("the compositor does not offer ") + List::kInterface);
    return list;
}

// The shared parts of a run: the sound server and its recording, the tone, the program's folder.
struct Stage {
    testsupport::PulseServer pulse;
    testsupport::TempDir folder; // the program's copy, its settings, the tone and the peers' files
    testsupport::TempDir home;
    std::string tone = folder.file("tone.wav");
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<testsupport::SessionBus> bus;
    std::unique_ptr<testsupport::TrayHost> tray; // where the program's status item stands for its main window

    std::map<std::string, std::string> env() const
    {
        auto env = desktop->env();
        env["PULSE_SERVER"] = pulse.server();
        env["HOME"] = home.path();
        if (bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
        return env;
    }
};

// One contender: started and made ready before the window opens, and done after its sound.
struct Contender {
    std::string name;
    std::function<bool(Stage&, const std::string& title)> arm; // false: it could not be made ready
    std::function<void()> finish;
};

// Waits until the list shows a window titled exactly so (or, with shown false, none).
bool waitForTitle(platform::WindowList& list, const std::string& title, double timeoutSeconds, bool shown = true)
{
    return testsupport::waitFor([&] { return (countTitles(list, title.c_str(), Match::Exact) > 0) == shown; },
                                std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000)),
                                std::chrono::milliseconds(5));
}

Contender tamble()
{
    auto program = std::make_shared<std::unique_ptr<bench::Child>>();
    return {"Tamble",
            [program](Stage& s, const std::string&) {
                const std::size_t items = s.tray ? s.tray->items().size() : 0;
                *program = std::make_unique<bench::Child>(std::vector<std::string>{s.folder.file("tamble95")}, s.env(),
                                                          s.home.file("program.log"));
                if (!s.tray)
                    return waitForTitle(s.desktop->list(), kMainCaption, 15);
                // Its status item stands for the main window, which has left the layout again.
                return testsupport::waitFor([&] { return s.tray->items().size() > items; }, std::chrono::seconds(15)) &&
                       waitForTitle(s.desktop->list(), kMainCaption, 15, false);
            },
            [program] {
                if (*program && !(*program)->waitExit(35))
                    (*program)->stop();
                program->reset();
            }};
}

// A command that waits for the window itself, then plays the tone.
Contender waiting(const std::string& name, const std::function<std::string(const Stage&, const std::string&)>& line)
{
    auto child = std::make_shared<std::unique_ptr<bench::Child>>();
    return {name,
            [child, line](Stage& s, const std::string& title) {
                *child = std::make_unique<bench::Child>(std::vector<std::string>{"sh", "-c", line(s, title)}, s.env(),
                                                        s.home.file(title + ".log"));
                return true;
            },
            [child] {
                if (*child && !(*child)->waitExit(20))
                    (*child)->stop();
                child->reset();
            }};
}

// devilspie2 with one rule, ready once it has run the rule for a probe window of its own.
Contender devilspie(X11Desktop& x11)
{
    auto daemon = std::make_shared<std::unique_ptr<bench::Child>>();
    return {"devilspie2 rule + paplay",
            [daemon, &x11](Stage& s, const std::string&) {
                const std::string rules = s.folder.file("devilspie2");
                const std::string ready = s.folder.file("devilspie2-ready");
                std::filesystem::create_directories(rules);
                std::filesystem::remove(ready);
                std::ofstream(rules + "/alarm.lua") << "if string.find(get_window_name(), \"^Connected to\") then\n"
                                                       "    os.execute(\"paplay '"
                                                    << s.tone
                                                    << "' &\")\n"
                                                       "elseif get_window_name() == \"devilspie2 probe\" then\n"
                                                       "    os.execute(\"touch '"
                                                    << ready << "'\")\nend\n";
                *daemon = std::make_unique<bench::Child>(std::vector<std::string>{"devilspie2", "-f", rules}, s.env(),
                                                         s.home.file("devilspie2.log"));
                const std::uint32_t probe = x11.client().create("devilspie2 probe");
                x11.client().map(probe);
                const bool up = testsupport::waitFor([&] { return std::filesystem::exists(ready); },
                                                     std::chrono::seconds(30));
                x11.client().destroy(probe);
                x11.client().sync();
                return up;
            },
            [daemon] {
                // Its paplay runs apart from it; the tone is over well within this.
                sleepSeconds(0.5);
                if (*daemon)
                    (*daemon)->stop();
                daemon->reset();
            }};
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A peer that is not installed is left out, and the output says so.
bool available(const std::string& command)
{
    if (testsupport::commandExists(command))
        return true;
    std::printf("%s is not installed here: left out\n", command.c_str());
    return false;
}

struct Results {
    std::vector<double> latency;
    std::vector<double> listed;      // the compositor's own announcement, where the bench can see it
    std::vector<double> fromCreated; // from the toplevel's creation, where that came well before its first frame
    int failures = 0;
};

void printResults(const std::vector<Contender>& contenders, const std::vector<Results>& results)
{
    std::printf("\n%-44s %9s %9s %9s %5s %7s\n", "map or first frame -> first loud sample", "median", "p90", "max",
                "runs", "failed");
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        const auto& r = results[i].latency;
        if (r.empty()) {
            std::printf("%-44s %9s %9s %9s %5d %7d\n", contenders[i].name.c_str(), "-", "-", "-", 0,
                        results[i].failures);
            continue;
        }
        std::printf("%-44s %7.1f ms %6.1f ms %6.1f ms %5zu %7d\n", contenders[i].name.c_str(), ms(bench::median(r)),
                    ms(bench::percentile(r, 90)), ms(bench::maximum(r)), r.size(), results[i].failures);
    }
    if (!results[0].listed.empty())
        bench::printStats("the compositor lists the window (bench's list)", results[0].listed);
    for (std::size_t i = 0; i < contenders.size(); ++i)
        if (!results[i].fromCreated.empty())
            bench::printStats((contenders[i].name + ", from the toplevel's creation, where that was >5 ms before its first frame").c_str(),
                              results[i].fromCreated);
    const auto& own = results[0].latency;
    if (own.empty())
        return;
    const double median = bench::median(own);
    double bestPeer = -1;
    std::string bestName;
    for (std::size_t i = 1; i < results.size(); ++i)
        if (!results[i].latency.empty() && (bestPeer < 0 || bench::median(results[i].latency) < bestPeer)) {
            bestPeer = bench::median(results[i].latency);
            bestName = contenders[i].name;
        }
    if (bestPeer > 0)
        std::printf("Tamble's median is %.2f times the best peer's (%s)\n", median / bestPeer, bestName.c_str());
    const bool fast = ms(median) < 25 && ms(bench::maximum(own)) < 60;
    std::printf("goal: median below every peer's: %s; median < 25 ms and max < 60 ms: %s\n",
                bestPeer < 0 ? "no peer" : (median < bestPeer ? "met" : "MISSED"), fast ? "met" : "MISSED");
}

int run(const Options& o)
{
    const int rounds = o.quick ? 5 : o.runs;
    Stage stage;
    std::vector<Contender> contenders{tamble()};
    X11Desktop* x11 = nullptr;
    bool listedTimes = false;
    const double start = now();
    if (o.desktop == "x11") {
        auto desktop = std::make_unique<X11Desktop>(o.windows);
        x11 = desktop.get();
        stage.desktop = std::move(desktop);
        if (available("devilspie2"))
            contenders.push_back(devilspie(*x11));
        if (available("xdotool"))
            contenders.push_back(waiting("xdotool search --sync + paplay", [](const Stage& s, const std::string&) {
                return "xdotool search --sync --onlyvisible --name '^Connected to' >/dev/null && exec paplay " +
                       quoted(s.tone);
            }));
    } else if (o.desktop == "sway" || o.desktop == "labwc") {
        std::unique_ptr<testsupport::Compositor> compositor;
        if (o.desktop == "sway")
            compositor = std::make_unique<testsupport::SwayServer>(testsupport::SwayServer::XWayland::On, "1920x1080");
        else
            compositor = std::make_unique<testsupport::LabwcServer>();
        auto list = listOn<platform::WlrWindowList>(compositor->waylandSocket());
        stage.desktop = std::make_unique<WaylandDesktop>(std::move(compositor), std::move(list), o.windows);
        listedTimes = true;
        if (available("wlrctl"))
            contenders.push_back(waiting("wlrctl toplevel waitfor + paplay", [](const Stage& s, const std::string& title) {
                return "wlrctl toplevel waitfor " + quoted("title:" + title) + " && exec paplay " + quoted(s.tone);
            }));
    } else if (o.desktop == "kwin") {
        auto kwin = std::make_unique<testsupport::KWinServer>(testsupport::KWinServer::Options{
            .xwayland = true,
            .width = 1920,
            .height = 1080,
            .trusted = {stage.folder.file("tamble95"), testsupport::KWinServer::selfExecutable()}});
        auto list = listOn<platform::PlasmaWindowList>(kwin->waylandSocket());
        stage.desktop = std::make_unique<WaylandDesktop>(std::move(kwin), std::move(list), o.windows);
    } else if (o.desktop == "gnome") {
        // The extension serves only the program that its launcher names: the stage's copy.
        auto shell = std::make_unique<testsupport::GnomeShellServer>(testsupport::GnomeShellServer::Extension::Enabled,
                                                                     TAMBLE_GNOME_EXTENSION_DIR,
                                                                     stage.folder.file("tamble95"), "1920x1080");
        // The program is an XWayland client there; the bench sees it the same way, with the
        // shell's X authority.
        const auto env = shell->clientEnv();
        if (const auto authority = env.find("XAUTHORITY"); authority != env.end())
            ::setenv("XAUTHORITY", authority->second.c_str(), 1);
        auto list = std::make_unique<platform::X11WindowList>(shell->xDisplay());
        stage.desktop = std::make_unique<WaylandDesktop>(std::move(shell), std::move(list), o.windows);
    } else {
        throw std::runtime_error("no such desktop: " + o.desktop);
    }
    if (o.tray) {
        stage.bus = std::make_unique<testsupport::SessionBus>();
        stage.tray = std::make_unique<testsupport::TrayHost>(stage.bus->address());
    }
    std::printf("%s%s: %d other windows open in %.1f s; %d rounds of %zu contenders, interleaved\n", o.desktop.c_str(),
                o.tray ? ", a tray on the bus" : "", o.windows, now() - start, rounds, contenders.size());

    std::filesystem::copy_file(TAMBLE_BINARY, stage.folder.file("tamble95"));
    bench::makeTone(stage.tone, kTone, 0.8);
    std::ofstream(stage.folder.file("TAMBLE95.INI")) << "[Options]\nConnectWAV=" << stage.tone << "\nAutoClose=1\n";
    bench::MonitorRecorder recorder(stage.pulse.server(), 5);
    if (!recorder.waitSteady(10))
        throw std::runtime_error("the recording does not flow steadily");

    std::mt19937 random(2024);
    std::uniform_real_distribution<double> settle(1.0, 1.1);
    std::vector<Results> results(contenders.size());
    for (int round = 1; round <= rounds; ++round) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            // Each round starts with another contender, so that none always follows the same one.
            const std::size_t i = (k + static_cast<std::size_t>(round)) % contenders.size();
            Contender& c = contenders[i];
            const std::string title = "Connected to Run " + std::to_string(round);
            stage.desktop->prepareMatching();
            if (!c.arm(stage, title)) {
                std::printf("round %2d %-34s FAILED: not ready\n", round, c.name.c_str());
                ++results[i].failures;
                c.finish();
                stage.desktop->closeMatching();
                continue;
            }
            // Past its start-up, the window comes at a random moment of a watcher's tick.
            sleepSeconds(settle(random));
            double created = 0;
            const double opened = stage.desktop->openMatching(title, created);
            std::optional<double> listed;
            if (listedTimes && waitForTitle(stage.desktop->list(), title, 5))
                listed = now();
            const auto sound = recorder.firstLoudAfter(created, kLoud, 15);
            const double before = recorder.peakBetween(created - 0.3, created);
            c.finish();
            stage.desktop->closeMatching();
            if (!sound || before > kLoud) {
                std::printf("round %2d %-34s FAILED (sound %s, loud before the window %.3f)\n", round, c.name.c_str(),
                            sound ? "heard" : "none", before);
                ++results[i].failures;
                continue;
            }
            // Heard before the first frame where the compositor listed the window unmapped: a
            // negative figure.
            results[i].latency.push_back(sound->time - opened);
            std::printf("round %2d %-34s %8.1f ms", round, c.name.c_str(), ms(sound->time - opened));
            if (opened - created > 0.005) {
                results[i].fromCreated.push_back(sound->time - created);
                std::printf("  (first frame %.1f ms after the toplevel)", ms(opened - created));
            }
            if (listed) {
                results[i].listed.push_back(*listed - opened);
                std::printf("  (listed +%.1f)", ms(*listed - opened));
            }
            std::printf("\n");
            // The tone ends and the sink is quiet again before the next contender.
            sleepSeconds(0.3);
        }
    }
    printResults(contenders, results);
    for (const auto& r : results)
        if (r.failures)
            return 1;
    return 0;
}

Options parse(int argc, char** argv)
{
    Options o;
    const auto more = [&](const std::string& option, const std::function<std::string()>& value) {
        if (option == "--desktop")
            o.desktop = value();
        else if (option == "--tray")
            o.tray = true;
        else
            return false;
        return true;
    };
    static_cast<bench::ProgramOptions&>(o) = bench::parseProgramOptions(
        argc, argv, {"latency"}, "peer_bench [--desktop x11|sway|labwc|kwin|gnome] [--tray] [--quick] [--runs N] [--windows N]",
        more);
    // Fewer rounds than the other benches' runs: xdotool's searches take seconds each.
    if (std::find(argv + 1, argv + argc, std::string("--runs")) == argv + argc)
        o.runs = 15;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBench<Options>("peer_bench", TAMBLE_BINARY, [&] { return parse(argc, argv); },
                                    {{"latency", run}});
}
