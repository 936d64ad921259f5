// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/sound/default_sound.h"
#include "platform/sound/sdl_sound_player.h"
#include "tests/support/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <atomic>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

namespace {

using namespace testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kThemeFile = "/usr/share/sounds/freedesktop/stereo/network-connectivity-established.oga";

void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

using testsupport::readFile;

// Makes a sound file with sox: a sine of the given length, at half of full scale.
void makeTone(const std::string& path, double seconds, const std::vector<std::string>& format = {},
              int frequency = 440)
{
    std::vector<std::string> argv{"sox", "-n"};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.insert(argv.end(), {path, "synth", std::to_string(seconds), "sine", std::to_string(frequency), "vol", "0.5"});
    int code = 0;
    runCommand(argv, &code);
    ASSERT_EQ(code, 0) << "sox could not write " << path;
}

// One note of half a second on a piano, as a type 0 MIDI file.
std::string midiNote()
{
    const std::string events = std::string("\x00\xff\x51\x03\x07\xa1\x20", 7) // 500,000 us per quarter
                               + std::string("\x00\xc0\x00", 3)              // piano
                               + std::string("\x00\x90\x45\x64", 4)          // A4 on
                               + std::string("\x87\x40\x80\x45\x40", 5)      // a quarter later, off
                               + std::string("\x00\xff\x2f\x00", 4);
    auto be32 = [](std::size_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    return "MThd" + be32(6) + std::string("\x00\x00\x00\x01\x03\xc0", 6) + "MTrk" + be32(events.size()) + events;
}

// Seconds of a sound file that are heard: the 5 ms stretches that hold a sample above 1% of full
// scale. A file cut short or played twice shows here; a stretch where a busy machine let the
// sound server run dry does not, since it says nothing of the file that was played.
double heardSeconds(const std::string& path)
{
    constexpr std::size_t window = kSampleRate / 200;
    const std::vector<double> samples = monoSamples(path);
    std::size_t loudWindows = 0;
    for (std::size_t begin = 0; begin < samples.size(); begin += window) {
        const auto end = samples.begin() + static_cast<std::ptrdiff_t>(std::min(begin + window, samples.size()));
        if (std::any_of(samples.begin() + static_cast<std::ptrdiff_t>(begin), end,
                        [](double v) { return std::abs(v) > 0.01; }))
            ++loudWindows;
    }
    return static_cast<double>(loudWindows * window) / kSampleRate;
}

double elapsedSeconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string sinkInputs(const PulseServer& pulse)
{
    return runCommand({"pactl", "list", "short", "sink-inputs"}, nullptr, {{"PULSE_SERVER", pulse.server()}});
}

// The player connects to the server once it has got the file ready, so that this also says
// the file has been read.
bool waitForPlayer(const PulseServer& pulse)
{
    return waitFor([&] { return pulse.hasClient("Tamble95"); }, 10s);
}

// A sound server of the test's own, with helpers to record what it plays.
class SoundTest : public ::testing::Test {
protected:
    explicit SoundTest(PulseServer::Kind kind = PulseServer::Kind::PulseAudio)
        : m_pulse(kind)
    {
    }

    // Runs what plays while recording the sink, and gives the recording's path.
    template <typename Play>
    std::string record(Play play)
    {
        const std::string wav = m_dir.file("recording-" + std::to_string(m_recordings++) + ".wav");
        SinkRecorder recorder(m_pulse, wav);
        play();
        // The monitor hands on what the sink played a few milliseconds late.
        std::this_thread::sleep_for(300ms);
        recorder.stop();
        return wav;
    }

    struct ToolRun {
        int status = -1;
        double seconds = 0;
        std::string stderrText;
    };
    // Plays a file in a process of its own that waits for the sound and exits; the file is got
    // ready first, as the program does at start, unless the options say --at-alarm.
    ToolRun runTool(const std::string& path, std::map<std::string, std::string> env = {},
                    std::vector<std::string> prefix = {}, const std::vector<std::string>& options = {})
    {
        env.emplace("PULSE_SERVER", m_pulse.server());
        const std::string log = m_dir.file("tool-" + std::to_string(m_recordings) + ".log");
        prefix.push_back(SOUND_PLAY_TOOL);
        prefix.insert(prefix.end(), options.begin(), options.end());
        prefix.push_back(path);
        ToolRun run;
        const auto start = Clock::now();
        Process tool(prefix, env, log);
        run.status = tool.wait(40s).value_or(-1);
        run.seconds = elapsedSeconds(start);
        run.stderrText = readFile(log);
        return run;
    }

    PulseServer m_pulse;
    TempDir m_dir;
    int m_recordings = 0;
};

// --- The files the player plays ------------------------------------------------------------

struct HeardCase {
    const char* name;
    const char* file;
    std::vector<std::string> format; // sox options for the output file
    double seconds;
};

void PrintTo(const HeardCase& c, std::ostream* os) { *os << c.name; }

// Each file decoded ahead, as the program's configured file is, and at the alarm, as a file
// that changed since, on each sound server.
class HeardFile : public SoundTest,
                  public ::testing::WithParamInterface<std::tuple<HeardCase, bool, PulseServer::Kind>> {
protected:
    HeardFile()
        : SoundTest(std::get<2>(GetParam()))
    {
    }
};

TEST_P(HeardFile, IsHeardForItsLengthAndLoudness)
{
    const auto& [c, atAlarm, server] = GetParam();
    if (std::string(c.file).ends_with(".mp3") && runCommand({"sh", "-c", "sox -h | grep -w mp3"}).empty())
        GTEST_SKIP() << "sox cannot write MP3 here (Debian package libsox-fmt-mp3)";
    const std::string path = m_dir.file(c.file);
    makeTone(path, c.seconds, c.format);

    ToolRun run;
    const std::string wav = record([&] { run = runTool(path, {}, {}, atAlarm ? std::vector<std::string>{"--at-alarm"} : std::vector<std::string>{}); });

    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.stderrText;
    EXPECT_EQ(run.stderrText, "");
    EXPECT_NEAR(heardSeconds(wav), c.seconds, 0.06);
    const SoundStats stats = measureSound(wav);
    EXPECT_NEAR(stats.maxAmplitude, 0.5, 0.08);
}

const auto kHeardCases = ::testing::Values(
    HeardCase{"wav_s16_stereo_44k", "tone.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 1.0},
    HeardCase{"wav_u8_mono_8k", "tone.wav", {"-r", "8000", "-c", "1", "-b", "8"}, 0.7},
    HeardCase{"wav_s24_48k", "tone.wav", {"-r", "48000", "-c", "2", "-b", "24"}, 0.7},
    HeardCase{"wav_float32", "tone.wav", {"-r", "44100", "-c", "1", "-e", "float", "-b", "32"}, 0.7},
    HeardCase{"wav_ima_adpcm", "tone.wav", {"-r", "22050", "-c", "1", "-e", "ima-adpcm"}, 0.7},
    HeardCase{"wav_ms_adpcm", "tone.wav", {"-r", "22050", "-c", "1", "-e", "ms-adpcm"}, 0.7},
    HeardCase{"wav_mu_law", "tone.wav", {"-r", "8000", "-c", "1", "-e", "mu-law"}, 0.7},
    HeardCase{"wav_a_law", "tone.wav", {"-r", "8000", "-c", "1", "-e", "a-law"}, 0.7},
    HeardCase{"voc_8bit", "tone.voc", {"-r", "22050", "-c", "1", "-b", "8"}, 0.7},
    HeardCase{"ogg_vorbis", "tone.ogg", {"-r", "44100", "-c", "2"}, 0.7},
    HeardCase{"flac", "tone.flac", {"-r", "44100", "-c", "2"}, 0.7},
    HeardCase{"mp3", "tone.mp3", {"-r", "44100", "-c", "2"}, 0.7},
    // No extension: the content decides, not the name.
    HeardCase{"ogg_without_extension", "tone", {"-t", "ogg", "-r", "44100", "-c", "2"}, 0.7});

std::string heardName(const ::testing::TestParamInfo<HeardFile::ParamType>& info)
{
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_at_alarm" : "_ready");
}

INSTANTIATE_TEST_SUITE_P(Formats, HeardFile,
                         ::testing::Combine(kHeardCases, ::testing::Bool(),
                                            ::testing::Values(PulseServer::Kind::PulseAudio)),
                         heardName);
// On PipeWire every format as the program plays it, got ready ahead: decoding at the alarm is
// the same on every server.
INSTANTIATE_TEST_SUITE_P(FormatsOnPipeWire, HeardFile,
                         ::testing::Combine(kHeardCases, ::testing::Values(false),
                                            ::testing::Values(PulseServer::Kind::PipeWire)),
                         heardName);

TEST_F(SoundTest, MidiFileIsHeardThroughTheSoundFont)
{
    const std::string path = m_dir.file("note.mid");
    writeFile(path, midiNote());

    ToolRun run;
    const std::string wav = record([&] { run = runTool(path); });

    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.stderrText;
    // The note lasts half a second; the instrument's release may add a little.
    const double span = heardSeconds(wav);
    EXPECT_GT(span, 0.4);
    EXPECT_LT(span, 1.5);
    EXPECT_GT(measureSound(wav).maxAmplitude, 0.02);
}

// --- The default sound ---------------------------------------------------------------------

struct DefaultCase {
    const char* name;
    const char* file;   // made in the test directory, or an absolute path taken as it is; "" passes an empty path
    const char* content; // nullptr: not made; "/": made as a directory; "|": made as a named pipe
    const char* reason;  // what the line on standard error gives as the reason
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

class DefaultSound : public SoundTest, public ::testing::WithParamInterface<DefaultCase> {
protected:
    std::string unplayablePath()
    {
        const DefaultCase& c = GetParam();
        if (!*c.file)
            return "";
        if (c.file[0] == '/')
            return c.file;
        const std::string path = m_dir.file(c.file);
        if (c.content && std::string(c.content) == "/")
            fs::create_directories(path);
        else if (c.content && std::string(c.content) == "|")
            EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        else if (c.content)
            writeFile(path, c.content);
        return path;
    }
    // Only the system's data directories: the user's own theme must not decide the test.
    std::map<std::string, std::string> systemThemeOnly() const
    {
        return {{"XDG_DATA_HOME", m_dir.file("no-data")},
                {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
                {"XDG_CONFIG_HOME", m_dir.file("no-config")},
                {"XDG_CONFIG_DIRS", m_dir.file("no-config")}};
    }
};

TEST_P(DefaultSound, UnplayableFileGivesTheThemeSound)
{
    if (!fs::exists(kThemeFile))
        GTEST_SKIP() << "the freedesktop sound theme is not installed (Debian package sound-theme-freedesktop)";
    const std::string path = unplayablePath();
    ToolRun run;
    const std::string wav = record([&] { run = runTool(path, systemThemeOnly()); });

    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.stderrText;
    // One line names the file and the reason; nothing blocks on a pipe or an endless device.
    const std::string line = "tamble95: cannot play the sound file \"" + path + "\": ";
    const std::string tail = "; playing the default sound instead\n";
    EXPECT_EQ(run.stderrText.rfind(line, 0), 0u) << run.stderrText;
    EXPECT_NE(run.stderrText.find(GetParam().reason, line.size()), std::string::npos) << run.stderrText;
    EXPECT_TRUE(run.stderrText.ends_with(tail)) << run.stderrText;
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_LT(run.seconds, 10) << "playing took too long";
    const double expected = heardSeconds(kThemeFile);
    EXPECT_NEAR(heardSeconds(wav), expected, 0.04);
    // The recorded sound cannot be longer than the theme file itself (soxi -D).
    const double fileLength = std::stod(runCommand({"soxi", "-D", kThemeFile}));
    EXPECT_LE(heardSeconds(wav), fileLength + 0.02);
}

TEST_P(DefaultSound, WithoutThemeTheOwnBeepIsHeard)
{
    const std::string path = unplayablePath();
    const std::string empty = m_dir.file("empty-data");
    fs::create_directories(empty);
    ToolRun run;
    const std::string wav = record([&] {
        run = runTool(path, {{"XDG_DATA_HOME", empty}, {"XDG_DATA_DIRS", empty}, {"XDG_CONFIG_HOME", empty},
                             {"XDG_CONFIG_DIRS", empty}});
    });

    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.stderrText;
    EXPECT_NEAR(heardSeconds(wav), platform::kFallbackBeepSeconds, 0.04);
    EXPECT_GT(measureSound(wav).maxAmplitude, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Unplayable, DefaultSound,
                         ::testing::Values(DefaultCase{"missing", "missing.wav", nullptr, "No such file or directory"},
                                           DefaultCase{"empty_path", "", nullptr, "no sound file is set"},
                                           DefaultCase{"directory", "sounds.wav", "/", "it is a folder"},
                                           DefaultCase{"named_pipe", "pipe.wav", "|", "it is a named pipe"},
                                           DefaultCase{"endless_device", "/dev/zero", nullptr, "it is a device"},
                                           DefaultCase{"text_file", "/etc/passwd", nullptr, "not a sound that can be played"},
                                           DefaultCase{"zero_bytes", "zero.wav", "", "not a sound that can be played"},
                                           DefaultCase{"text_named_wav", "notes.wav", "not a sound at all\n", "not a sound that can be played"},
                                           DefaultCase{"broken_wav_header", "broken.wav", "RIFF\x10\0\0\0WAVEfmt ", "not a sound that can be played"},
                                           DefaultCase{"text_named_mid", "notes.mid", "MThd but nothing more", "not a sound that can be played"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- No sound server: ALSA's default device ----------------------------------------------

// A stand-in card with a buffer of the given frames, and a half-second tone got ready ahead.
// Nothing caps what the player writes ahead of the card here, so whatever silence the device
// was given before the alarm's first sample would be heard as a delay of up to a whole buffer.
class AlsaOnly : public ::testing::TestWithParam<int> {};

TEST_P(AlsaOnly, AlarmIsTheCardsFirstSoundAndIsHeardForItsLength)
{
    TempDir dir;
    const std::string path = dir.file("tone.wav");
    makeTone(path, 0.5, {"-r", "44100", "-c", "2", "-b", "16"});
    fs::create_directories(dir.file("run"));
    AlsaCard card(GetParam());
    const std::string log = dir.file("tool.log");
    // No sound server to be found: an empty runtime folder and a socket that is not there.
    Process tool({SOUND_PLAY_TOOL, path},
                 {{"HOME", card.home()},
                  {"PULSE_SERVER", "unix:" + dir.file("no-server")},
                  {"XDG_RUNTIME_DIR", dir.file("run")},
                  {"JACK_NO_START_SERVER", "1"}},
                 log);
    const int status = tool.wait(20s).value_or(-1);
    const std::string wav = dir.file("card.wav");
    card.stop(wav);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(log);
    EXPECT_EQ(readFile(log), "");
    ASSERT_GT(card.frames(), 0u) << "nothing reached the card";
    // From the device's start to the alarm's first sample, one period of the player's device at
    // most (512 frames, 11.6 ms): not a buffer of silence.
    const double first = firstSoundAt(wav);
    EXPECT_GE(first, 0.0) << "the card played only silence";
    EXPECT_LT(first, 512.0 / kSampleRate) << "silence ahead of the alarm: " << first * kSampleRate << " frames";
    EXPECT_NEAR(heardSeconds(wav), 0.5, 0.03);
}

INSTANTIATE_TEST_SUITE_P(CardBuffers, AlsaOnly, ::testing::Values(1024, 4096),
                         [](const auto& info) { return "buffer_" + std::to_string(info.param) + "_frames"; });

// --- The process that ends right after starting the alarm ---------------------------------

TEST_F(SoundTest, SoundStartedBeforeTheWaitIsHeardToItsEnd)
{
    const std::string path = m_dir.file("long.wav");
    makeTone(path, 1.5);
    ToolRun run;
    const std::string wav = record([&] { run = runTool(path); });

    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.stderrText;
    EXPECT_NEAR(heardSeconds(wav), 1.5, 0.06);
    EXPECT_GE(run.seconds, 1.45) << "the process must wait for the sound";
    EXPECT_LT(run.seconds, 6.0);
}

TEST_F(SoundTest, NoSoundServerGivesOneLineAndNoCrash)
{
    const std::string path = m_dir.file("tone.wav");
    makeTone(path, 0.5);
    const std::string dead = m_dir.file("dead-socket");
    writeFile(dead, "");
    // SDL_AUDIODRIVER unset, so the player tries the server and then whatever else SDL finds.
    ToolRun run = runTool(path, {{"PULSE_SERVER", "unix:" + dead}}, {"env", "-u", "SDL_AUDIODRIVER"});
    // runTool's own PULSE_SERVER does not replace the dead one given here.
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.stderrText;
    EXPECT_LT(run.seconds, 10.0);
    ASSERT_FALSE(run.stderrText.empty());
    EXPECT_EQ(run.stderrText.back(), '\n');
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_EQ(sinkInputs(m_pulse), "") << "nothing may reach the live server";
}

// --- What never answers -------------------------------------------------------------------

// A FUSE file system whose server never answers, as a network mount whose server has gone:
// the kernel holds every lookup in it until the connection's first reply, which never comes.
// Needs root (mount(2)); closing the device ends the connection and frees what waits.
class SilentMount {
public:
    explicit SilentMount(std::string dir)
        : m_dir(std::move(dir))
    {
        fs::create_directories(m_dir);
        m_fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_fuse < 0)
            return;
        const std::string options = "fd=" + std::to_string(m_fuse) + ",rootmode=40000,user_id=0,group_id=0";
        m_mounted = ::mount("tamble-silent", m_dir.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SilentMount()
    {
        if (m_mounted)
            ::umount2(m_dir.c_str(), MNT_DETACH);
        if (m_fuse >= 0)
            ::close(m_fuse);
    }
    SilentMount(const SilentMount&) = delete;
    SilentMount& operator=(const SilentMount&) = delete;
    explicit operator bool() const { return m_mounted; }

private:
    std::string m_dir;
    int m_fuse = -1;
    bool m_mounted = false;
};

// Without a theme, so that the stand-in is our own beep, which every machine has.
std::map<std::string, std::string> noTheme(const TempDir& dir)
{
    const std::string empty = dir.file("empty-data");
    fs::create_directories(empty);
    return {{"XDG_DATA_HOME", empty}, {"XDG_DATA_DIRS", empty}, {"XDG_CONFIG_HOME", empty}, {"XDG_CONFIG_DIRS", empty}};
}

TEST_F(SoundTest, FileThatNeverOpensGivesTheDefaultSoundWithinTheBound)
{
    SilentMount mount(m_dir.file("stale"));
    if (!mount)
        GTEST_SKIP() << "cannot mount a FUSE file system here (needs root and /dev/fuse): " << std::strerror(errno);
    const std::string path = m_dir.file("stale/alarm.wav");
    // The proof that the path blocks: a stat of it does not come back. In a process of its own,
    // which is then killed: a lookup still pending would hold every later one of the same name.
    {
        Process probe({"stat", path});
        EXPECT_FALSE(probe.wait(300ms)) << "the silent mount answered";
        probe.stop(SIGKILL);
    }

    ToolRun run;
    auto env = noTheme(m_dir);
    // LeakSanitizer stops every thread at exit to look at its memory, and the one left in the
    // kernel's wait on the mount cannot stop: in a sanitizer build the exit would hang there.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    const std::string wav = record([&] { run = runTool(path, env); });

    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.stderrText;
    EXPECT_EQ(run.stderrText, "tamble95: cannot play the sound file \"" + path +
                                  "\": it did not open within half a second; playing the default sound instead\n");
    EXPECT_NEAR(heardSeconds(wav), platform::kFallbackBeepSeconds, 0.04);
    // Half a second got ready, half a second at the alarm, the beep and the process's own start.
    EXPECT_LT(run.seconds, 3.0);
}

// The server takes the connection and then says nothing, as a hung one does: no wait on it
// lasts past its bound, and the process ends all the same.
TEST_F(SoundTest, ServerThatStopsAnsweringNeitherHoldsTheAlarmNorTheEnd)
{
    const std::string path = m_dir.file("tone.wav");
    makeTone(path, 0.5);
    ASSERT_EQ(::kill(m_pulse.pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{m_pulse.pid()};

    const ToolRun run = runTool(path, {}, {}, {"--until-started", "2000"});

    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3)
        << "the sound cannot have started: " << run.status << "\n" << run.stderrText;
    // Two seconds for the sound to start, two for the player to stop, and the process's start.
    EXPECT_LT(run.seconds, 6.0) << run.stderrText;
    EXPECT_NE(run.stderrText.find("the sound player did not stop within 2 s"), std::string::npos) << run.stderrText;
}

// --- The player in this process ------------------------------------------------------------

// The player reaches the test's server through the environment, as the program reaches the user's.
class InProcess : public SoundTest {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("PULSE_SERVER");
        m_oldServer = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("PULSE_SERVER", m_pulse.server().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_oldServer)
            ::setenv("PULSE_SERVER", m_oldServer->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }

private:
    std::optional<std::string> m_oldServer;
};

// The player reaches the server once it has the file ready, but opens no stream before the
// alarm: an open one would stream silence and wake the program for every buffer.
TEST_F(InProcess, DeviceIsHeldOnlyWhileTheSoundPlays)
{
    const std::string path = m_dir.file("tone.wav");
    makeTone(path, 1.0);
    platform::SdlSoundPlayer player;
    player.prepare(path.c_str());
    ASSERT_TRUE(waitForPlayer(m_pulse)) << "the player never reached the server";
    EXPECT_EQ(sinkInputs(m_pulse), "");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sinkInputs(m_pulse), "");

    const auto start = Clock::now();
    player.play(path.c_str());
    EXPECT_TRUE(waitFor([&] { return !sinkInputs(m_pulse).empty(); }, 3s)) << "the sound never reached the server";
    player.waitUntilDone(10s);
    EXPECT_GE(elapsedSeconds(start), 0.95);
    EXPECT_EQ(sinkInputs(m_pulse), "") << "the stream must be closed when the sound has ended";

    // Idle again, the player keeps nothing open.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sinkInputs(m_pulse), "");
}

TEST_F(InProcess, PlayReturnsAtOnceAndANewSoundStopsTheOld)
{
    const std::string big = m_dir.file("big.wav");
    makeTone(big, 120.0, {"-r", "44100", "-c", "2", "-b", "16"});
    const std::string shortTone = m_dir.file("short.wav");
    makeTone(shortTone, 0.5, {}, 880);
    platform::SdlSoundPlayer player;

    double firstCall = 0;
    double secondCall = 0;
    double total = 0;
    const std::string wav = record([&] {
        const auto start = Clock::now();
        player.play(big.c_str());
        firstCall = elapsedSeconds(start);
        std::this_thread::sleep_for(400ms);
        const auto second = Clock::now();
        player.play(shortTone.c_str());
        secondCall = elapsedSeconds(second);
        player.waitUntilDone(30s);
        total = elapsedSeconds(start);
    });

    EXPECT_LT(firstCall, 0.005);
    EXPECT_LT(secondCall, 0.005);
    EXPECT_LT(total, 5.0) << "the 120 s file must have been stopped";
    // A little of the long tone, then the short one to its end.
    const double span = heardSeconds(wav);
    EXPECT_GT(span, 0.5);
    EXPECT_LT(span, 1.6);
    EXPECT_EQ(sinkInputs(m_pulse), "");
}

TEST_F(InProcess, WaitReturnsAtOnceWhenIdleAndKeepsItsTimeout)
{
    platform::SdlSoundPlayer player;
    auto start = Clock::now();
    player.waitUntilDone(5s);
    EXPECT_LT(elapsedSeconds(start), 0.05) << "nothing plays, nothing to wait for";

    const std::string path = m_dir.file("long.wav");
    makeTone(path, 5.0);
    player.play(path.c_str());
    start = Clock::now();
    player.waitUntilDone(300ms);
    const double waited = elapsedSeconds(start);
    EXPECT_GE(waited, 0.29);
    EXPECT_LT(waited, 1.0);
    // The destructor stops the sound still playing and returns.
}

// --- A file changed between getting it ready and the alarm -------------------------------

enum class Change { RewrittenKeepingSizeAndTime, RenamedOver, Removed };

struct ChangeCase {
    const char* name;
    Change change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedFile : public InProcess, public ::testing::WithParamInterface<ChangeCase> {};

// Got ready quiet, the file is then made loud (or removed, which gives the loud default
// sound): what is heard is the file as it is at the alarm.
TEST_P(ChangedFile, IsPlayedAsItIsAtTheAlarm)
{
    const std::string path = m_dir.file("alarm.wav");
    makeTone(path, 0.5, {}, 440);
    runCommand({"sox", path, m_dir.file("quiet.wav"), "vol", "0.1"});
    fs::rename(m_dir.file("quiet.wav"), path);
    const std::string loud = m_dir.file("loud.wav");
    makeTone(loud, 0.5, {}, 440);
    ASSERT_EQ(fs::file_size(loud), fs::file_size(path));

    platform::SdlSoundPlayer player;
    player.prepare(path.c_str());
    ASSERT_TRUE(waitForPlayer(m_pulse));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    switch (GetParam().change) {
    case Change::RewrittenKeepingSizeAndTime: {
        writeFile(path, readFile(loud));
        // Only the change time, which no one can set, still tells the new content from the old.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        ASSERT_EQ(after.st_ino, before.st_ino);
        break;
    }
    case Change::RenamedOver:
        fs::rename(loud, path);
        break;
    case Change::Removed:
        fs::remove(path);
        break;
    }

    const std::string wav = record([&] {
        player.play(path.c_str());
        player.waitUntilDone(10s);
    });
    // The quiet version peaks at 0.05, the loud one at 0.5, the theme's default sound at 0.28.
    EXPECT_GT(measureSound(wav).maxAmplitude, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedFile,
                         ::testing::Values(ChangeCase{"rewritten_keeping_size_and_time", Change::RewrittenKeepingSizeAndTime},
                                           ChangeCase{"renamed_over", Change::RenamedOver},
                                           ChangeCase{"removed", Change::Removed}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Where the default sound comes from ----------------------------------------------------

struct LookupCase {
    const char* name;
    std::vector<std::string> files;            // relative to the test root; "x=y" writes y into x
    std::map<std::string, std::string> env;     // "@" stands for the test root
    const char* expected;                       // relative to the test root, "" for none
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ThemeLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ThemeLookup, FindsTheFileTheRulesName)
{
    const LookupCase& c = GetParam();
    TempDir root;
    for (const auto& spec : c.files) {
        const auto eq = spec.find('=');
        writeFile(root.file(spec.substr(0, eq)), eq == std::string::npos ? "x" : spec.substr(eq + 1));
    }
    std::map<std::string, std::string> env;
    for (auto [name, value] : c.env) {
        for (std::size_t at; (at = value.find('@')) != std::string::npos;)
            value.replace(at, 1, root.path());
        env[name] = value;
    }
    const platform::EnvLookup lookup = [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    const std::string expected = *c.expected ? root.file(c.expected) : std::string();
    EXPECT_EQ(platform::findThemeSound(platform::kDefaultSoundName, lookup), expected);
}

const std::string kEvent = "stereo/network-connectivity-established";

INSTANTIATE_TEST_SUITE_P(
    Rules, ThemeLookup,
    ::testing::Values(
        LookupCase{"data_home_before_data_dirs",
                   {"home/sounds/freedesktop/" + kEvent + ".wav", "sys/sounds/freedesktop/" + kEvent + ".oga"},
                   {{"XDG_DATA_HOME", "@/home"}, {"XDG_DATA_DIRS", "@/sys"}},
                   "home/sounds/freedesktop/stereo/network-connectivity-established.wav"},
        LookupCase{"data_dirs_in_order",
                   {"b/sounds/freedesktop/" + kEvent + ".oga", "c/sounds/freedesktop/" + kEvent + ".oga"},
                   {{"XDG_DATA_HOME", "@/none"}, {"XDG_DATA_DIRS", "@/a::@/b:@/c"}},
                   "b/sounds/freedesktop/stereo/network-connectivity-established.oga"},
        LookupCase{"oga_before_ogg_and_wav",
                   {"d/sounds/freedesktop/" + kEvent + ".wav", "d/sounds/freedesktop/" + kEvent + ".ogg",
                    "d/sounds/freedesktop/" + kEvent + ".oga"},
                   {{"XDG_DATA_DIRS", "@/d"}},
                   "d/sounds/freedesktop/stereo/network-connectivity-established.oga"},
        LookupCase{"data_home_defaults_to_home",
                   {"h/.local/share/sounds/freedesktop/" + kEvent + ".oga", "d/sounds/freedesktop/" + kEvent + ".oga"},
                   {{"HOME", "@/h"}, {"XDG_DATA_DIRS", "@/d"}},
                   "h/.local/share/sounds/freedesktop/stereo/network-connectivity-established.oga"},
        LookupCase{"user_theme_and_what_it_inherits",
                   {"cfg/gtk-3.0/settings.ini=[Settings]\ngtk-sound-theme-name = \"mine\"\n",
                    "d/sounds/mine/index.theme=[Sound Theme]\nInherits=base\n",
                    "d/sounds/base/" + kEvent + ".ogg", "d/sounds/freedesktop/" + kEvent + ".oga"},
                   {{"XDG_CONFIG_HOME", "@/cfg"}, {"XDG_DATA_DIRS", "@/d"}},
                   "d/sounds/base/stereo/network-connectivity-established.ogg"},
        LookupCase{"user_theme_without_the_sound_falls_back_to_freedesktop",
                   {"cfg/gtk-3.0/settings.ini=gtk-sound-theme-name=mine\n", "d/sounds/mine/stereo/bell.oga",
                    "d/sounds/freedesktop/" + kEvent + ".oga"},
                   {{"XDG_CONFIG_HOME", "@/cfg"}, {"XDG_DATA_DIRS", "@/d"}},
                   "d/sounds/freedesktop/stereo/network-connectivity-established.oga"},
        LookupCase{"shorter_event_name",
                   {"d/sounds/freedesktop/stereo/network-connectivity.oga", "d/sounds/freedesktop/stereo/bell.oga"},
                   {{"XDG_DATA_DIRS", "@/d"}},
                   "d/sounds/freedesktop/stereo/network-connectivity.oga"},
        LookupCase{"bell_last",
                   {"d/sounds/freedesktop/stereo/bell.oga"},
                   {{"XDG_DATA_DIRS", "@/d"}},
                   "d/sounds/freedesktop/stereo/bell.oga"},
        LookupCase{"a_directory_is_no_sound_file",
                   {"d/sounds/freedesktop/" + kEvent + ".oga/inside", "d/sounds/freedesktop/stereo/bell.wav"},
                   {{"XDG_DATA_DIRS", "@/d"}},
                   "d/sounds/freedesktop/stereo/bell.wav"},
        LookupCase{"no_theme_at_all", {"d/sounds/other/stereo/bell.oga"}, {{"XDG_DATA_DIRS", "@/d"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FallbackBeep, IsAWavOfTheAnnouncedLength)
{
    TempDir dir;
    const auto wav = platform::fallbackBeepWav();
    writeFile(dir.file("beep.wav"), std::string(wav.begin(), wav.end()));
    EXPECT_NEAR(std::stod(runCommand({"soxi", "-D", dir.file("beep.wav")})), platform::kFallbackBeepSeconds, 0.001);
    const SoundStats stats = measureSound(dir.file("beep.wav"));
    EXPECT_NEAR(stats.maxAmplitude, 0.5, 0.02);
    EXPECT_GT(stats.rmsAmplitude, 0.3);
}

} // namespace
