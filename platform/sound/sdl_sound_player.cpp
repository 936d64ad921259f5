// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/sound/sdl_sound_player.h"

#include "platform/sound/default_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <link.h>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The one format that the device is opened in and that sounds are decoded ahead into.
constexpr int kFrequency = 44100;
constexpr Uint16 kFormat = AUDIO_S16SYS;
constexpr int kChannels = 2;
// Frames per device buffer: a sound decoded at the alarm may wait for one buffer of the silence
// that the mixer's device plays until the mixer has it (11.6 ms; one decoded ahead starts the
// device); half of it saves 6 ms there, but on a busy machine the sound server then runs dry
// now and then, and the alarm has a gap.
constexpr int kDeviceFrames = 512;
// The longest sound kept decoded for the alarm, about six seconds; a longer one is decoded at
// the alarm, as it does not pay for its memory.
constexpr Uint32 kReadyBytes = 1 << 20;
constexpr double kReadySeconds = double(kReadyBytes) / (kFrequency * kChannels * 2);

constexpr const char* kGeneralMidiSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kGeneralMidiTimidityCfg = "/etc/timidity/timgm6mb.cfg";
// How often the player thread looks whether the sound has ended, only while one plays.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// SDL_mixer and SDL load their decoders and sound-server clients (FluidSynth, and JACK and
// PipeWire with it) with dlopen and unload them when they shut down, here only as the process
// ends. Kept loaded, what they leave behind stays named for LeakSanitizer, whose suppressions
// can then name those libraries instead of hiding every stack that cannot be symbolised.
void keepLoadedLibrariesLoaded()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    // Outside the iteration, which holds the loader's lock. The handles are never closed.
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

struct MusicDeleter {
    void operator()(Mix_Music* music) const { Mix_FreeMusic(music); }
};

// A sample held in memory, shared between the sound got ready ahead and the one playing it.
using Chunk = std::shared_ptr<Mix_Chunk>;
Chunk ownChunk(Mix_Chunk* chunk)
{
    return chunk ? Chunk(chunk, &Mix_FreeChunk) : Chunk();
}

// One loaded sound: streamed music (most formats, MIDI) or a sample held in memory.
struct LoadedSound {
    std::unique_ptr<Mix_Music, MusicDeleter> music;
    Chunk chunk;

    explicit operator bool() const { return music || chunk; }
    bool start() const { return music ? Mix_PlayMusic(music.get(), 0) == 0 : Mix_PlayChannel(-1, chunk.get(), 0) >= 0; }
    bool playing() const { return music ? Mix_PlayingMusic() != 0 : Mix_Playing(-1) != 0; }
};

std::string lowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Tracker modules have no magic that SDL_mixer can test, so it takes any unknown bytes
// for one and plays noise or silence; only a tracker file name makes a module.
bool isTrackerFile(const std::string& path)
{
    static constexpr std::array<const char*, 16> kTracker = {".mod", ".s3m", ".xm",  ".it",  ".669", ".amf",
                                                              ".dsm", ".far", ".med", ".mtm", ".okt", ".stm",
                                                              ".ult", ".umx", ".mdl", ".mptm"};
    const std::string ext = lowerExtension(path);
    return std::find(kTracker.begin(), kTracker.end(), ext) != kTracker.end();
}

// What tells one state of a file from another: a write changes the change time even where the
// size and the modification time are put back, and a file renamed over it is another inode.
struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileState of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
    bool operator==(const FileState& o) const
    {
        auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
        return device == o.device && inode == o.inode && size == o.size && same(modified, o.modified) &&
               same(changed, o.changed);
    }
};

// How long a sound file may take to open. A path on a network mount whose server has gone
// blocks in open() for good; past this the file counts as unplayable, and the default sound
// plays in its place.
constexpr auto kOpenBound = std::chrono::milliseconds(500);

// A sound file opened for reading, never anything but a regular file: the decoders read what
// was opened and checked, not whatever the path names by then.
class SoundFile final {
public:
    SoundFile() = default;
    ~SoundFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SoundFile(SoundFile&& o) noexcept
        : m_fd(std::exchange(o.m_fd, -1))
        , m_state(o.m_state)
    {
    }
    SoundFile& operator=(SoundFile&&) = delete;
    SoundFile(const SoundFile&) = delete;

