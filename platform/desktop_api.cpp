#include "platform/desktop_api.h"

namespace platform {
namespace {

WindowList* g_windows = nullptr;
SoundPlayer* g_sound = nullptr;
WindowListLostHandler g_lostHandler = nullptr;
bool g_lostReported = false;

} // namespace

void EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    if (!g_windows)
        return;
    g_windows->enumWindows(proc, lParam);
    // Checked after the walk, as the list itself only learns of the loss when it reads.
    if (g_lostHandler && !g_lostReported && g_windows->connectionLost()) {
        g_lostReported = true;
        g_lostHandler(g_windows->lostMessage());
    }
}

void setWindowListLostHandler(WindowListLostHandler handler)
{
    g_lostHandler = handler;
    g_lostReported = false;
}

int GetWindowText(HWND window, char* buffer, int count)
{
    if (!g_windows) {
        if (count > 0)
            buffer[0] = '\0';
        return 0;
    }
    return g_windows->windowText(window, buffer, count);
}

bool IsWindowVisible(HWND window)
{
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
