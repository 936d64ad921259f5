// Plays one file through the real player, waits for it and exits, as the program does when
// it closes right after the alarm started: sound_play_tool [--at-alarm] PATH [WAIT_MS]
// The file is got ready first, as the program does at start; --at-alarm leaves that out, as
// for a file that changed since.
#include "platform/sound/sdl_sound_player.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    const bool atAlarm = argc > 1 && std::strcmp(argv[1], "--at-alarm") == 0;
    argv += atAlarm;
    argc -= atAlarm;
    if (argc < 2)
        return 2;
    const long waitMs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 30000;
    platform::SdlSoundPlayer player;
    if (!atAlarm) {
        player.prepare(argv[1]);
        player.waitUntilPrepared(std::chrono::milliseconds(waitMs));
    }
    player.play(argv[1]);
    player.waitUntilDone(std::chrono::milliseconds(waitMs));
    return 0;
}
