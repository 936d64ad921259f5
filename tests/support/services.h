// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include "tests/support/process.h"
#include "tests/support/session_bus.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The desktop services that tests of the real thing need, each on a display or
// socket of its own, started by the test and stopped again by process id.
namespace testsupport {

// An X server of its own (Xvfb), on the first free display number.
class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "1024x768x24");
    const std::string& display() const { return m_display; } // ":N"
    pid_t pid() const { return m_process->pid(); }
    // Stops the server now, for tests of a server that goes away.
    void stop() { m_process->stop(); }

private:
    TempDir m_dir;
    std::string m_display;
    std::unique_ptr<Process> m_process;
};

// openbox on the given display, ready once it has announced itself on the root window.
class WindowManager {
public:
    explicit WindowManager(const std::string& display);
    pid_t pid() const { return m_process->pid(); }

private:
    TempDir m_dir;
    std::unique_ptr<Process> m_process;
};

// A sound server of its own that speaks PulseAudio's protocol, with one null sink "tamble"
// whose monitor can be recorded: PulseAudio itself, or PipeWire with its session manager
// (WirePlumber) and pipewire-pulse, as the desktops of Debian 12 and 13 run it, with the sink
// in PipeWire's own configuration.
class PulseServer {
public:
    enum class Kind { PulseAudio, PipeWire };
    explicit PulseServer(Kind kind = Kind::PulseAudio);
    ~PulseServer();
    Kind kind() const { return m_kind; }
    // The value for PULSE_SERVER.
    std::string server() const { return "unix:" + m_socket; }
    // What a client of the user's session has in its environment to reach this server: the
    // PulseAudio socket, and on PipeWire its own (for pw-play, say).
    std::map<std::string, std::string> clientEnv() const;
    // The process that clients talk to (pipewire-pulse on PipeWire).
    pid_t pid() const { return m_process->pid(); }
    void stop();
    // Stops the server (all of PipeWire's processes) by its pid and starts a new one on the same
    // socket, as a user's sound server restarts; returns once the new one answers. Its clients
    // must connect again.
    void restart();
    // True while a client that gave this application name is connected.
    bool hasClient(const std::string& applicationName) const;

private:
    Kind m_kind;
    TempDir m_dir;
    std::string m_socket;
    std::unique_ptr<Process> m_process;
    // PipeWire's graph and session manager, behind pipewire-pulse, and the session bus that
    // WirePlumber 0.4 does not start without; the bus stays over a restart, as a user's does.
    std::unique_ptr<SessionBus> m_bus;
    std::unique_ptr<Process> m_pipewire;
    std::unique_ptr<Process> m_sessionManager;

    void start();
    void startPipeWire();
};

// How a test's name shows the kind of server.
inline void PrintTo(PulseServer::Kind kind, std::ostream* os)
{
    *os << (kind == PulseServer::Kind::PipeWire ? "PipeWire" : "PulseAudio");
}

// Records what the null sink plays (its monitor) into a WAV file until stopped.
class SinkRecorder {
public:
    SinkRecorder(const PulseServer& pulse, std::string wavPath);
    // Stops recording once the file holds what the sink has played until now (a loaded machine
    // hands it on late), or after 5 s; the file is complete afterwards.
    void stop();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::unique_ptr<Process> m_process;
    // The file's size when the monitor's data began to flow, and when that was.
    std::uintmax_t m_flowingSize = 0;
    std::chrono::steady_clock::time_point m_flowingSince;
};

// A stand-in sound card for programs that play through ALSA with no sound server: a HOME of its
// own whose ~/.asoundrc makes the default device a file plugin writing into a named pipe, which
// this reads at a card's pace (44,100 frames of 16-bit stereo a second, by the clock) with the
// pipe's capacity as the card's buffer. The machine has no sound hardware, and ALSA's null
// device takes any amount of sound at once, so only this keeps real time.
class AlsaCard {
public:
    explicit AlsaCard(int bufferFrames);
    ~AlsaCard();
    AlsaCard(const AlsaCard&) = delete;
    AlsaCard& operator=(const AlsaCard&) = delete;

    // The value for HOME of the program that plays.
    const std::string& home() const { return m_dir.path(); }
    // Stops once the player has closed the device and the card has played what it was given
    // (five seconds at most), and writes what the card played, from its first frame, to a WAV.
    void stop(const std::string& wavPath);
    // The frames that the card played, once stopped.
    std::size_t frames() const;
    // When the card took its first frame (the frames after it follow at its pace), once stopped;
    // the epoch where it took none.
    std::chrono::steady_clock::time_point started() const;

private:
    struct Reader;
    TempDir m_dir;
    std::unique_ptr<Reader> m_reader;
};

// The caption of the program's main window, by which the checks know it.
inline constexpr const char* kMainCaption = "Tamble'95 0.5";
// A recorded sample above this part of full scale is the alarm, not the silence around it.
inline constexpr double kLoud = 0.05;

// What sox says of a recording: its length and loudness.
struct SoundStats {
    double lengthSeconds = 0;
    double maxAmplitude = 0; // 0..1
    double rmsAmplitude = 0;
};
SoundStats measureSound(const std::string& wavPath);
// The rate of monoSamples.
inline constexpr int kSampleRate = 44100;
// A sound file's samples, mixed to one channel at kSampleRate, as parts of full scale (-1..1).
std::vector<double> monoSamples(const std::string& path);
// Seconds from the start of the recording to the first sample above the threshold; negative if none.
double firstSoundAt(const std::string& wavPath, double threshold = 0.01);

} // namespace testsupport
