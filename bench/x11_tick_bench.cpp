// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// What one watch tick costs on an X11 desktop of 50, 200 and 1,000 windows under openbox:
// the event-kept window list, read as the program's loop reads it, on a quiet desktop and with
// titles changing, a walk that re-reads every title each tick, and `xdotool search
// --onlyvisible --name` on the same desktop. Ends with the idle CPU of a watching process.
// Starts its own Xvfb and openbox.
//
//   x11_tick_bench [--quick]

#include "bench/allocation_count.h"
#include "bench/tick_support.h"
#include "platform/desktop_api.h"
#include "platform/x11/xcb_handles.h"
#include "platform/x11/x11_window_list.h"
#include "tests/platform/x11/x11_test_client.h"
#include "tests/support/services.h"
#include "watch/connection_watcher.h"
#include "watch/watch_state.h"

#include <xcb/xcb.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::countTitles;
using bench::Match;

using namespace std::chrono_literals;
using testsupport::X11TestClient;

// Both the watch ticks and the re-read walk look for this prefix. The windows made below are
// titled "Window ...", so a search goes through the whole desktop without a match.
constexpr SettingsInForce kSettings{"", "Connected to", true};

// Seconds on the monotonic clock, whose zero means nothing: use only the difference of two calls.
// A change of the system's date does not disturb it.
double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// User plus system time. RUSAGE_SELF covers every thread of this process; RUSAGE_CHILDREN covers
// only children that have ended and been waited for.
double rusageSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return secs(u.ru_utime) + secs(u.ru_stime);
}

using platform::own;

