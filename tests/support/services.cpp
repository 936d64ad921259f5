// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "tests/support/services.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

XvfbServer::XvfbServer(const std::string& screen)
{
    // Xvfb writes its display number to the descriptor we give it, so no numbers are guessed.
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    m_process = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                 "-nolisten", "tcp", "-noreset", "-auth", "/dev/null"},
        std::map<std::string, std::string>{}, m_dir.file("xvfb.log"));
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 15000) > 0) {
        char c;
        ssize_t n = ::read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start: " + readFile(m_dir.file("xvfb.log")));
    m_display = ":" + number;
}

WindowManager::WindowManager(const std::string& display)
{
    m_process = std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable"},
                                          std::map<std::string, std::string>{{"DISPLAY", display},
                                                                             {"HOME", m_dir.path()}},
                                          m_dir.file("openbox.log"));
    // openbox sets _NET_SUPPORTING_WM_CHECK on the root once it manages the screen.
    bool ready = waitFor(
        [&] {
            int code = 0;
            std::string out = runCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &code, {{"DISPLAY", display}});
            return code == 0 && out.find("window id") != std::string::npos;
        },
        std::chrono::seconds(15), std::chrono::milliseconds(20));
    if (!ready)
        throw std::runtime_error("openbox did not start: " + readFile(m_dir.file("openbox.log")));

    // openbox announces itself a little before it manages new windows: one mapped in
    // that gap stays unmanaged for good. A probe window that gets WM_STATE proves it is
    // ready; a probe that fell into the gap is replaced by a fresh one.
    const std::map<std::string, std::string> env{{"DISPLAY", display}};
    auto managed = [&] {
        std::string id = runCommand({"xdotool", "search", "--name", "^tamble-wm-probe$"}, nullptr, env);
        if (id.empty())
            return false;
        id = id.substr(0, id.find('\n'));
        return runCommand({"xprop", "-id", id, "WM_STATE"}, nullptr, env).find("Normal") != std::string::npos;
    };
    bool managing = false;
    for (int attempt = 0; attempt < 10 && !managing; ++attempt) {
        Process probe({"xmessage", "-title", "tamble-wm-probe", "probe"}, env);
        managing = waitFor(managed, std::chrono::seconds(2), std::chrono::milliseconds(20));
        probe.stop();
        // The next probe must not find this one's window.
        waitFor([&] { return runCommand({"xdotool", "search", "--name", "^tamble-wm-probe$"}, nullptr, env).empty(); },
                std::chrono::seconds(2), std::chrono::milliseconds(10));
    }
    if (!managing)
        throw std::runtime_error("openbox does not manage windows: " + readFile(m_dir.file("openbox.log")));
}

PulseServer::PulseServer(Kind kind)
    : m_kind(kind)
    , m_socket(m_dir.file("native"))
{
    if (m_kind == Kind::PipeWire)
        startPipeWire();
    start();
}

PulseServer::~PulseServer()
{
    stop();
}

void PulseServer::stop()
{
    // The client's end first, then the session manager, then the graph they both hang on.
    for (auto* process : {&m_process, &m_sessionManager, &m_pipewire})
        if (*process)
            (*process)->stop();
}

void PulseServer::restart()
{
    stop();
    if (m_kind == Kind::PipeWire)
        startPipeWire();
    start();
}

bool PulseServer::hasClient(const std::string& applicationName) const
{
    return runCommand({"pactl", "list", "clients"}, nullptr, {{"PULSE_SERVER", server()}})
               .find("application.name = \"" + applicationName + "\"") != std::string::npos;
}

std::map<std::string, std::string> PulseServer::clientEnv() const
{
    std::map<std::string, std::string> env{{"PULSE_SERVER", server()}};
    if (m_kind == Kind::PipeWire) {
        env["XDG_RUNTIME_DIR"] = m_dir.file("run");
        env["PIPEWIRE_RUNTIME_DIR"] = m_dir.file("run");
    }
    return env;
}

