#pragma once

#include "platform/sound/sound_player.h"

#include <memory>

namespace platform {

// Plays sound files through SDL2_mixer on a thread of its own, which holds the audio
// device only while a sound plays. Getting a file ready decodes it ahead and connects to the
// sound server, so that the alarm need only open the device.
class SdlSoundPlayer final : public SoundPlayer {
public:
    // Make it while the program has no other thread: SDL's start may fork.
    SdlSoundPlayer();
    ~SdlSoundPlayer() override;
    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    // Always true: a sound that cannot be played is replaced by the default one, and a
    // missing sound device is reported on standard error.
    bool play(const char* path) override;
    void prepare(const char* path) override;
    void waitUntilDone(std::chrono::milliseconds timeout) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