// The walk to compare against: no mirror, every title and state read again each tick in one
// pipelined batch, over the manager's client list (itself one more round trip).
class RereadWalk {
public:
    // Has a connection of its own, so its requests do not enter the round trips that the
    // X11WindowList counts. The atoms are fetched here once, outside the ticks.
    explicit RereadWalk(const std::string& display)
        : m_c(xcb_connect(display.c_str(), nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_clientList = intern("_NET_CLIENT_LIST_STACKING");
        m_netWmName = intern("_NET_WM_NAME");
        m_wmState = intern("WM_STATE");
    }
    ~RereadWalk() { xcb_disconnect(m_c); }
    // The destructor closes the connection, so a copy would close it a second time.
    RereadWalk(const RereadWalk&) = delete;
    RereadWalk& operator=(const RereadWalk&) = delete;

    // Counts waits for the server, not requests: a tick that gets the client list adds two,
    // however many windows there are. The caller sets it to zero after its warm-up call.
    int roundTrips = 0;

    // Returns how many visible windows matched.
    int tick(const char* connectString)
    {
        // The length is in units of 4 bytes, so 1 << 16 leaves room for 65,536 window ids. The ids
        // read below point into this reply, which must live until the requests are sent.
        auto list = reply(xcb_get_property(m_c, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, 1u << 16));
        ++roundTrips;
        if (!list)
            return 0;
        const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        // The value's length is in bytes and an id takes four: 1,000 windows give 4,000 bytes,
        // hence n = 1000.
        const int n = xcb_get_property_value_length(list.get()) / 4;
        // All requests go out before the first reply is awaited: 3,000 for 1,000 windows, at the
        // price of one wait. Asking for a reply inside this loop would turn that into a round trip
        // per window. The 250 units asked of each title are 1,000 bytes.
        m_cookies.clear();
        for (int i = n - 1; i >= 0; --i) // topmost first
            m_cookies.push_back({xcb_get_property(m_c, 0, ids[i], m_netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 250),
                                 xcb_get_property(m_c, 0, ids[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 250),
                                 xcb_get_property(m_c, 0, ids[i], m_wmState, m_wmState, 0, 2)});
        ++roundTrips;
        int matches = 0;
        const std::size_t length = std::strlen(connectString);
        for (const Cookies& c : m_cookies) {
            // All three replies are collected before anything can skip the window; one left
            // unclaimed would stay in xcb's memory until the connection closes.
            auto net = reply(c.net);
            auto name = reply(c.name);
            auto state = reply(c.state);
            // A window without _NET_WM_NAME still gives a reply, with type XCB_NONE, and then
            // WM_NAME counts. A null reply means that the request failed, as when the window has
            // gone since the list was read.
            const auto* title = net && net->type != XCB_NONE ? net.get() : name.get();
            if (!title)
                continue;
            char buffer[1000];
            // Property values carry no terminating zero. A title that fills all 1,000 bytes is cut
            // to 999, which leaves the last byte of the buffer for it.
            const int len = std::min(xcb_get_property_value_length(title), 999);
            std::memcpy(buffer, xcb_get_property_value(title), static_cast<std::size_t>(len));
            buffer[len] = '\0';
            // Only the start of the title is compared, so "Connected to Run 1" matches. Of
            // WM_STATE only the presence is asked: a missing property, or one of another type,
            // comes back with value_len 0.
            if (std::strncmp(buffer, connectString, length) == 0 && state && state->value_len > 0)
                ++matches;
        }
        return matches;
    }

private:
    // The pending replies of one window, each to be redeemed exactly once.
    struct Cookies {
        xcb_get_property_cookie_t net, name, state;
    };
    xcb_connection_t* m_c;
    xcb_window_t m_root;
    xcb_atom_t m_clientList, m_netWmName, m_wmState;
    // Kept between ticks, since clear() leaves the capacity: once a tick has seen the whole
    // desktop, later ones need not grow it.
    std::vector<Cookies> m_cookies;

    xcb_atom_t intern(const char* name)
    {
        // The 0 is only_if_exists: the server creates an atom it does not know yet, so a name that
        // no client has used still gets one.
        auto r = own(xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return r ? r->atom : XCB_NONE;
    }
    // Waits for one reply; null stands for a failed request. xcb allocates the error as well as
    // the reply, so both are handed to own() to be released.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_cookie_t c)
    {
        xcb_generic_error_t* e = nullptr;
        auto r = own(xcb_get_property_reply(m_c, c, &e));
        own(e);
        return r;
    }
};

// Means per tick, or per search for xdotool. Fields that a way of searching does not measure stay
// 0.
struct TickCost {
    double cpuMicros = 0;
    double wallMicros = 0;
    double roundTrips = 0;
    double allocations = 0; // operator new calls per tick
};

} // namespace

int main(int argc, char** argv)
{
    // Counts only as the first argument; anything else gives the full run.
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int ticks = quick ? 200 : 2000;
    const int rereadTicks = quick ? 20 : 100;
    const int idleTicks = quick ? 50 : 600;
    const int retitledPerTick = 10;

    // Declared before everything that connects to it, so it is destroyed last, after the manager,
    // the clients and the list.
    testsupport::XvfbServer server("1920x1080x24");
    testsupport::WindowManager manager(server.display());
    if (!X11TestClient::waitUntilManaging(server.display())) {
        std::fprintf(stderr, "openbox manages no window\n");
        return 1;
    }
    X11TestClient apps(server.display());
    std::vector<X11TestClient::Id> windows;
    bench::SilentPlayer sound;
    bench::NoTimer host;
    watch::ClearWatchFlags();

    std::printf("X11 tick cost under openbox on Xvfb%s; per tick, mean of %d ticks (re-read walk: %d)\n",
                quick ? " (--quick)" : "", ticks, rereadTicks);
    std::printf("%6s %-10s %12s %12s %12s\n", "wins", "walk", "cpu us", "wall us", "round trips");

    std::unique_ptr<platform::X11WindowList> list;
    // The desktop grows from step to step and no window is closed: 50 windows, then 150 more, then
    // 800 more.
    for (const int count : {50, 200, 1000}) {
        while (static_cast<int>(windows.size()) < count) {
            auto w = apps.createWindow();
            // Numbered from 0, as the size is read before the window is added. The prefix "Window
            // " is shared with the later "Window retitled ..." titles, so the count below still
            // finds windows that an earlier step has renamed.
            apps.setNetName(w, "Window " + std::to_string(windows.size()));
            apps.keepPosition(w); // openbox's own placement grows too slow past a few hundred windows
            apps.map(w);
            windows.push_back(w);
            if (windows.size() % 50 == 0)
                apps.sync();
        }
        apps.sync();
        // A fresh list for each step. The desktop and the loop reader that referred to the former
        // one ended with the previous pass, so replacing it here leaves neither dangling.
        list = std::make_unique<platform::X11WindowList>(server.display());
        // Every window managed and shown before measuring.
        const bool settled =
            testsupport::waitFor([&] { return countTitles(*list, "Window ", Match::Prefix) == count; }, 120s, 50ms);
        if (!settled) {
            std::fprintf(stderr, "only %d of %d windows came up\n", countTitles(*list, "Window ", Match::Prefix),
                         count);
            // Sets the list's view beside the server's for each window that is missing or
            // invisible in the list; a WM_STATE of -1 means that none could be read.
            for (auto w : windows) {
                char title[1000];
                list->windowText(w, title, sizeof title);
                auto state = apps.wmState(w);
                if (!list->isWindowVisible(w) || std::strncmp(title, "Window ", 7) != 0)
                    std::fprintf(stderr, "  0x%x: listed as \"%s\" %s; server: WM_STATE %d, parent 0x%x, mapped %d\n", w,
                                 title, list->isWindowVisible(w) ? "visible" : "invisible", state ? *state : -1,
                                 apps.parentOf(w), apps.isMapped(w));
            }
            return 1;
        }
        std::this_thread::sleep_for(300ms); // let openbox finish its own property traffic
        // Timer1Timer is given only the host and the settings; the list and the silent player
        // reach it through this desktop, which must therefore outlive the ticks of this step.
        platform::ScopedDesktop desktop(*list, sound);
        // From here on the list is read as the program reads it: by the loop, as news comes.
        bench::LoopReader loop(*list);

        // Set by the quiet measurement alone and printed beside it: news during those ticks would
        // mean that the desktop was not at rest.
        long quietNews = 0;
        auto measure = [&](bool changing) {
            TickCost cost;
            // Unmeasured rounds that take in news left over from setting up, before the counters
            // below are read.
            for (int warm = 0; warm < 5; ++warm) {
                loop.readWhatCame();
                watch::Timer1Timer(host, kSettings);
            }
            // Both are running totals, so only their growth from here on belongs to this
            // measurement.
            const auto trips = list->roundTrips();
            const long news0 = loop.news();
            double cpu = 0, wall = 0;
            long allocations = 0;
            for (int t = 0; t < ticks; ++t) {
                if (changing) {
                    for (int k = 0; k < retitledPerTick; ++k) {
                        // Goes round the windows ten at a time. With 50 windows, tick 4 renames 40
                        // to 49 and tick 5 starts again at 0; with 1,000, a window's turn comes
                        // every 100 ticks.
                        auto w = windows[static_cast<std::size_t>((t * retitledPerTick + k) % count)];
                        // The tick and the index make each title new within the run, so every call
                        // is a real change.
                        apps.setNetName(w, "Window retitled " + std::to_string(t) + "/" + std::to_string(k));
                    }
                    apps.sync(); // the changes are on the server before the tick starts
                } else {
                    loop.readWhatCame(); // nothing comes: the loop's own wait, not the tick's
                }
                // Read after the renaming, so that building the titles and sending them do not
                // count as work of the tick.
                const long a0 = bench::allocationCount();
                const double c0 = bench::threadCpuSeconds(), w0 = wallSeconds();
                // Where something changed, reading it is part of the work.
                if (changing)
                    loop.readWhatCame();
                watch::Timer1Timer(host, kSettings);
                cpu += bench::threadCpuSeconds() - c0;
                wall += wallSeconds() - w0;
                allocations += bench::allocationCount() - a0;
            }
            if (!changing)
                quietNews = loop.news() - news0;
            // Seconds summed over all ticks become microseconds per tick: 0.05 s over 2,000 ticks
            // is 25.
            cost.cpuMicros = cpu / ticks * 1e6;
            cost.wallMicros = wall / ticks * 1e6;
            // Taken over the whole run, so it includes the loop's reading on quiet ticks, which
            // the times above leave out.
            cost.roundTrips = static_cast<double>(list->roundTrips() - trips) / ticks;
            cost.allocations = static_cast<double>(allocations) / ticks;
            return cost;
        };
        // Must come before the changing run, which renames windows and so brings news.
        const TickCost quiet = measure(false);
        // The quiet tick taken apart: the list's walk alone, then with the title copy.
        const bench::WalkParts parts = bench::walkParts(*list, ticks);
        const TickCost changing = measure(true);

        RereadWalk reread(server.display());
        // An untimed first walk, which lets the cookie vector grow to the size of the desktop; its
        // round trips are then struck from the count.
        reread.tick(kSettings.ConnectString);
        reread.roundTrips = 0;
        double rcpu = 0, rwall = 0;
        for (int t = 0; t < rereadTicks; ++t) {
            // Thread time covers this side only; what the X server spends on the requests shows in
            // the wall time alone.
            const double c0 = bench::threadCpuSeconds(), w0 = wallSeconds();
            reread.tick(kSettings.ConnectString);
            rcpu += bench::threadCpuSeconds() - c0;
            rwall += wallSeconds() - w0;
        }
        const TickCost full{rcpu / rereadTicks * 1e6, rwall / rereadTicks * 1e6,
                            static_cast<double>(reread.roundTrips) / rereadTicks};

        // xdotool on the same desktop, its CPU taken from the children's usage.
        const int searches = quick ? 1 : 3;
        // Children still running add nothing here, so the growth comes from searches that have
        // ended.
        const double childBefore = rusageSeconds(RUSAGE_CHILDREN);
        const double w0 = wallSeconds();
        int found = 0;
        for (int s = 0; s < searches; ++s) {
            std::string out = testsupport::runCommand({"xdotool", "search", "--onlyvisible", "--name", "Connected to"},
                                                      nullptr, {{"DISPLAY", server.display()}});
            // xdotool prints one window id per line. The sum runs over all searches, not per
            // search.
            found += static_cast<int>(std::count(out.begin(), out.end(), '\n'));
        }
        // The times include starting the process anew for each search. Its round trips are not
        // counted, so the table says "n/a" instead of this 0.
        const TickCost xdotool{(rusageSeconds(RUSAGE_CHILDREN) - childBefore) / searches * 1e6,
                               (wallSeconds() - w0) / searches * 1e6, 0};

        std::printf("%6d %-10s %12.2f %12.2f %12.3f   (news told in %d quiet ticks: %ld, allocations per tick %.3f)\n",
                    count, "quiet", quiet.cpuMicros, quiet.wallMicros, quiet.roundTrips, ticks, quietNews,
                    quiet.allocations);
        std::printf("%6d %-10s %12.2f   (walk alone %.2f, walk and title copy %.2f)\n", count, "quiet", quiet.cpuMicros,
                    parts.alone, parts.withTitles);
        std::printf("%6d %-10s %12.2f %12.2f %12.3f   (%d titles changed per tick)\n", count, "changing",
                    changing.cpuMicros, changing.wallMicros, changing.roundTrips, retitledPerTick);
        std::printf("%6d %-10s %12.2f %12.2f %12.3f\n", count, "re-read", full.cpuMicros, full.wallMicros,
                    full.roundTrips);
        std::printf("%6d %-10s %12.0f %12.0f %12s   (%d matches)\n", count, "xdotool", xdotool.cpuMicros,
                    xdotool.wallMicros, "n/a", found);
        std::printf("%6d ratios: xdotool/quiet cpu %.0fx, re-read/quiet cpu %.0fx, xdotool/re-read cpu %.0fx\n",
                    count, xdotool.cpuMicros / quiet.cpuMicros, full.cpuMicros / quiet.cpuMicros,
                    xdotool.cpuMicros / full.cpuMicros);
        // Shows each step's rows at once, even through a pipe, while the next and larger step is
        // being set up.
        std::fflush(stdout);
    }

    // A watching process at rest: one tick every 100 ms over the 1,000-window desktop.
    {
        // The list of the last step lives on, being declared outside the loop, but its desktop and
        // reader ended there and are set up again.
        platform::ScopedDesktop desktop(*list, sound);
        bench::LoopReader loop(*list);
        // Time of the whole process, not of one thread as in the table, with the loop's reading
        // included.
        const double cpu0 = rusageSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        for (int t = 0; t < idleTicks; ++t) {
            // Deadlines are counted from the start, not from the end of the last tick, so a slow
            // tick does not push back the later ones: 600 ticks end about 60 s after the start.
            next += 100ms;
            std::this_thread::sleep_until(next);
            loop.readWhatCame();
            watch::Timer1Timer(host, kSettings);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = rusageSeconds(RUSAGE_SELF) - cpu0;
        // For example, 0.03 s of CPU in 60 s is 0.05% of a core.
        std::printf("idle: %d ticks at 100 ms over %.1f s with 1000 windows: %.4f s CPU = %.4f%% of a core\n",
                    idleTicks, wall, cpu, cpu / wall * 100);
    }
    return ConnectionFound ? 1 : 0; // nothing here is titled "Connected to"
}