void PulseServer::startPipeWire()
{
    namespace fs = std::filesystem;
    const std::string config = m_dir.file("config");
    // The sink comes from PipeWire's own configuration, so that it is there again after a
    // restart; at the rate the player and the recorder use, so nothing is resampled.
    fs::create_directories(config + "/pipewire/pipewire.conf.d");
    std::ofstream(config + "/pipewire/pipewire.conf.d/50-tamble-sink.conf")
        << "context.properties = { default.clock.rate = 44100 }\n"
           "context.objects = [\n"
           "  { factory = adapter\n"
           "    args = {\n"
           "      factory.name = support.null-audio-sink\n"
           "      node.name = \"tamble\"\n"
           "      node.description = \"Tamble test sink\"\n"
           "      media.class = \"Audio/Sink\"\n"
           "      audio.rate = 44100\n"
           "      audio.position = [ FL FR ]\n"
           "      monitor.channel-volumes = true\n"
           "      object.linger = true\n"
           "    }\n"
           "  }\n"
           "]\n";
    fs::create_directories(config + "/pipewire/pipewire-pulse.conf.d");
    std::ofstream(config + "/pipewire/pipewire-pulse.conf.d/50-tamble-socket.conf")
        << "pulse.properties = { server.address = [ \"unix:" << m_socket << "\" ] }\n";
    // WirePlumber 0.4 (Debian 12) quits where its Bluetooth monitor finds no systemd-logind, as
    // in a chroot or a container.
    fs::create_directories(config + "/wireplumber/bluetooth.lua.d");
    std::ofstream(config + "/wireplumber/bluetooth.lua.d/60-tamble-no-logind.lua")
        << "bluez_monitor.properties[\"with-logind\"] = false\n";
    if (!m_bus)
        m_bus = std::make_unique<SessionBus>();
    fs::create_directories(m_dir.file("run"));
    ::chmod(m_dir.file("run").c_str(), 0700);
    const std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", m_dir.file("run")},
                                                 {"XDG_CONFIG_HOME", config},
                                                 {"XDG_STATE_HOME", m_dir.file("state")},
                                                 {"HOME", m_dir.path()},
                                                 {"PIPEWIRE_RUNTIME_DIR", m_dir.file("run")},
                                                 {"DBUS_SESSION_BUS_ADDRESS", m_bus->address()},
                                                 {"DISPLAY", ""},
                                                 {"WAYLAND_DISPLAY", ""}};
    m_pipewire = std::make_unique<Process>(std::vector<std::string>{"pipewire"}, env, m_dir.file("pipewire.log"));
    if (!waitFor([&] { return socketAccepts(m_dir.file("run/pipewire-0")); }, std::chrono::seconds(15)))
        throw std::runtime_error("pipewire did not start: " + readFile(m_dir.file("pipewire.log")));
    m_sessionManager =
        std::make_unique<Process>(std::vector<std::string>{"wireplumber"}, env, m_dir.file("wireplumber.log"));
    m_process = std::make_unique<Process>(std::vector<std::string>{"pipewire-pulse"}, env, m_dir.file("pulse.log"));
}

void PulseServer::start()
{
    if (m_kind == Kind::PulseAudio)
        m_process = std::make_unique<Process>(
            std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                                     "--use-pid-file=no", "--system=no", "-L",
                                     "module-native-protocol-unix socket=" + m_socket + " auth-anonymous=1", "-L",
                                     "module-null-sink sink_name=tamble rate=44100 channels=2", "-L",
                                     "module-always-sink", "--log-target=stderr"},
            std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", m_dir.path()},
                                               {"HOME", m_dir.path()},
                                               {"PULSE_STATE_PATH", m_dir.file("state")},
                                               {"PULSE_RUNTIME_PATH", m_dir.file("runtime")}},
            m_dir.file("pulse.log"));
    const auto logs = [&] {
        std::string text = readFile(m_dir.file("pulse.log"));
        if (m_kind == Kind::PipeWire)
            text += "\n--- pipewire:\n" + readFile(m_dir.file("pipewire.log")) + "\n--- wireplumber:\n" +
                    readFile(m_dir.file("wireplumber.log"));
        return text;
    };
    if (!waitFor([&] { return socketAccepts(m_socket); }, std::chrono::seconds(15)))
        throw std::runtime_error("the sound server did not start: " + logs());
    // Ready once the server names the sink its default: on PipeWire the session manager does,
    // and only then links streams to it.
    bool ready = waitFor(
        [&] {
            return runCommand({"pactl", "info"}, nullptr, {{"PULSE_SERVER", server()}}).find("Default Sink: tamble\n") !=
                   std::string::npos;
        },
        std::chrono::seconds(15), std::chrono::milliseconds(20));
    if (!ready)
        throw std::runtime_error("the sound server does not answer with its sink: " + logs());
}

