// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <chrono>

namespace platform {

// Plays the alarm beside the program's thread.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Starts playing the file, or the default sound when it cannot be played, and returns at once.
    virtual bool play(const char* path) = 0;
    // Gets ready to play the file, so that a later play() of it starts at once; returns at once.
    virtual void prepare(const char* path) = 0;
    // Blocks until the sound started last has finished, or the timeout has passed.
    virtual void waitUntilDone(std::chrono::milliseconds timeout) = 0;
    // Blocks until the sound asked for last has started to play, or has failed, or sinceAsked
    // has passed since play() was called; true when it started. A player that plays nothing
    // that can fail to start (the tests' and the benches' stand-ins) says it started.
    virtual bool waitUntilStarted(std::chrono::milliseconds /*sinceAsked*/) { return true; }
};

} // namespace platform
