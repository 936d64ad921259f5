// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/desktop_api.h"

#include "platform/walk_list.h"

namespace platform {
namespace {

WindowList* g_windows = nullptr;
SoundPlayer* g_sound = nullptr;
WindowListLostHandler g_lostHandler = nullptr;
bool g_lostReported = false;
// Walks of the installed list under way: a window that a walk hands out then is one of its own.
int g_walks = 0;

// The window that a walk of the installed list has just handed out, where that is window.
const WalkList* inHand(HWND window)
{
    const WalkList* walk = g_walks > 0 ? WalkList::inHand() : nullptr;
    return walk && walk->handsOut(window) ? walk : nullptr;
}

} // namespace

void EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    if (!g_windows)
        return;
    struct Walking {
        Walking() { ++g_walks; }
        ~Walking() { --g_walks; }
    };
    {
        const Walking walking;
        g_windows->enumWindows(proc, lParam);
    }
    // Checked after the walk, as the list itself only learns of the loss when it reads.
    if (g_lostHandler && !g_lostReported && g_windows->connectionLost()) {
        g_lostReported = true;
        g_lostHandler(g_windows->lostMessage());
    }
}

bool walkUnderWay()
{
    return g_walks > 0;
}

void setWindowListLostHandler(WindowListLostHandler handler)
{
    g_lostHandler = handler;
    g_lostReported = false;
}

int GetWindowText(HWND window, char* buffer, int count)
{
    // The walk's own test reads the window in hand straight from the walk: no call through the
    // list for each window.
    if (const WalkList* walk = inHand(window))
        return walk->copyHandedOut(buffer, count);
    if (!g_windows) {
        if (count > 0)
            buffer[0] = '\0';
        return 0;
    }
    return g_windows->windowText(window, buffer, count);
}

bool IsWindowVisible(HWND window)
{
    if (const WalkList* walk = inHand(window))
        return walk->handedOutVisible();
    return g_windows && g_windows->isWindowVisible(window);
}

bool sndPlaySound(const char* path, unsigned /*flags*/)
{
    return g_sound && g_sound->play(path);
}

void prepareSound(const char* path)
{
    if (g_sound)
        g_sound->prepare(path);
}

ScopedDesktop::ScopedDesktop(WindowList& windows, SoundPlayer& sound)
    : m_previousWindows(g_windows)
    , m_previousSound(g_sound)
{
    g_windows = &windows;
    g_sound = &sound;
}

ScopedDesktop::~ScopedDesktop()
{
    g_windows = m_previousWindows;
    g_sound = m_previousSound;
}

} // namespace platform
