// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/sound/sound_player.h"
#include "platform/window_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// A desktop given as a list, topmost first, that records what the watcher asked of it.
class FakeWindowList final : public platform::WindowList {
public:
    struct Window {
        std::string title;
        bool visible = true;
    };

    std::vector<Window> windows;
    int walks = 0;
    std::vector<platform::HWND> tested;         // every window handed to the test, in order
    std::vector<platform::HWND> visibilityAsked;

    // A handle is the window's index in windows, so the walk goes from the topmost down. Each
    // handle is recorded before the callback sees it, so when the callback returns 0 at handle 2,
    // tested ends in 0, 1, 2.
    void enumWindows(platform::WNDENUMPROC proc, platform::LPARAM lParam) override
    {
        ++walks;
        for (platform::HWND h = 0; h < windows.size(); ++h) {
            tested.push_back(h);
            if (proc(h, lParam) == 0)
                break;
        }
    }
    // Cuts the title to count - 1 bytes to leave room for the terminator, so count must be at
    // least 1. With a count of 4, "Notes" gives "Not" and returns 3. An unknown handle makes at()
    // throw.
    int windowText(platform::HWND window, char* buffer, int count) override
    {
        const std::string& t = windows.at(window).title;
        const int n = std::min<int>(static_cast<int>(t.size()), count - 1);
        std::memcpy(buffer, t.data(), static_cast<std::size_t>(n));
        buffer[n] = '\0';
        return n;
    }
    bool isWindowVisible(platform::HWND window) override
    {
        visibilityAsked.push_back(window);
        return windows.at(window).visible;
    }
};

class FakeSoundPlayer final : public platform::SoundPlayer {
public:
    std::vector<std::string> played;
    std::vector<std::string> prepared;

    // Notes the path and reports success without making a sound, which leaves waitUntilDone
    // nothing to wait for.
    bool play(const char* path) override
    {
        played.emplace_back(path);
        return true;
    }
    void prepare(const char* path) override { prepared.emplace_back(path); }
    void waitUntilDone(std::chrono::milliseconds) override {}
};

} // namespace testsupport
