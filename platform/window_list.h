#pragma once

#include <cstdint>

namespace platform {

// An opaque handle of one top-level window; on X11 it is the client's window id.
using HWND = std::uint32_t;
// The application value that a walk hands to its per-window test, unchanged.
using LPARAM = std::intptr_t;
// The per-window test of a walk: non-zero to go on with the next window, 0 to stop.
using WNDENUMPROC = int (*)(HWND window, LPARAM lParam);

// The desktop's list of top-level windows, as the watcher needs it.
class WindowList {
public:
    virtual ~WindowList() = default;

    // Calls proc once per top-level window, topmost first, on this thread, until it answers 0.
    virtual void enumWindows(WNDENUMPROC proc, LPARAM lParam) = 0;
    // Copies the title into buffer, NUL-terminated and cut to count - 1 bytes; empty when unknown.
    virtual int windowText(HWND window, char* buffer, int count) = 0;
    // True while the application shows the window, normal or minimized, and has not withdrawn it.
    virtual bool isWindowVisible(HWND window) = 0;
};

} // namespace platform