    // Opens the file within kOpenBound, or gives none with the reason in why. The open runs on
    // a helper thread, which is left behind where it does not come back, and closes what it
    // opened if it ever does; cancel, while set, gives up at once (the alarm wants the player).
    static SoundFile open(const std::string& path, std::string& why, const std::atomic<bool>* cancel = nullptr);

    explicit operator bool() const { return m_fd >= 0; }
    const FileState& state() const { return m_state; }
    // The state now of what was opened: a write since shows here.
    std::optional<FileState> stateNow() const
    {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? std::optional(FileState::of(st)) : std::nullopt;
    }
    // The first bytes of the file, fewer where it is shorter.
    std::string start(std::size_t count) const
    {
        std::string bytes(count, '\0');
        const ssize_t got = ::pread(m_fd, bytes.data(), count, 0);
        bytes.resize(got > 0 ? std::size_t(got) : 0);
        return bytes;
    }
    // A reader over the file from its start for SDL, which closes it; the file's own descriptor
    // stays open for the next one.
    SDL_RWops* reader() const
    {
        const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        // A duplicate shares the offset: each reader starts from the beginning.
        std::FILE* file = ::lseek(fd, 0, SEEK_SET) == 0 ? ::fdopen(fd, "rb") : nullptr;
        if (!file) {
            ::close(fd);
            return nullptr;
        }
        return SDL_RWFromFP(file, SDL_TRUE);
    }

private:
    int m_fd = -1;
    FileState m_state;
};

// Why a file that is not a regular one cannot be played.
std::string notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder";
    if (S_ISFIFO(mode))
        return "it is a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device";
    if (S_ISSOCK(mode))
        return "it is a socket";
    return "it is not a regular file";
}

