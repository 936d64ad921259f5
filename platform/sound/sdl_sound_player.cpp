#include "platform/sound/sdl_sound_player.h"

#include "platform/sound/default_sound.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Frames per device buffer: small enough that the alarm starts within about 12 ms of the
// find, large enough not to underrun on a busy desktop.
constexpr int kDeviceFrames = 512;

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
struct ChunkDeleter {
    void operator()(Mix_Chunk* chunk) const { Mix_FreeChunk(chunk); }
};

// One loaded sound: streamed music (most formats, MIDI) or a sample held in memory.
struct LoadedSound {
    std::unique_ptr<Mix_Music, MusicDeleter> music;
    std::unique_ptr<Mix_Chunk, ChunkDeleter> chunk;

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

std::string fileStart(const std::string& path, std::size_t count)
{
    std::string bytes(count, '\0');
    // A deleter type of its own: decltype(&std::fclose) would drop glibc 2.41's nonnull attribute
    // from the template argument, which gcc 14 warns about.
    struct Close {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Close> file(std::fopen(path.c_str(), "rb"));
    bytes.resize(file ? std::fread(bytes.data(), 1, count, file.get()) : 0);
    return bytes;
}

// The MIDI decoders accept a header with no track and play silence; ask for one whole track.
bool hasMidiTrack(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const std::string head = fileStart(path, 22);
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(head[at])) << 24 | std::uint32_t(std::uint8_t(head[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(head[at + 2])) << 8 | std::uint32_t(std::uint8_t(head[at + 3]));
    };
    if (ec || head.size() < 22 || head.compare(0, 4, "MThd") != 0 || be32(4) != 6 || head.compare(14, 4, "MTrk") != 0)
        return false;
    return be32(18) > 0 && 22 + std::uintmax_t(be32(18)) <= size;
}

// Why a file that is not a regular one cannot be played.
std::string notRegular(const std::filesystem::file_status& status)
{
    switch (status.type()) {
    case std::filesystem::file_type::directory:
        return "it is a folder";
    case std::filesystem::file_type::fifo:
        return "it is a named pipe";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
        return "it is a device";
    case std::filesystem::file_type::socket:
        return "it is a socket";
    default:
        return "it is not a regular file";
    }
}

// The sound in the file, or none with the reason in why.
LoadedSound loadFile(const std::string& path, std::string& why)
{
    LoadedSound sound;
    if (path.empty()) {
        why = "no sound file is set";
        return sound;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) {
        why = ec.message();
        return sound;
    }
    // A directory, a FIFO or a device would make the decoders fail or block.
    if (status.type() != std::filesystem::file_type::regular) {
        why = notRegular(status);
        return sound;
    }
    if (::access(path.c_str(), R_OK) != 0) {
        why = std::strerror(errno);
        return sound;
    }
    why = "not a sound that can be played";
    // Samples (WAV, AIFF, VOC) are converted whole by SDL, which keeps their last
    // milliseconds; the mixer's streaming resampler loses the tail of low-rate files.
    const std::string magic = fileStart(path, 4);
    if (magic == "RIFF" || magic == "FORM" || magic == "Crea")
        sound.chunk.reset(Mix_LoadWAV(path.c_str()));
    if (sound.chunk)
        return sound;
    sound.music.reset(Mix_LoadMUS(path.c_str()));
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
        if (!hasMidiTrack(path))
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
    sound.chunk.reset(Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size())), 1));
    return sound;
}

// The requested file, else the theme's default sound, else our own beep: the user always hears something.
// Says why the file the user chose is not heard, since what they hear instead is no answer.
LoadedSound loadWithDefault(const std::string& path)
{
    std::string why;
    if (LoadedSound sound = loadFile(path, why))
        return sound;
    std::fprintf(stderr, "tamble95: cannot play the sound file \"%s\": %s; playing the default sound instead\n",
                 path.c_str(), why.c_str());
    std::fflush(stderr);
    std::string ignored;
    if (LoadedSound sound = loadFile(findThemeSound(kDefaultSoundName, processEnvironment()), ignored))
        return sound;
    return loadBeep();
}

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

