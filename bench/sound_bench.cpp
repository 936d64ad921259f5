// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// The alarm's own start: from the player's play() (the find's sndPlaySound) to the first loud
// sample that a PulseAudio null sink renders, with the player made as the program makes it at
// start and left alone a while before the alarm, as the program is while it watches.
//   start    the sound server stays up
//   restart  the sound server is stopped by its pid and started again on the same socket
//            between the player's start and the alarm
// A program to run by hand, not a test; see bench/README.md.
//
//   sound_bench [start|restart]... [--quick] [--runs N] [--file PATH] [--recorder-ms N]

#include "bench/bench_desktop.h"
#include "platform/sound/sdl_sound_player.h"
#include "tests/support/services.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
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

int measure(const Options& o, bool restart)
{
    const int runs = o.quick ? 8 : o.runs;
    std::printf("\n== %s: play() -> first loud sample at the null sink's monitor (%d ms), %d runs%s\n",
                restart ? "restart" : "start", o.recorderMs, runs,
                restart ? ", the sound server restarted between the player's start and the alarm" : "");
    auto pulse = std::make_unique<testsupport::PulseServer>();
    testsupport::TempDir dir;
    std::string path = o.file;
    if (path.empty()) {
        path = dir.file("tone.wav");
        bench::makeTone(path, 0.1, 0.8);
    }
    auto recorder = std::make_unique<bench::MonitorRecorder>(pulse->server(), o.recorderMs);
    if (!recorder->waitSteady(10)) {
        std::fprintf(stderr, "the recording does not flow steadily\n");
        return 1;
    }
    std::mt19937 random(4321);
    std::uniform_real_distribution<double> settle(0.3, 0.4);
    std::vector<double> latency;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        const std::string log = dir.file("child-" + std::to_string(run) + ".log");
        bench::Child player({SOUND_BENCH_BINARY, "--child", path}, {{"PULSE_SERVER", pulse->server()}}, log);
        const double deadline = now() + 10;
        while (readAll(log).find("ready\n") == std::string::npos && now() < deadline)
            bench::sleepSeconds(0.005);
        bench::sleepSeconds(settle(random));
        if (restart) {
            recorder.reset();
            pulse->restart();
            recorder = std::make_unique<bench::MonitorRecorder>(pulse->server(), o.recorderMs);
            if (!recorder->waitSteady(10)) {
                std::fprintf(stderr, "the recording does not flow steadily after the restart\n");
                return 1;
            }
        }
        ::kill(player.pid(), SIGUSR1);
        const auto exited = player.waitExit(35);
        const std::string out = readAll(log);
        const auto at = out.find("played ");
        const double played = at == std::string::npos ? 0 : std::strtod(out.c_str() + at + 7, nullptr);
        std::optional<bench::MonitorRecorder::Sound> sound;
        if (at != std::string::npos)
            sound = recorder->firstLoudAfter(played, kLoud, 5);
        if (!exited || !player.exitedCleanly() || !sound) {
            std::printf("run %2d: FAILED (sound %s, exit %s): %s\n", run, sound ? "heard" : "none",
                        exited ? (player.exitedCleanly() ? "0" : "non-zero") : "none", out.c_str());
            ++failures;
            continue;
        }
        latency.push_back(sound->time - played);
        std::printf("run %2d: %6.1f ms\n", run, ms(sound->time - played));
    }
    std::printf("over %zu runs (%d failed):\n", latency.size(), failures);
    bench::printStats("play() -> first loud sample", latency);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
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
            argc, argv, {"start", "restart"},
            "sound_bench [start|restart]... [--quick] [--runs N] [--file PATH] [--recorder-ms N]", more);
        return o;
    };
    return bench::runBench<Options>("sound_bench", SOUND_BENCH_BINARY, parse,
                                    {{"start", [](const Options& o) { return measure(o, false); }},
                                     {"restart", [](const Options& o) { return measure(o, true); }}});
}