SoundFile SoundFile::open(const std::string& path, std::string& why, const std::atomic<bool>* cancel)
{
    struct Attempt {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        int fd = -1;
        int error = 0;
    };
    auto attempt = std::make_shared<Attempt>();
    try {
        std::thread([attempt, path] {
            // O_NONBLOCK: a named pipe opens at once instead of waiting for a writer, and a
            // device does not wait for its carrier; fstat then turns both away.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            const int error = errno;
            std::lock_guard lock(attempt->mutex);
            if (attempt->abandoned) {
                if (fd >= 0)
                    ::close(fd);
                return;
            }
            attempt->fd = fd;
            attempt->error = error;
            attempt->finished = true;
            attempt->done.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        why = error.what();
        return {};
    }
    constexpr auto kCancelLook = std::chrono::milliseconds(5);
    const auto deadline = std::chrono::steady_clock::now() + kOpenBound;
    std::unique_lock lock(attempt->mutex);
    while (!attempt->finished) {
        if ((cancel && cancel->load()) || std::chrono::steady_clock::now() >= deadline) {
            attempt->abandoned = true;
            why = cancel && cancel->load() ? "the alarm came first" : "it did not open within half a second";
            return {};
        }
        attempt->done.wait_for(lock, cancel ? kCancelLook : kOpenBound);
    }
    SoundFile file;
    if (attempt->fd < 0) {
        why = std::strerror(attempt->error);
        return file;
    }
    file.m_fd = attempt->fd;
    struct stat st {};
    if (::fstat(file.m_fd, &st) != 0) {
        why = std::strerror(errno);
        return {};
    }
    // A directory, a FIFO or a device would make the decoders fail or block.
    if (!S_ISREG(st.st_mode)) {
        why = notRegular(st.st_mode);
        return {};
    }
    // Reads of a regular file wait for the disk, as they should.
    ::fcntl(file.m_fd, F_SETFL, ::fcntl(file.m_fd, F_GETFL) & ~O_NONBLOCK);
    file.m_state = FileState::of(st);
    return file;
}

// The MIDI decoders accept a header with no track and play silence; ask for one whole track.
bool hasMidiTrack(const SoundFile& file)
{
    const std::string head = file.start(22);
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(head[at])) << 24 | std::uint32_t(std::uint8_t(head[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(head[at + 2])) << 8 | std::uint32_t(std::uint8_t(head[at + 3]));
    };
    if (head.size() < 22 || head.compare(0, 4, "MThd") != 0 || be32(4) != 6 || head.compare(14, 4, "MTrk") != 0)
        return false;
    return be32(18) > 0 && 22 + std::uintmax_t(be32(18)) <= std::uintmax_t(file.state().size);
}

// The mixer's first guess of a format by the file's name, as it makes when it opens a path;
// its test of the content decides where the name says nothing.
Mix_MusicType typeByName(const std::string& path)
{
    const std::string ext = lowerExtension(path);
    if (ext == ".wav")
        return MUS_WAV;
    if (ext == ".mid" || ext == ".midi" || ext == ".kar")
        return MUS_MID;
    if (ext == ".ogg")
        return MUS_OGG;
    if (ext == ".opus")
        return MUS_OPUS;
    if (ext == ".flac")
        return MUS_FLAC;
    if (ext == ".mpg" || ext == ".mpeg" || ext == ".mp3" || ext == ".mad")
        return MUS_MP3;
    if (isTrackerFile(path))
        return MUS_MOD;
    return MUS_NONE;
}

// The sound in the opened file, or none with the reason in why.
LoadedSound loadFile(const std::string& path, const SoundFile& file, std::string& why)
{
    LoadedSound sound;
    why = "not a sound that can be played";
    // Samples (WAV, AIFF, VOC) are converted whole by SDL, which keeps their last
    // milliseconds; the mixer's streaming resampler loses the tail of low-rate files.
    const std::string magic = file.start(4);
    if (magic == "RIFF" || magic == "FORM" || magic == "Crea")
        if (SDL_RWops* reader = file.reader())
            sound.chunk = ownChunk(Mix_LoadWAV_RW(reader, 1));
    if (sound.chunk)
        return sound;
    if (SDL_RWops* reader = file.reader())
        sound.music.reset(Mix_LoadMUSType_RW(reader, typeByName(path), 1));
    if (!sound.music) {
        if (const char* error = SDL_GetError(); error && *error)
            why = std::string("not a sound that can be played (") + error + ")";
        return sound;
    }
    switch (Mix_GetMusicType(sound.music.get())) {
    case MUS_MOD:
        if (!isTrackerFile(path))
            sound.music.reset();
        break;
    case MUS_MID:
        if (!hasMidiTrack(file))
            sound.music.reset();
        break;
    default:
        break;
    }
    return sound;
}

LoadedSound loadBeep()
{
    static const std::vector<unsigned char> wav = fallbackBeepWav();
    LoadedSound sound;
    sound.chunk = ownChunk(Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1));
    return sound;
}

// A file decoded ahead into the device's format, with the state it was decoded in: the alarm
// plays it only while the file is still in that state.
struct ReadySound {
    std::string path;
    FileState state;
    Chunk chunk;
    bool standIn = false; // the default sound, got ready for a file that could not be played
};
using ReadySounds = std::vector<ReadySound>;

// A sound file opened for the alarm, or why it could not be.
struct AlarmFile {
    std::string path;
    std::string why;
    SoundFile file;

    // Opened before the device is: a device opened first would play its silence meanwhile.
    explicit AlarmFile(std::string p)
        : path(std::move(p))
        , why(path.empty() ? "no sound file is set" : "")
        , file(path.empty() ? SoundFile() : SoundFile::open(path, why))
    {
    }
};

// What was got ready for the opened file, where the file is still as it was then.
Chunk readyChunk(const AlarmFile& alarm, const ReadySounds& ready)
{
    if (!alarm.file)
        return {};
    for (const ReadySound& r : ready)
        if (r.path == alarm.path && r.state == alarm.file.state())
            return r.chunk;
    return {};
}

// The sound in the opened file: what was got ready where the file is as it was then, else the
// file decoded now. Runs while the device is open, in whose format it decodes.
LoadedSound loadOpened(AlarmFile& alarm, const ReadySounds& ready)
{
    if (!alarm.file)
        return {};
    if (Chunk chunk = readyChunk(alarm, ready)) {
        LoadedSound sound;
        sound.chunk = std::move(chunk);
        return sound;
    }
    return loadFile(alarm.path, alarm.file, alarm.why);
}

// The requested file, else the theme's default sound, else our own beep: the user always hears something.
// Says why the file the user chose is not heard, since what they hear instead is no answer.
LoadedSound loadWithDefault(AlarmFile& alarm, const ReadySounds& ready)
{
    if (LoadedSound sound = loadOpened(alarm, ready))
        return sound;
    std::fprintf(stderr, "tamble95: cannot play the sound file \"%s\": %s; playing the default sound instead\n",
                 alarm.path.c_str(), alarm.why.c_str());
    std::fflush(stderr);
    // The theme's file as found ahead, so that the alarm looks through no folders.
    const auto standIn = std::find_if(ready.begin(), ready.end(), [](const ReadySound& r) { return r.standIn; });
    AlarmFile theme(standIn != ready.end() ? standIn->path : findThemeSound(kDefaultSoundName, processEnvironment()));
    if (LoadedSound sound = loadOpened(theme, ready))
        return sound;
    return loadBeep();
}

// The mixer forgets its soundfonts each time it closes.
void configureMidi()
{
    std::error_code ec;
    if (!std::getenv("SDL_SOUNDFONTS") && std::filesystem::is_regular_file(kGeneralMidiSoundFont, ec))
        Mix_SetSoundFonts(kGeneralMidiSoundFont);
    if (!std::getenv("TIMIDITY_CFG") && std::filesystem::is_regular_file(kGeneralMidiTimidityCfg, ec))
        Mix_SetTimidityCfg(kGeneralMidiTimidityCfg);
}

bool openMixer()
{
    configureMidi();
    // No format change allowed: the sounds decoded ahead are in this one.
    return Mix_OpenAudioDevice(kFrequency, kFormat, kChannels, kDeviceFrames, nullptr, 0) == 0;
}

// A device of SDL's own that plays a sound decoded ahead from its queue. SDL streams silence
// from a device's open until it has sound: where no server caps the device's buffer (ALSA),
// whatever silence went out before the mixer's first sample fills the card's whole buffer
// ahead of the alarm. Queued before the device is unpaused, the sound is its first output.
class QueuedDevice final {
public:
    QueuedDevice() = default;
    ~QueuedDevice() { close(); }
    QueuedDevice(const QueuedDevice&) = delete;
    QueuedDevice& operator=(const QueuedDevice&) = delete;

    // Opens the device with the sound queued and starts it; false where it cannot be opened.
    bool open(const Mix_Chunk& chunk)
    {
        SDL_AudioSpec want{};
        want.freq = kFrequency;
        want.format = kFormat;
        want.channels = kChannels;
        want.samples = kDeviceFrames;
        // No changes allowed: SDL converts where the device plays another format.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (!m_device)
            return false;
        if (SDL_QueueAudio(m_device, chunk.abuf, chunk.alen) != 0) {
            close();
            return false;
        }
        SDL_PauseAudioDevice(m_device, 0);
        m_started = std::chrono::steady_clock::now();
        m_length = std::chrono::microseconds(std::int64_t(chunk.alen) * 1000000 / (kFrequency * kChannels * 2));
        return true;
    }
    bool playing() const { return m_device && SDL_GetQueuedAudioSize(m_device) > 0; }
    void halt()
    {
        if (m_device)
            SDL_ClearQueuedAudio(m_device);
    }
    // When the sound's last sample has been played, where the device started at once: the
    // queue empties while the device's buffer still holds its last part, as much as a card's
    // whole buffer, which the device must not be closed on.
    std::chrono::steady_clock::time_point playedOut() const { return m_started + m_length; }
    void close()
    {
        if (m_device)
            SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }

private:
    SDL_AudioDeviceID m_device = 0;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::microseconds m_length{0};
};

// SDL probes ALSA when the sound server is away, and ALSA prints its failures on standard
// error line by line; our one line says why instead, so its handler is silenced meanwhile.
class QuietAlsa final {
public:
    QuietAlsa()
        : m_library(::dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL))
    {
        if (m_library)
            m_setHandler = reinterpret_cast<SetHandler>(::dlsym(m_library, "snd_lib_error_set_handler"));
        if (m_setHandler)
            m_setHandler(&ignore);
    }
    ~QuietAlsa()
    {
        if (m_setHandler)
            m_setHandler(nullptr); // ALSA's own default again
        if (m_library)
            ::dlclose(m_library);
    }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void ignore(const char*, int, const char*, int, const char*, ...) {}

    void* m_library;
    SetHandler m_setHandler = nullptr;
};