// SDL's audio subsystem and the mixer's device, held for the length of one sound.
class AudioDevice final {
public:
    AudioDevice() = default;
    ~AudioDevice()
    {
        if (m_mixerOpen)
            Mix_CloseAudio();
        if (m_sdlAudio)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Returns the reason on failure.
    std::optional<std::string> open()
    {
        // The user's own choice of driver stands; else the sound server first, then whatever SDL finds.
        const bool driverChosen = std::getenv("SDL_AUDIODRIVER") != nullptr;
        if (!driverChosen)
            SDL_SetHint(SDL_HINT_AUDIODRIVER, "pulseaudio");
        m_sdlAudio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        std::string serverError; // kept for the message when the fallback fails too
        if (!m_sdlAudio && !driverChosen) {
            serverError = std::string("pulseaudio: ") + SDL_GetError() + "; ";
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
            m_sdlAudio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        }
        if (!m_sdlAudio)
            return serverError + SDL_GetError();
        m_mixerOpen = Mix_OpenAudioDevice(44100, AUDIO_S16SYS, 2, kDeviceFrames, nullptr,
                                          SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE) == 0;
        if (!m_mixerOpen)
            return serverError + SDL_GetError();
        keepLoadedLibrariesLoaded();
        return std::nullopt;
    }

    // What the device still holds after the mixer has finished, so closing does not cut the tail.
    std::chrono::milliseconds bufferedTime() const
    {
        int frequency = 0;
        Uint16 format = 0;
        int channels = 0;
        if (!m_mixerOpen || !Mix_QuerySpec(&frequency, &format, &channels) || frequency <= 0)
            return std::chrono::milliseconds(0);
        return std::chrono::milliseconds(2 * kDeviceFrames * 1000 / frequency);
    }

private:
    bool m_sdlAudio = false;
    bool m_mixerOpen = false;
};

} // namespace

struct SdlSoundPlayer::Impl {
    std::mutex mutex;
    std::condition_variable wake; // the player thread: a new request, or quit
    std::condition_variable idle; // waiters: the last request has been played out
    std::optional<std::string> pending;
    bool busy = false; // a request is pending or playing
    bool quitting = false;
    std::thread thread;

    void run();
    void startSdl();
    void playOne(const std::string& path);
    // True when a new request or the destructor wants the player back; waits up to the given time.
    bool interrupted(std::chrono::milliseconds wait);
};

bool SdlSoundPlayer::Impl::interrupted(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex);
    return wake.wait_for(lock, wait, [&] { return pending.has_value() || quitting; });
}

void SdlSoundPlayer::Impl::playOne(const std::string& path)
{
    AudioDevice device;
    if (auto why = device.open()) {
        std::fprintf(stderr, "tamble95: cannot play the alarm, no sound device: %s\n", why->c_str());
        return;
    }
    LoadedSound sound = loadWithDefault(path);
    if (!sound || !sound.start())
        return;
    while (sound.playing()) {
        if (interrupted(kPollInterval)) {
            Mix_HaltMusic();
            Mix_HaltChannel(-1);
            return;
        }
    }
    interrupted(device.bufferedTime());
}

void SdlSoundPlayer::Impl::run()
{
    startSdl();
    QuietAlsa quietAlsa;

    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return pending.has_value() || quitting; });
        if (quitting)
            break;
        std::string path = std::move(*pending);
        pending.reset();
        lock.unlock();
        playOne(path);
        lock.lock();
        if (!pending) {
            busy = false;
            idle.notify_all();
        }
    }
    busy = false;
    idle.notify_all();
    lock.unlock();
    Mix_Quit();
    // Only this thread uses SDL: ending it frees the hints and error texts that SDL keeps.
    SDL_Quit();
}

void SdlSoundPlayer::Impl::startSdl()
{
    // SDL must not take over the program's signals; hints are set before SDL starts.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tamble95");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Connection alarm");
    Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_MID | MIX_INIT_OPUS | MIX_INIT_MOD);
    keepLoadedLibrariesLoaded();
    std::error_code ec;
    if (!std::getenv("SDL_SOUNDFONTS") && std::filesystem::is_regular_file(kGeneralMidiSoundFont, ec))
        Mix_SetSoundFonts(kGeneralMidiSoundFont);
    if (!std::getenv("TIMIDITY_CFG") && std::filesystem::is_regular_file(kGeneralMidiTimidityCfg, ec))
        Mix_SetTimidityCfg(kGeneralMidiTimidityCfg);
}

SdlSoundPlayer::SdlSoundPlayer()
    : m_impl(std::make_unique<Impl>())
{
}

SdlSoundPlayer::~SdlSoundPlayer()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->quitting = true;
    }
    m_impl->wake.notify_all();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

bool SdlSoundPlayer::play(const char* path)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->pending = path ? std::string(path) : std::string();
    m_impl->busy = true;
    // Started on first use, so a program that never plays never touches SDL.
    if (!m_impl->thread.joinable())
        m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
    m_impl->wake.notify_all();
    return true;
}

void SdlSoundPlayer::waitUntilDone(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_impl->mutex);
    m_impl->idle.wait_for(lock, timeout, [&] { return !m_impl->busy; });
}

} // namespace platform
