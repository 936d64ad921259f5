// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/window_list.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// The X11 desktop's top-level client windows, mirrored from X events on a connection of
// our own, so that a walk over a quiet desktop talks to the server not at all.
class X11WindowList final : public WindowList {
public:
    // The display could not be opened; what() names it.
    class DisplayError final : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws DisplayError, with the same message as the constructor, when the display cannot be
    // opened; for callers that must know before anything else connects to it.
    static void checkDisplay(const std::string& displayName = {});

    // Opens the display (empty: $DISPLAY) and reads the desktop once; throws DisplayError.
    explicit X11WindowList(const std::string& displayName = {});
    ~X11WindowList() override;
    X11WindowList(const X11WindowList&) = delete;
    X11WindowList& operator=(const X11WindowList&) = delete;

    void enumWindows(WNDENUMPROC proc, LPARAM lParam) override;
    int windowText(HWND window, char* buffer, int count) override;
    bool isWindowVisible(HWND window) override;

    // True once the X server has gone away; walks then report no windows.
    bool connectionLost() const override;
    std::string lostMessage() const override;
    // The connection's socket; readEvents() applies what came and reads what it calls for.
    int eventDescriptor() const override;
    void readEvents() override;
    bool mayReadLate() const override { return true; }
    // Times this list has waited on the server since it was opened, for diagnostics.
    std::uint64_t roundTrips() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
