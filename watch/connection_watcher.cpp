// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "watch/connection_watcher.h"

#include "platform/desktop_api.h"
#include "watch/watch_state.h"

#include <cstring>

namespace watch {
namespace {

// Longest title a test looks at, with its NUL; connect strings are far shorter.
constexpr int kTitleBufferSize = 1000;

} // namespace

void ClearWatchFlags()
{
    ConnectionFound = false;
    CloseRequested = false;
}

void Timer1Timer(TickHost& host, const SettingsInForce& settings)
{
    if (ConnectionFound)
        host.stopTimer();
    else
        platform::EnumWindows(&CheckWindowTitle, reinterpret_cast<platform::LPARAM>(&settings));

    if (CloseRequested)
        host.closeMainWindow();
}

int CheckWindowTitle(platform::HWND window, platform::LPARAM lParam)
{
    int answer = 1;
    char title[kTitleBufferSize];
    title[0] = '\0';
    platform::GetWindowText(window, title, kTitleBufferSize);
    title[kTitleBufferSize - 1] = '\0';

    // Read in place every time: the Options dialog may have changed it since the last window.
    const auto& settings = *reinterpret_cast<const SettingsInForce*>(lParam);
    const char* connectString = settings.ConnectString;
    const std::size_t n = ::strnlen(connectString, 255);
    // Byte for byte, to the first difference. The title's NUL differs from every byte of the
    // connect string, so a title shorter than n bytes never matches. (strncmp's wide reads of a
    // buffer that was written just now wait for the writes to land: twice the cost of a walk.)
    std::size_t same = 0;
    while (same < n && title[same] == connectString[same])
        ++same;
    if (same < n)
        return answer;
    if (!platform::IsWindowVisible(window))
        return answer;

    ConnectionFound = true;
    platform::sndPlaySound(settings.ConnectWAV, platform::SND_ASYNC);
    answer = 0;
    if (settings.AutoClose)
        CloseRequested = true;
    return answer;
}

} // namespace watch