// ALSA's default device, written to directly with a sound decoded ahead. SDL cannot start an
// ALSA device with the sound: its thread streams silence from the device's open until it is
// unpaused, and nothing caps how far that runs ahead of a card, up to the card's whole buffer.
// Written here, the alarm's first sample is the card's first, and draining keeps its tail.
class AlsaDevice final {
public:
    AlsaDevice() = default;
    ~AlsaDevice() { close(); }
    AlsaDevice(const AlsaDevice&) = delete;
    AlsaDevice& operator=(const AlsaDevice&) = delete;

    // Opens the default device in the format sounds are decoded ahead into; false, with the
    // reason in why, where it cannot be.
    bool open(std::string& why)
    {
        // Opened without waiting: a card that another program holds would block the open for
        // as long as it does. Writes then wait for the card, as they should.
        int error = snd_pcm_open(&m_pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (error == 0)
            error = snd_pcm_nonblock(m_pcm, 0);
        if (error == 0)
            error = snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, kChannels,
                                       kFrequency, 1, kLatency);
        if (error < 0) {
            why = std::string("alsa: ") + snd_strerror(error);
            close();
            return false;
        }
        return true;
    }

    // Writes the sound a period at a time, as the card takes it, and waits until the card has
    // played it; gives up at once where stop says so. False where the device failed.
    template <typename Stop>
    bool play(const Mix_Chunk& chunk, Stop stop)
    {
        const auto* frames = reinterpret_cast<const std::int16_t*>(chunk.abuf);
        snd_pcm_uframes_t left = chunk.alen / (kChannels * 2);
        while (left > 0) {
            if (stop()) {
                snd_pcm_drop(m_pcm);
                return true;
            }
            snd_pcm_sframes_t written = snd_pcm_writei(m_pcm, frames, std::min<snd_pcm_uframes_t>(left, kDeviceFrames));
            if (written < 0)
                written = snd_pcm_recover(m_pcm, int(written), 1);
            if (written < 0)
                return false;
            frames += written * kChannels;
            left -= snd_pcm_uframes_t(written);
        }
        return snd_pcm_drain(m_pcm) == 0;
    }

