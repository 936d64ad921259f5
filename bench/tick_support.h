// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/sound/sound_player.h"
#include "platform/window_list.h"
#include "tests/support/walk.h"
#include "watch/connection_watcher.h"

#include <poll.h>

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

// Reads a list as the program's event loop does: its news is heard, and its socket read when it
// has something, between ticks and never inside one; the walks then read nothing themselves.
class LoopReader {
public:
    explicit LoopReader(platform::WindowList& list)
        : m_list(list)
    {
        m_list.setNewsHandler([this] { ++m_news; });
    }
    ~LoopReader() { m_list.setNewsHandler({}); }
    LoopReader(const LoopReader&) = delete;
    LoopReader& operator=(const LoopReader&) = delete;

    // What the loop does when the socket turns readable; nothing when it has nothing.
    void readWhatCame()
    {
        pollfd p{m_list.eventDescriptor(), POLLIN, 0};
        if (p.fd >= 0 && ::poll(&p, 1, 0) > 0)
            m_list.readEvents();
    }
    // Times the list told of news.
    long news() const { return m_news; }

private:
    platform::WindowList& m_list;
    long m_news = 0;
};

// A quiet walk taken apart, in microseconds per walk: the list's walk alone, and the walk with
// each title copied into 1000 bytes.
struct WalkParts {
    double alone = 0;
    double withTitles = 0;
};

inline WalkParts walkParts(platform::WindowList& list, int walks)
{
    auto timed = [&](platform::WNDENUMPROC proc) {
        const double c0 = threadCpuSeconds();
        for (int t = 0; t < walks; ++t)
            list.enumWindows(proc, reinterpret_cast<platform::LPARAM>(&list));
        return (threadCpuSeconds() - c0) / walks * 1e6;
    };
    WalkParts parts;
    parts.alone = timed([](platform::HWND, platform::LPARAM) { return 1; });
    parts.withTitles = timed([](platform::HWND w, platform::LPARAM p) {
        char title[1000];
        reinterpret_cast<platform::WindowList*>(p)->windowText(w, title, sizeof title);
        return title[0] == '\1' ? 0 : 1;
    });
    return parts;
}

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
