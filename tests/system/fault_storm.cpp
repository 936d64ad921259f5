// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// A storm of top-level windows on an X display: each is created, titled, maybe mapped,
// retitled and destroyed again some 60 windows later, at a steady rate. Titles are near
// misses of "Connected to", too long, or not UTF-8; the exact ones go only on windows that
// are never mapped, so no storm window is a connection a watcher may find.
//
//   fault_storm DISPLAY SECONDS WINDOWS_PER_SECOND
//
// Prints "created N retitled N destroyed N seconds S errors N" when done.

#include "tests/system/fault_x11.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLiveWindows = 64;
// Requests sent between two round trips, so the storm paces what the server did, not what it queued.
constexpr std::uint64_t kSyncEvery = 64;

struct StormWindow {
    faulttest::XClient::Id id;
    bool mapped;
};

const std::vector<std::string>& nearMisses()
{
    static const std::vector<std::string> titles = {
        "Connected t",          "Connected",          "connected to Storm ISP", "CONNECTED TO Storm ISP",
        " Connected to Storm",  "Connected_to Storm", "Connected\tto Storm",    "Connecte to Storm",
        "Connected t\xc3\xb6",  "Connected \xff\xfe", "\xc3(Connected to",      "",
        std::string("Connected t\0o Storm", 19),
        "Connected t" + std::string(4000, '0'),
        std::string(3000, '\x80'),
        "Disconnected from Storm ISP",
    };
    return titles;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: fault_storm DISPLAY SECONDS WINDOWS_PER_SECOND\n");
        return 2;
    }
    const std::string display = argv[1];
    const double seconds = std::atof(argv[2]);
    const double rate = std::atof(argv[3]);

    faulttest::XClient x(display);
    std::mt19937 random(20240501);
    const auto& titles = nearMisses();
    auto nearMiss = [&] { return titles[random() % titles.size()]; };
    auto decoy = [&] { return "Connected to hidden window " + std::to_string(random() % 1000); };

    std::deque<StormWindow> live;
    std::uint64_t created = 0, retitled = 0, destroyed = 0;
    const auto start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    while (elapsed() < seconds && !x.broken()) {
        if (static_cast<double>(created) >= rate * elapsed()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        // One in 20 goes through the window manager, half are popups it never sees, the rest stay hidden.
        const unsigned kind = static_cast<unsigned>(created % 20);
        const bool managed = kind == 0;
        const bool popup = kind >= 1 && kind <= 10;
        const auto id = x.createWindow(popup, static_cast<int>(random() % 900), static_cast<int>(random() % 700),
                                       20 + static_cast<int>(random() % 200), 20 + static_cast<int>(random() % 100));
        x.setTitle(id, (!managed && !popup && random() % 2) ? decoy() : nearMiss());
        if (managed || popup)
            x.map(id);
        live.push_back({id, managed || popup});
        ++created;

        StormWindow& other = live[random() % live.size()];
        x.setTitle(other.id, (!other.mapped && random() % 2) ? decoy() : nearMiss());
        ++retitled;

        if (live.size() > kLiveWindows) {
            x.destroy(live.front().id);
            live.pop_front();
            ++destroyed;
        }
        if (created % kSyncEvery == 0)
            x.sync();
        else
            x.flush();
    }
    const double took = elapsed();
    for (const StormWindow& w : live) {
        x.destroy(w.id);
        ++destroyed;
    }
    const std::uint64_t errors = x.errors();
    std::printf("created %llu retitled %llu destroyed %llu seconds %.3f errors %llu\n",
                static_cast<unsigned long long>(created), static_cast<unsigned long long>(retitled),
                static_cast<unsigned long long>(destroyed), took, static_cast<unsigned long long>(errors));
    return x.broken() ? 1 : 0;
}