    void close()
    {
        if (m_pcm)
            snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }

private:
    // The latency asked of the device, as SDL's two buffers of kDeviceFrames.
    static constexpr unsigned kLatency = 2u * kDeviceFrames * 1000000u / kFrequency;
    snd_pcm_t* m_pcm = nullptr;
};

// SDL's audio subsystem and the mixer's device. The device is open only while a sound plays:
// an open device streams silence and wakes up for every buffer. The subsystem on the sound
// server's driver is started ahead and kept, since it only waits for the server's news; any
// other driver (ALSA watches its devices by polling) is started at the alarm and ended after it.
class AudioOutput final {
public:
    // The device opened with a sound queued, for as long as it plays.
    QueuedDevice& queue() { return m_queue; }
    // ALSA's device where SDL found nothing but ALSA and a sound decoded ahead is played.
    AlsaDevice* alsa() { return m_alsaOpen ? &m_alsa : nullptr; }

    AudioOutput() = default;
    ~AudioOutput()
    {
        close();
        quit();
    }
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Connects to the sound server before the alarm, where the user has chosen no other driver.
    void startAhead()
    {
        const char* chosen = std::getenv("SDL_AUDIODRIVER");
        if (m_started || (chosen && std::strcmp(chosen, kServerDriver) != 0))
            return;
        SDL_SetHint(SDL_HINT_AUDIODRIVER, kServerDriver);
        m_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (m_started)
            keepLoadedLibrariesLoaded();
    }

    // Opens the device, or returns why it cannot be: the mixer's, or where a sound decoded
    // ahead is given, one that starts with it queued.
    std::optional<std::string> open(const Mix_Chunk* queued = nullptr)
    {
        const auto openDevice = [&] { return queued ? m_queue.open(*queued) : openMixer(); };
        // A server reached ahead may have gone away since (a restart, a crash): the device then
        // fails to open, and the subsystem starts again as if it had never been started.
        if (m_started && openDevice())
            return markOpen(queued);
        quit();
        // The user's own choice of driver stands; else the sound server first, then whatever SDL finds.
        const bool driverChosen = std::getenv("SDL_AUDIODRIVER") != nullptr;
        if (!driverChosen)
            SDL_SetHint(SDL_HINT_AUDIODRIVER, kServerDriver);
        m_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        std::string serverError; // kept for the message when the fallback fails too
        if (!m_started && !driverChosen) {
            serverError = std::string(kServerDriver) + ": " + SDL_GetError() + "; ";
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
            m_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        }
        if (!m_started)
            return serverError + SDL_GetError();
        std::string alsaError;
        if (queued && std::strcmp(SDL_GetCurrentAudioDriver(), "alsa") == 0 && m_alsa.open(alsaError)) {
            m_alsaOpen = true;
            return markOpen(true);
        }
        if (!openDevice())
            return serverError + SDL_GetError();
        keepLoadedLibrariesLoaded();
        return markOpen(queued);
    }

