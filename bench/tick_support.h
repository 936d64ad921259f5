#pragma once

#include "platform/sound/sound_player.h"
#include "platform/window_list.h"
#include "tests/support/walk.h"
#include "watch/connection_watcher.h"

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

// What the benchmarks that run the watch's tick in their own process share.
namespace bench {

// CPU time of the calling thread, in seconds.
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A tick host whose timer and window no tick may stop or close.
class NoTimer final : public watch::TickHost {
public:
    void stopTimer() override {}
    void closeMainWindow() override {}
};

class SilentPlayer final : public platform::SoundPlayer {
public:
    bool play(const char*) override { return true; }
    void prepare(const char*) override {}
    void waitUntilDone(std::chrono::milliseconds) override {}
};

enum class Match { Exact, Prefix };

// Visible windows whose title is, or begins with, the text, through the list's own calls.
inline int countTitles(platform::WindowList& list, const char* text, Match match)
{
    const std::string_view wanted(text);
    int count = 0;
    testsupport::walkWindows(list, [&](platform::HWND, const std::string& title, bool visible) {
        const bool same = match == Match::Exact ? title == wanted : std::string_view(title).starts_with(wanted);
        count += same && visible;
    });
    return count;
}

} // namespace bench
