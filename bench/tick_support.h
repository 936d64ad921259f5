#pragma once

#include "platform/sound_player.h"
#include "platform/window_list.h"
#include "watch/connection_watcher.h"

#include <chrono>
#include <cstring>
#include <ctime>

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
    void waitUntilDone(std::chrono::milliseconds) override {}
};

enum class Match { Exact, Prefix };

// Visible windows whose title is, or begins with, the text, through the list's own calls.
inline int countTitles(platform::WindowList& list, const char* text, Match match)
{
    struct Ctx {
        platform::WindowList* list;
        const char* text;
        Match match;
        int count;
    } ctx{&list, text, match, 0};
    list.enumWindows(
        [](platform::HWND w, platform::LPARAM p) {
            auto* c = reinterpret_cast<Ctx*>(p);
            char title[1000];
            c->list->windowText(w, title, sizeof title);
            const bool same = c->match == Match::Exact ? std::strcmp(title, c->text) == 0
                                                       : std::strncmp(title, c->text, std::strlen(c->text)) == 0;
            c->count += same && c->list->isWindowVisible(w);
            return 1;
        },
        reinterpret_cast<platform::LPARAM>(&ctx));
    return ctx.count;
}

} // namespace bench