    // Closes the device; the subsystem stays only on the sound server's driver.
    void close()
    {
        if (m_mixerOpen)
            Mix_CloseAudio();
        m_mixerOpen = false;
        m_queue.close();
        m_alsa.close();
        m_alsaOpen = false;
        const char* driver = m_started ? SDL_GetCurrentAudioDriver() : nullptr;
        if (!driver || std::strcmp(driver, kServerDriver) != 0)
            quit();
    }

    void quit()
    {
        if (m_started)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_started = false;
    }

    // What the device still holds after the mixer has finished, so closing does not cut the tail.
    static std::chrono::milliseconds bufferedTime()
    {
        return std::chrono::milliseconds(2 * kDeviceFrames * 1000 / kFrequency);
    }

private:
    static constexpr const char* kServerDriver = "pulseaudio";

    std::optional<std::string> markOpen(bool queued)
    {
        m_mixerOpen = !queued;
        return std::nullopt;
    }

    bool m_started = false;
    bool m_mixerOpen = false;
    QueuedDevice m_queue;
    AlsaDevice m_alsa;
    bool m_alsaOpen = false;
};

// The mixer on SDL's dummy driver, which plays to nowhere, so that files can be decoded into
// the device's format before the alarm without opening the device.
class OfflineMixer final {
public:
    OfflineMixer()
    {
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        m_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        m_open = m_started && openMixer();
    }
    ~OfflineMixer()
    {
        if (m_open)
            Mix_CloseAudio();
        if (m_started)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    OfflineMixer(const OfflineMixer&) = delete;
    OfflineMixer& operator=(const OfflineMixer&) = delete;

    explicit operator bool() const { return m_open; }

private:
    bool m_started = false;
    bool m_open = false;
};

// What getting a file ready came to.
enum class Ahead {
    Ready,      // decoded, in ready
    Unplayable, // the alarm will play the default sound instead
    AtAlarm,    // too long to keep, or written meanwhile: decoded at the alarm
    GaveWay,    // the alarm came first
};

// Decodes the file whole into the device's format and adds it to ready, under the same rules
// as at the alarm. Runs while no device is open; gives way as soon as cancel is set.
Ahead decodeAhead(const std::string& path, ReadySounds& ready, const std::atomic<bool>& cancel, bool standIn)
{
    std::string why;
    const SoundFile file = path.empty() ? SoundFile() : SoundFile::open(path, why, &cancel);
    if (cancel)
        return Ahead::GaveWay;
    if (!file)
        return Ahead::Unplayable;
    // MIDI is decoded at the alarm (below); a standard MIDI file is known without loading its
    // synthesiser and soundfont.
    if (file.state().size > off_t(kReadyBytes) || file.start(4) == "MThd")
        return Ahead::AtAlarm;
    OfflineMixer mixer;
    if (!mixer)
        return Ahead::AtAlarm;
    LoadedSound sound = loadFile(path, file, why);
    if (!sound)
        return Ahead::Unplayable;
    Chunk chunk = sound.chunk;
    if (sound.music) {
        // FluidSynth's MIDI player keeps time by the clock, so MIDI decoded faster than it
        // plays comes out cut short: it is decoded as it plays, at the alarm.
        const bool midi = Mix_GetMusicType(sound.music.get()) == MUS_MID;
        const double seconds = Mix_MusicDuration(sound.music.get());
        sound.music.reset();
        if (midi || seconds > kReadySeconds)
            return Ahead::AtAlarm;
        if (SDL_RWops* reader = file.reader())
            chunk = ownChunk(Mix_LoadWAV_RW(reader, 1));
    }
    if (!chunk || chunk->alen > kReadyBytes || file.stateNow() != file.state())
        return Ahead::AtAlarm;
    ready.push_back({path, file.state(), chunk, standIn});
    return Ahead::Ready;
}

// The configured file ready for the alarm, or, where it cannot be played, the default sound.
// Gives way, with gaveWay set, as soon as cancel is set.
ReadySounds prepareSounds(const std::string& path, const std::atomic<bool>& cancel, bool& gaveWay)
{
    ReadySounds ready;
    Ahead ahead = decodeAhead(path, ready, cancel, false);
    if (ahead == Ahead::Unplayable)
        ahead = decodeAhead(findThemeSound(kDefaultSoundName, processEnvironment()), ready, cancel, true);
    gaveWay = ahead == Ahead::GaveWay;
    // What the decoders used meanwhile goes back to the system.
    ::malloc_trim(0);
    return ready;
}

} // namespace

