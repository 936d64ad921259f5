// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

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

    // True once the source has gone away for good (its server or compositor ended); walks
    // then report nothing and the program cannot watch any more.
    virtual bool connectionLost() const { return false; }
    // One line for the user on why the source was lost; empty while it is not.
    virtual std::string lostMessage() const { return {}; }

    // A descriptor that becomes readable when the source has news, for the event loop to watch
    // between ticks, or -1 for a source whose news the loop delivers by itself (over D-Bus) or
    // that ticks alone keep. A source that drops a client who falls behind (a Wayland
    // compositor) needs its news read as it comes during a flood.
    virtual int eventDescriptor() const { return -1; }
    // Reads and applies what the source has sent, without waiting; never called inside a walk.
    virtual void readEvents() {}
    // True where the server keeps what it sends while the client does not read (an X server), so
    // that reading may wait during a flood; false where it would drop the client.
    virtual bool mayReadLate() const { return false; }

    // Called with nothing each time the source has taken in news that could make a walk find a
    // window that the last walk did not: a window listed, retitled, shown or restored (a window
    // that closes or is minimized need not be told). Called from readEvents() or the event loop,
    // never from inside a walk's calls of proc; however often it comes, one walk takes it all in.
    using NewsHandler = std::function<void()>;
    // Whoever sets a handler also watches eventDescriptor() and calls readEvents() each time it
    // turns readable, so that news is read as it comes: a walk then need not look for news
    // itself, and a quiet one makes no system call. Without a handler, walks read what came.
    void setNewsHandler(NewsHandler handler) { m_newsHandler = std::move(handler); }

protected:
    bool newsWatched() const { return static_cast<bool>(m_newsHandler); }
    void tellNews() const
    {
        if (m_newsHandler)
            m_newsHandler();
    }

private:
    NewsHandler m_newsHandler;
};

} // namespace platform