SinkRecorder::SinkRecorder(const PulseServer& pulse, std::string wavPath)
    : m_path(std::move(wavPath))
{
    m_process = std::make_unique<Process>(
        std::vector<std::string>{"parec", "-d", "tamble.monitor", "--file-format=wav", "--latency-msec=10", m_path},
        std::map<std::string, std::string>{{"PULSE_SERVER", pulse.server()}});
    // Recording has begun once parec's stream shows on the server. A recorder that never starts
    // must fail the test here, not later as a silence that looks like a missing alarm.
    const bool streaming = waitFor(
        [&] {
            std::string out = runCommand({"pactl", "list", "short", "source-outputs"}, nullptr,
                                         {{"PULSE_SERVER", pulse.server()}});
            return !out.empty();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(10));
    if (!streaming)
        throw std::runtime_error("parec's stream did not show on the test's PulseAudio within 10 s");
    // An idle null sink wakes only every 2 s and takes the recorder's low latency at that wake;
    // until then nothing is captured and a new stream starts late, so wait for data to flow.
    const bool flowing = waitFor(
        [&] {
            std::error_code ec;
            auto size = std::filesystem::file_size(m_path, ec);
            return !ec && size > 4096;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(10));
    if (!flowing)
        throw std::runtime_error("parec recorded nothing from the null sink's monitor within 5 s: " + m_path);
    std::error_code ec;
    m_flowingSize = std::filesystem::file_size(m_path, ec);
    m_flowingSince = std::chrono::steady_clock::now();
}

void SinkRecorder::stop()
{
    // The running sink plays on the clock and its monitor hands each moment on, a few ms late
    // on a quiet machine and much later on a loaded one: wait until the file holds as much as
    // the sink has played since the data began to flow (less 50 ms), by the WAV header's byte
    // rate.
    if (m_process->running()) {
        std::uint32_t byteRate = 0;
        std::ifstream header(m_path, std::ios::binary);
        header.seekg(28);
        header.read(reinterpret_cast<char*>(&byteRate), sizeof byteRate);
        if (byteRate == 0 || byteRate > 1'000'000)
            byteRate = 44100 * 2 * 2;
        const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_flowingSince).count();
        const auto target = m_flowingSize + static_cast<std::uintmax_t>(std::max(0.0, played - 0.05) * byteRate);
        waitFor(
            [&] {
                std::error_code ec;
                const auto size = std::filesystem::file_size(m_path, ec);
                return ec || size >= target || !m_process->running();
            },
            std::chrono::seconds(5), std::chrono::milliseconds(10));
    }
    // SIGINT lets parec finish the WAV header.
    m_process->stop(SIGINT);
}

SoundStats measureSound(const std::string& wavPath)
{
    SoundStats stats;
    int code = 0;
    // sox prints its statistics on standard error.
    std::string out = runCommand({"sh", "-c", "sox \"$0\" -n stat 2>&1", wavPath}, &code);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        auto value = [&] { return std::strtod(line.substr(line.find(':') + 1).c_str(), nullptr); };
        if (line.rfind("Length (seconds):", 0) == 0)
            stats.lengthSeconds = value();
        else if (line.rfind("Maximum amplitude:", 0) == 0)
            stats.maxAmplitude = value();
        else if (line.rfind("RMS     amplitude:", 0) == 0)
            stats.rmsAmplitude = value();
    }
    return stats;
}

