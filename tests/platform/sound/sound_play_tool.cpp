// Plays one file through the real player, waits for it and exits, as the program does when
// it closes right after the alarm started: sound_play_tool PATH [WAIT_MS]
#include "platform/sound/sdl_sound_player.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const long waitMs = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 30000;
    platform::SdlSoundPlayer player;
    player.play(argv[1]);
    player.waitUntilDone(std::chrono::milliseconds(waitMs));
    return 0;
}
