// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The alarm's own start: from the player's play() (the find's sndPlaySound) to the first loud
// sample that the sound stack renders, with the player made as the program makes it at start and
// left alone a while before the alarm, as the program is while it watches; beside it, in the same
// runs, the stack's own players started at that moment with the same file.
//   start     PulseAudio's null sink stays up; beside paplay
//   restart   the sound server is stopped by its pid and started again on the same socket
//             between the player's start and the alarm
//   pipewire  PipeWire's null sink (pipewire-pulse, WirePlumber); beside paplay and pw-play
//   alsa      no sound server: ALSA's default device into a stand-in card read at a card's
//             pace, with a buffer of 1,024 frames; beside aplay
// A program to run by hand, not a test; see bench/README.md.
//
//   sound_bench [start|restart|pipewire|alsa]... [--quick] [--runs N] [--file PATH] [--recorder-ms N]

#include "bench/bench_desktop.h"
#include "platform/sound/sdl_sound_player.h"
#include "tests/support/services.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

using bench::ms;
using bench::now;

using testsupport::kLoud;

// The player as the program holds it: made at start, told the configured file, and asked to
// play when the parent signals the find. Prints "ready", then "played <time>".
int child(const std::string& path)
{
    sigset_t find;
    sigemptyset(&find);
    sigaddset(&find, SIGUSR1);
    // Blocked before the player's threads exist, so that they inherit the mask.
    pthread_sigmask(SIG_BLOCK, &find, nullptr);
    platform::SdlSoundPlayer player;
    player.prepare(path.c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&find, &signal);
    const double t = now();
    player.play(path.c_str());
    std::printf("played %.9f\n", t);
    std::fflush(stdout);
    player.waitUntilDone(std::chrono::seconds(30));
    return 0;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Options : bench::ProgramOptions {
    std::string file;
    int recorderMs = 1;
};

// What played the alarm in a run: the program's player, or a tool of the stack's.
struct Player {
    std::string name;
    std::vector<std::string> argv; // empty: the program's player
    std::vector<double> latency;
    int failures = 0;
};

// One alarm: the player started, left alone a while, then asked to play; returns when it asked
// (for a tool: when it was started) and whether it ended cleanly.
struct Played {
    double at = 0;
    bool clean = false;
    std::string out;
};
Played playOnce(const Player& player, const std::string& path, const std::map<std::string, std::string>& env,
                const std::string& log, double settle, const std::function<void()>& beforeAlarm = {})
{
    Played played;
    if (!player.argv.empty()) {
        bench::sleepSeconds(settle);
        std::vector<std::string> argv = player.argv;
        argv.push_back(path);
        bench::Child tool(argv, env, log);
        played.at = tool.startTime();
        played.clean = tool.waitExit(35) && tool.exitedCleanly();
        played.out = readAll(log);
        return played;
    }
    bench::Child child({SOUND_BENCH_BINARY, "--child", path}, env, log);
    const double deadline = now() + 10;
    while (readAll(log).find("ready\n") == std::string::npos && now() < deadline)
        bench::sleepSeconds(0.005);
    bench::sleepSeconds(settle);
    if (beforeAlarm)
        beforeAlarm();
    ::kill(child.pid(), SIGUSR1);
    const bool exited = child.waitExit(35).has_value();
    played.out = readAll(log);
    const auto at = played.out.find("played ");
    played.at = at == std::string::npos ? 0 : std::strtod(played.out.c_str() + at + 7, nullptr);
    played.clean = exited && child.exitedCleanly() && at != std::string::npos;
    return played;
}

void record(Player& player, int run, const Played& played, std::optional<double> heardAt)
{
    if (!played.clean || !heardAt) {
        std::printf("run %2d %-8s FAILED (sound %s): %s\n", run, player.name.c_str(), heardAt ? "heard" : "none",
                    played.out.c_str());
        ++player.failures;
        return;
    }
    player.latency.push_back(*heardAt - played.at);
    std::printf("run %2d %-8s %6.1f ms\n", run, player.name.c_str(), ms(*heardAt - played.at));
}

int report(const std::vector<Player>& players)
{
    int failures = 0;
    for (const Player& p : players) {
        std::printf("%s over %zu runs (%d failed):\n", p.name.c_str(), p.latency.size(), p.failures);
        bench::printStats(("  " + p.name + ": start -> first loud sample").c_str(), p.latency);
        failures += p.failures;
    }
    return failures == 0 ? 0 : 1;
}

std::string benchFile(const Options& o, const testsupport::TempDir& dir)
{
    if (!o.file.empty())
        return o.file;
    const std::string path = dir.file("tone.wav");
    bench::makeTone(path, 0.1, 0.8);
    return path;
}

// On a sound server that speaks PulseAudio's protocol, recorded at its null sink's monitor.
int measure(const Options& o, testsupport::PulseServer::Kind kind, bool restart)
{
    const bool pipewire = kind == testsupport::PulseServer::Kind::PipeWire;
    const int runs = o.quick ? 8 : o.runs;
    std::printf("\n== %s: start -> first loud sample at the null sink's monitor (%d ms), %d runs%s\n",
                restart ? "restart" : pipewire ? "pipewire" : "start", o.recorderMs, runs,
                restart ? ", the sound server restarted between the player's start and the alarm" : "");
    auto pulse = std::make_unique<testsupport::PulseServer>(kind);
    testsupport::TempDir dir;
    const std::string path = benchFile(o, dir);
    auto recorder = std::make_unique<bench::MonitorRecorder>(pulse->server(), o.recorderMs);
    if (!recorder->waitSteady(10)) {
        std::fprintf(stderr, "the recording does not flow steadily\n");
        return 1;
    }
    std::vector<Player> players{{"tamble", {}, {}, 0}};
    if (!restart)
        players.push_back({"paplay", {"paplay"}, {}, 0});
    if (pipewire && !restart)
        players.push_back({"pw-play", {"pw-play"}, {}, 0});
    std::mt19937 random(4321);
    std::uniform_real_distribution<double> settle(0.3, 0.4);
    bool recorderLost = false;
    const auto restartServer = [&] {
        recorder.reset();
        pulse->restart();
        recorder = std::make_unique<bench::MonitorRecorder>(pulse->server(), o.recorderMs);
        recorderLost = !recorder->waitSteady(10);
    };
    for (int run = 1; run <= runs; ++run) {
        // Each in turn first, so that no player always follows another.
        for (std::size_t k = 0; k < players.size(); ++k) {
            Player& player = players[(k + std::size_t(run)) % players.size()];
            const std::string log = dir.file(player.name + "-" + std::to_string(run) + ".log");
            const Played played = playOnce(player, path, pulse->clientEnv(), log, settle(random),
                                           restart ? std::function<void()>(restartServer) : std::function<void()>());
            if (recorderLost) {
                std::fprintf(stderr, "the recording does not flow steadily after the restart\n");
                return 1;
            }
            std::optional<double> heardAt;
            if (played.at > 0)
                if (const auto sound = recorder->firstLoudAfter(played.at, kLoud, 5))
                    heardAt = sound->time;
            record(player, run, played, heardAt);
        }
    }
    return report(players);
}

// With no sound server: ALSA's default device into a stand-in card of 1,024 frames, which plays
// from its first frame at 44,100 a second, so that a frame's number gives its time.
int measureAlsa(const Options& o)
{
    const int runs = o.quick ? 8 : o.runs;
    std::printf("\n== alsa: start -> first loud sample at a stand-in card (1,024 frames), %d runs\n", runs);
    testsupport::TempDir dir;
    const std::string path = benchFile(o, dir);
    std::filesystem::create_directories(dir.file("run"));
    std::vector<Player> players{{"tamble", {}, {}, 0}, {"aplay", {"aplay", "-q"}, {}, 0}};
    std::mt19937 random(4321);
    std::uniform_real_distribution<double> settle(0.3, 0.4);
    for (int run = 1; run <= runs; ++run) {
        for (std::size_t k = 0; k < players.size(); ++k) {
            Player& player = players[(k + std::size_t(run)) % players.size()];
            const std::string log = dir.file(player.name + "-" + std::to_string(run) + ".log");
            testsupport::AlsaCard card(1024);
            const Played played = playOnce(player, path,
                                           {{"HOME", card.home()},
                                            {"PULSE_SERVER", "unix:" + dir.file("no-server")},
                                            {"XDG_RUNTIME_DIR", dir.file("run")},
                                            {"JACK_NO_START_SERVER", "1"}},
                                           log, settle(random));
            const std::string wav = dir.file(player.name + "-" + std::to_string(run) + ".wav");
            card.stop(wav);
            std::optional<double> heardAt;
            const double first = testsupport::firstSoundAt(wav, kLoud);
            if (card.frames() > 0 && first >= 0)
                heardAt = std::chrono::duration<double>(card.started().time_since_epoch()).count() + first;
            record(player, run, played, heardAt);
        }
    }
    return report(players);
}

} // namespace

int main(int argc, char** argv)
{
    using Kind = testsupport::PulseServer::Kind;
    if (argc == 3 && std::string(argv[1]) == "--child")
        return child(argv[2]);
    auto parse = [&] {
        Options o;
        const auto more = [&](const std::string& option, const std::function<std::string()>& value) {
            if (option == "--file")
                o.file = value();
            else if (option == "--recorder-ms")
                o.recorderMs = std::stoi(value());
            else
                return false;
            return true;
        };
        static_cast<bench::ProgramOptions&>(o) = bench::parseProgramOptions(
            argc, argv, {"start", "restart", "pipewire", "alsa"},
            "sound_bench [start|restart|pipewire|alsa]... [--quick] [--runs N] [--file PATH] [--recorder-ms N]", more);
        return o;
    };
    return bench::runBench<Options>("sound_bench", SOUND_BENCH_BINARY, parse,
                                    {{"start", [](const Options& o) { return measure(o, Kind::PulseAudio, false); }},
                                     {"restart", [](const Options& o) { return measure(o, Kind::PulseAudio, true); }},
                                     {"pipewire", [](const Options& o) { return measure(o, Kind::PipeWire, false); }},
                                     {"alsa", [](const Options& o) { return measureAlsa(o); }}});
}