// How long the end of the program waits for a player that does not come back (a sound server
// that stopped answering holds it in SDL): past this, the thread is left to the process's end.
constexpr auto kStopBound = std::chrono::seconds(2);

struct SdlSoundPlayer::Impl {
    std::mutex mutex;
    std::condition_variable wake; // the player thread: a new request, or quit
    std::condition_variable idle; // waiters: the last sound has started, or been played out
    std::optional<std::string> pending;   // the sound to play
    std::optional<std::string> toPrepare; // the file to get ready
    std::uint64_t pendingOrder = 0;
    std::uint64_t prepareOrder = 0;
    std::uint64_t requests = 0;
    std::uint64_t preparedOrder = 0; // the last preparation that was finished
    bool busy = false;    // a sound is pending or playing
    bool started = false; // the sound asked for last has started playing
    std::chrono::steady_clock::time_point askedAt; // when it was asked for
    bool quitting = false;
    bool finished = false; // the thread has ended SDL and returns
    // Set while an alarm waits: a preparation gives way to it.
    std::atomic<bool> alarmWaiting{false};
    std::thread thread;

    void run();
    void startSdl();
    void playOne(const std::string& path, AudioOutput& audio, const ReadySounds& ready);
    // True when a new sound or the destructor wants the player back; waits up to the given time.
    bool interrupted(std::chrono::milliseconds wait);
    // Starts the player thread with the first request; called with the mutex held.
    void request();
};

bool SdlSoundPlayer::Impl::interrupted(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex);
    return wake.wait_for(lock, wait, [&] { return pending.has_value() || quitting; });
}

void SdlSoundPlayer::Impl::playOne(const std::string& path, AudioOutput& audio, const ReadySounds& ready)
{
    AlarmFile file(path);
    const Chunk ahead = readyChunk(file, ready);
    if (auto why = audio.open(ahead.get())) {
        std::fprintf(stderr, "tamble95: cannot play the alarm, no sound device: %s\n", why->c_str());
        return;
    }
    if (ahead) {
        QueuedDevice& device = audio.queue();
        {
            std::lock_guard lock(mutex);
            if (!pending)
                started = true;
        }
        idle.notify_all();
        if (AlsaDevice* alsa = audio.alsa()) {
            if (!alsa->play(*ahead, [&] { return interrupted(std::chrono::milliseconds(0)); }))
                std::fprintf(stderr, "tamble95: the sound device failed while the alarm played\n");
            audio.close();
            return;
        }
        bool stopped = false;
        while (device.playing() && !stopped)
            stopped = interrupted(kPollInterval);
        if (stopped) {
            device.halt();
        } else {
            const auto tail = std::max(std::chrono::steady_clock::now(), device.playedOut()) + AudioOutput::bufferedTime();
            interrupted(std::chrono::ceil<std::chrono::milliseconds>(tail - std::chrono::steady_clock::now()));
        }
        audio.close();
        return;
    }
    {
        LoadedSound sound = loadWithDefault(file, ready);
        if (sound && sound.start()) {
            {
                std::lock_guard lock(mutex);
                if (!pending)
                    started = true;
            }
            idle.notify_all();
            bool stopped = false;
            while (sound.playing() && !stopped)
                stopped = interrupted(kPollInterval);
            if (stopped) {
                Mix_HaltMusic();
                Mix_HaltChannel(-1);
            } else {
                interrupted(AudioOutput::bufferedTime());
            }
        }
    }
    audio.close();
}

