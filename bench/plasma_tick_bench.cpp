// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// What one watch tick costs on headless KWin with 50, 200 and 1,000 native windows listed
// through Plasma's window management: CPU, bytes sent to the compositor and heap allocations
// per quiet tick, and the walk taken apart. Starts its own KWin, which trusts this program.
//
//   plasma_tick_bench [--quick] [--version N]   (N: the newest version to bind; default the list's
//                                                own choice: 10 on KWin 5.27, the newest on KWin 6)

#include "bench/allocation_count.h"
#include "bench/tick_support.h"
#include "platform/desktop_api.h"
#include "platform/wayland/plasma_window_list.h"
#include "tests/support/compositor.h"
#include "tests/support/kwin_server.h"
#include "watch/connection_watcher.h"
#include "watch/watch_state.h"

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
using testsupport::KWinServer;

constexpr SettingsInForce kSettings{"", "Connected to", true};
constexpr int kWindowsPerClient = 50;

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    std::uint32_t maxVersion = 0; // the list's own choice
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc)
            maxVersion = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    }
    const int ticks = quick ? 200 : 2000;

    KWinServer kwin(KWinServer::Options{.xwayland = false, .width = 1920, .height = 1080,
                                        .trusted = {KWinServer::selfExecutable()}});
    auto connection = std::make_unique<platform::WaylandConnection>(kwin.waylandSocket());
    const auto* manager = connection->find(platform::PlasmaWindowList::kInterface);
    if (!manager) {
        std::fprintf(stderr, "KWin hides its window management from the bench\n");
        return 1;
    }
    platform::PlasmaWindowList list(std::move(connection), *manager, maxVersion);
    bench::SilentPlayer sound;
    bench::NoTimer host;
    watch::ClearWatchFlags();
    platform::ScopedDesktop desktop(list, sound);

    std::printf("Plasma list tick cost on headless KWin (version %u bound)%s; per tick, mean of %d ticks\n",
                list.version(), quick ? " (--quick)" : "", ticks);
    std::printf("%6s %12s %12s %12s %14s %14s\n", "wins", "cpu us", "bytes sent", "allocations", "walk alone us",
                "walk+titles us");

    std::vector<std::unique_ptr<testsupport::WaylandTestWindow>> clients;
    for (const int count : {50, 200, 1000}) {
        const auto start = std::chrono::steady_clock::now();
        while (static_cast<int>(clients.size()) * kWindowsPerClient < count)
            clients.push_back(std::make_unique<testsupport::WaylandTestWindow>(
                kwin, "Window " + std::to_string(clients.size()), kWindowsPerClient));
        if (!testsupport::waitFor([&] { return countTitles(list, "Window ", Match::Prefix) == count; }, 120s, 20ms)) {
            std::fprintf(stderr, "only %d of %d windows are listed%s%s\n%s\n",
                         countTitles(list, "Window ", Match::Prefix), count,
                         list.connectionLost() ? ": " : "", list.lostMessage().c_str(), kwin.log().c_str());
            return 1;
        }
        const double settle = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // KWin's own traffic about the new windows (stacking, states) ends before measuring.
        std::this_thread::sleep_for(500ms);
        // From here on the list is read as the program reads it: by the loop, as news comes.
        bench::LoopReader loop(list);
        for (int warm = 0; warm < 5; ++warm) {
            loop.readWhatCame();
            watch::Timer1Timer(host, kSettings);
        }

        const std::uint64_t bytes0 = list.connection().bytesSent();
        const long allocations0 = bench::allocationCount();
        const long news0 = loop.news();
        double cpu = 0;
        for (int t = 0; t < ticks; ++t) {
            loop.readWhatCame(); // nothing comes: the loop's own wait, not the tick's
            const double c0 = bench::threadCpuSeconds();
            watch::Timer1Timer(host, kSettings);
            cpu += bench::threadCpuSeconds() - c0;
        }
        const double bytes = static_cast<double>(list.connection().bytesSent() - bytes0) / ticks;
        const double allocations = static_cast<double>(bench::allocationCount() - allocations0) / ticks;
        const long quietNews = loop.news() - news0;

        // The quiet tick taken apart: the walk alone, then the walk with the title copy.
        const bench::WalkParts parts = bench::walkParts(list, ticks);
        std::printf("%6d %12.2f %12.3f %12.3f %14.2f %14.2f   (listed %.1f s after the clients started; news "
                    "told in %d quiet ticks: %ld)\n",
                    count, cpu / ticks * 1e6, bytes, allocations, parts.alone, parts.withTitles, settle, ticks,
                    quietNews);
        std::fflush(stdout);
    }
    return ConnectionFound ? 1 : 0; // nothing here is titled "Connected to"
}
