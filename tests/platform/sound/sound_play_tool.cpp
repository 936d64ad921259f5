// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// Plays one file through the real player, waits for it and exits, as the program does when
// it closes right after the alarm started: sound_play_tool [--at-alarm] [--until-started MS] PATH [WAIT_MS]
// The file is got ready first, as the program does at start; --at-alarm leaves that out, as
// for a file that changed since. --until-started gives the sound MS milliseconds from the
// alarm to start, as the program does, and exits with 3 where it has not.
#include "platform/sound/sdl_sound_player.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    bool atAlarm = false;
    long untilStarted = -1;
    for (; argc > 1 && argv[1][0] == '-' && argv[1][1] == '-'; --argc, ++argv) {
        if (std::strcmp(argv[1], "--at-alarm") == 0) {
            atAlarm = true;
        } else if (std::strcmp(argv[1], "--until-started") == 0 && argc > 2) {
            untilStarted = std::strtol(argv[2], nullptr, 10);
            --argc;
            ++argv;
        } else {
            return 2;
        }
    }
    if (argc < 2)
        return 2;
    const long waitMs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 30000;
    platform::SdlSoundPlayer player;
    if (!atAlarm) {
        player.prepare(argv[1]);
        player.waitUntilPrepared(std::chrono::milliseconds(waitMs));
    }
    player.play(argv[1]);
    if (untilStarted >= 0 && !player.waitUntilStarted(std::chrono::milliseconds(untilStarted)))
        return 3;
    player.waitUntilDone(std::chrono::milliseconds(waitMs));
    return 0;
}
