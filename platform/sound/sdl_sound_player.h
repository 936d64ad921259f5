// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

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
    // Stops the sound and the player's thread; one that does not stop within two seconds (a
    // sound server that stopped answering holds it) is left behind for the process's end.
    ~SdlSoundPlayer() override;
    SdlSoundPlayer(const SdlSoundPlayer&) = delete;
    SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;

    // Always true: a sound that cannot be played is replaced by the default one, and a
    // missing sound device is reported on standard error.
    bool play(const char* path) override;
    void prepare(const char* path) override;
    void waitUntilDone(std::chrono::milliseconds timeout) override;
    bool waitUntilStarted(std::chrono::milliseconds sinceAsked) override;
    // Blocks until the file asked for last has been got ready, or the timeout has passed; true
    // when it has. An alarm that comes first is played at once, and the file got ready after it.
    bool waitUntilPrepared(std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