std::vector<double> monoSamples(const std::string& path)
{
    const std::string raw = runCommand({"sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-c", "1", "-r",
                                        std::to_string(kSampleRate), "-L", "-"});
    std::vector<double> samples(raw.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                          (static_cast<unsigned char>(raw[2 * i + 1]) << 8)) /
                     32768.0;
    return samples;
}

double firstSoundAt(const std::string& wavPath, double threshold)
{
    const std::vector<double> samples = monoSamples(wavPath);
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > threshold)
            return static_cast<double>(i) / kSampleRate;
    return -1;
}

struct AlsaCard::Reader {
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended{false}; // the writer has closed its end, and all it wrote is read
    std::chrono::steady_clock::time_point startedAt{};
    std::mutex mutex;
    std::string bytes; // what the card played, from its first frame
    std::thread thread;

    void run()
    {
        constexpr int kFrameBytes = 4;
        constexpr int kRate = 44100;
        constexpr std::size_t kBlock = 256 * kFrameBytes;
        std::optional<std::chrono::steady_clock::time_point> started;
        std::size_t got = 0;
        char block[kBlock];
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = (p.revents & POLLIN) ? ::read(fd, block, sizeof block) : 0;
            if (n <= 0) {
                if (started)
                    ended = true;
                // No writer, or the writer closed its end: wait for a next one.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (!started) {
                started = std::chrono::steady_clock::now();
                startedAt = *started;
            }
            got += std::size_t(n);
            {
                std::lock_guard lock(mutex);
                bytes.append(block, std::size_t(n));
            }
            // A card takes no frame ahead of its time: the pipe fills up behind it.
            std::this_thread::sleep_until(*started + std::chrono::microseconds(std::int64_t(got / kFrameBytes) * 1000000 / kRate));
        }
    }
};

AlsaCard::AlsaCard(int bufferFrames)
    : m_reader(std::make_unique<Reader>())
{
    const std::string pipe = m_dir.file("card");
    if (::mkfifo(pipe.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the card's pipe " + pipe);
    std::ofstream(m_dir.file(".asoundrc")) << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << pipe
                                           << "\"\n  format \"raw\"\n}\n";
    // Opened for reading first, so that the player's open for writing does not wait.
    m_reader->fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_reader->fd < 0)
        throw std::runtime_error("cannot open the card's pipe " + pipe);
    // The pipe's capacity is the card's buffer: what the player may write ahead of the card.
    if (::fcntl(m_reader->fd, F_SETPIPE_SZ, bufferFrames * 4) != bufferFrames * 4)
        throw std::runtime_error("the card's pipe does not take a buffer of " + std::to_string(bufferFrames) + " frames");
    m_reader->thread = std::thread([r = m_reader.get()] { r->run(); });
}

AlsaCard::~AlsaCard()
{
    m_reader->stopping = true;
    if (m_reader->thread.joinable())
        m_reader->thread.join();
    ::close(m_reader->fd);
}

void AlsaCard::stop(const std::string& wavPath)
{
    // What the player wrote before it closed the device is still played, as a card would.
    waitFor([&] { return m_reader->ended.load(); }, std::chrono::seconds(5));
    m_reader->stopping = true;
    if (m_reader->thread.joinable())
        m_reader->thread.join();
    const std::string& data = m_reader->bytes;
    auto le = [](std::uint32_t v, int size) {
        std::string out;
        for (int i = 0; i < size; ++i)
            out.push_back(char(v >> (8 * i)));
        return out;
    };
    const std::uint32_t size = std::uint32_t(data.size() / 4 * 4);
    std::ofstream(wavPath, std::ios::binary)
        << "RIFF" << le(36 + size, 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(2, 2) << le(44100, 4)
        << le(44100 * 4, 4) << le(4, 2) << le(16, 2) << "data" << le(size, 4) << data.substr(0, size);
}

std::size_t AlsaCard::frames() const
{
    return m_reader->bytes.size() / 4;
}

std::chrono::steady_clock::time_point AlsaCard::started() const
{
    return m_reader->startedAt;
}

} // namespace testsupport