void SdlSoundPlayer::Impl::run()
{
    startSdl();
    {
        QuietAlsa quietAlsa;
        // Declared after SDL has started, so that they go before it ends.
        AudioOutput audio;
        ReadySounds ready;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return pending || toPrepare || quitting; });
            if (quitting)
                break;
            if (toPrepare && !pending) {
                const std::string path = std::move(*toPrepare);
                const std::uint64_t order = prepareOrder;
                toPrepare.reset();
                lock.unlock();
                // Decoding ahead needs the subsystem on the dummy driver for a moment.
                audio.quit();
                ready.clear();
                bool gaveWay = false;
                ready = prepareSounds(path, alarmWaiting, gaveWay);
                lock.lock();
                if (gaveWay && !toPrepare)
                    toPrepare = path; // taken up again after the alarm
                else if (!gaveWay)
                    preparedOrder = order;
                idle.notify_all();
                // An alarm that came meanwhile is played at once; the server is reached then.
                if (!gaveWay && !pending) {
                    lock.unlock();
                    audio.startAhead();
                    lock.lock();
                }
                continue;
            }
            const std::string path = std::move(*pending);
            pending.reset();
            alarmWaiting = false;
            lock.unlock();
            playOne(path, audio, ready);
            lock.lock();
            if (!pending) {
                busy = false;
                idle.notify_all();
            }
        }
        busy = false;
        idle.notify_all();
    }
    Mix_Quit();
    // Only this thread uses SDL: ending it frees the hints and error texts that SDL keeps.
    SDL_Quit();
    std::lock_guard lock(mutex);
    finished = true;
    idle.notify_all();
}

void SdlSoundPlayer::Impl::startSdl()
{
    Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID | MIX_INIT_OPUS | MIX_INIT_MOD);
    keepLoadedLibrariesLoaded();
}

void SdlSoundPlayer::Impl::request()
{
    // Started on first use, so a program that never plays nor prepares never touches SDL.
    if (!thread.joinable())
        thread = std::thread([this] { run(); });
    wake.notify_all();
}

SdlSoundPlayer::SdlSoundPlayer()
    : m_impl(std::make_unique<Impl>())
{
    // SDL must not take over the program's signals; hints are set before SDL starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tamble95");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Connection alarm");
    // SDL reaches for the session bus the first time any of its parts starts, and where no bus
    // address is set, libdbus forks to launch one: once other threads run, the child can block
    // for good on a lock that one of them held, and the player with it. So SDL first starts
    // here, while the program has one thread, and keeps what it found until it quits.
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0)
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

SdlSoundPlayer::~SdlSoundPlayer()
{
    if (!m_impl->thread.joinable()) {
        SDL_Quit(); // the thread that would have ended SDL never started
        return;
    }
    std::unique_lock lock(m_impl->mutex);
    m_impl->quitting = true;
    m_impl->wake.notify_all();
    if (m_impl->idle.wait_for(lock, kStopBound, [&] { return m_impl->finished; })) {
        lock.unlock();
        m_impl->thread.join();
        return;
    }
    // Stuck in SDL or the sound server's client: the thread keeps what it uses, and the
    // process's end takes both.
    lock.unlock();
    std::fprintf(stderr, "tamble95: the sound player did not stop within %lld s; leaving it\n",
                 static_cast<long long>(kStopBound.count()));
    std::fflush(stderr);
    m_impl->thread.detach();
    static_cast<void>(m_impl.release());
}

bool SdlSoundPlayer::play(const char* path)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->pending = path ? std::string(path) : std::string();
    m_impl->pendingOrder = ++m_impl->requests;
    m_impl->busy = true;
    m_impl->started = false;
    m_impl->askedAt = std::chrono::steady_clock::now();
    m_impl->alarmWaiting = true;
    m_impl->request();
    return true;
}

void SdlSoundPlayer::prepare(const char* path)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->toPrepare = path ? std::string(path) : std::string();
    m_impl->prepareOrder = ++m_impl->requests;
    m_impl->request();
}

void SdlSoundPlayer::waitUntilDone(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_impl->mutex);
    m_impl->idle.wait_for(lock, timeout, [&] { return !m_impl->busy; });
}

bool SdlSoundPlayer::waitUntilPrepared(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->idle.wait_for(lock, timeout, [&] { return !m_impl->toPrepare && m_impl->preparedOrder == m_impl->prepareOrder; });
}

bool SdlSoundPlayer::waitUntilStarted(std::chrono::milliseconds sinceAsked)
{
    std::unique_lock lock(m_impl->mutex);
    if (!m_impl->pendingOrder)
        return false;
    m_impl->idle.wait_until(lock, m_impl->askedAt + sinceAsked, [&] { return m_impl->started || !m_impl->busy; });
    return m_impl->started;
}

} // namespace platform
