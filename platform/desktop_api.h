// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "platform/sound/sound_player.h"
#include "platform/window_list.h"

#include <string>

// The few desktop calls the watcher makes, as free functions over the window list
// and sound player that the program (or a test) installs for the current scope.
namespace platform {

inline constexpr unsigned SND_ASYNC = 0x0001;

void EnumWindows(WNDENUMPROC proc, LPARAM lParam);
int GetWindowText(HWND window, char* buffer, int count);
bool IsWindowVisible(HWND window);
// Only SND_ASYNC is supported: the call never waits for the sound.
bool sndPlaySound(const char* path, unsigned flags);
// Tells the sound player which file the alarm would play now, so that it is ready before the find.
void prepareSound(const char* path);

// Called once, after the first walk that finds the installed window list lost for good.
using WindowListLostHandler = void (*)(const std::string& message);
void setWindowListLostHandler(WindowListLostHandler handler);

// True while EnumWindows walks the installed list (a nested event loop may run inside a walk):
// the list must not be swapped then.
bool walkUnderWay();

// Installs a window list and a sound player for as long as it lives; scopes nest.
class ScopedDesktop final {
public:
    ScopedDesktop(WindowList& windows, SoundPlayer& sound);
    ~ScopedDesktop();
    ScopedDesktop(const ScopedDesktop&) = delete;
    ScopedDesktop& operator=(const ScopedDesktop&) = delete;

private:
    WindowList* m_previousWindows;
    SoundPlayer* m_previousSound;
};

} // namespace platform
