// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/sound/default_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace platform {
namespace {

namespace fs = std::filesystem;

// An empty variable counts as unset, so the fallback applies to both. The value is copied at once,
// so the caller never holds the environment's own pointer.
std::string envOr(const EnvLookup& env, const char* name, const std::string& fallback)
{
    const char* value = env(name);
    return value && *value ? std::string(value) : fallback;
}

// Pieces keep their order, lose blanks at both ends, and are dropped when nothing is left: "a: :b"
// split at ':' gives "a" and "b".
std::vector<std::string> splitList(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        // For a piece of blanks alone the search gives npos and this erases everything; below,
        // npos + 1 wraps to 0, which is harmless on the empty string.
        part.erase(0, part.find_first_not_of(" \t"));
        part.erase(part.find_last_not_of(" \t") + 1);
        if (!part.empty())
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// Empty without a HOME, which lets the callers leave the directory out instead of searching a path
// such as "/.config" at the root.
std::string homeDir(const EnvLookup& env, const char* sub)
{
    const char* home = env("HOME");
    return home && *home ? std::string(home) + sub : std::string();
}

// XDG_DATA_HOME first, then XDG_DATA_DIRS, each with the defaults of the base directory rules.
std::vector<std::string> dataDirs(const EnvLookup& env)
{
    std::vector<std::string> dirs;
    std::string home = envOr(env, "XDG_DATA_HOME", homeDir(env, "/.local/share"));
    if (!home.empty())
        dirs.push_back(home);
    for (auto& dir : splitList(envOr(env, "XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        dirs.push_back(dir);
    return dirs;
}

std::vector<std::string> configDirs(const EnvLookup& env)
{
    std::vector<std::string> dirs;
    std::string home = envOr(env, "XDG_CONFIG_HOME", homeDir(env, "/.config"));
    if (!home.empty())
        dirs.push_back(home);
    for (auto& dir : splitList(envOr(env, "XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
        dirs.push_back(dir);
    return dirs;
}

// The value of "key = value" in a simple ini file, quotes removed; empty when absent.
std::string iniValue(const fs::path& file, const std::string& key)
{
    // A file that cannot be opened ends the loop at once and reads as an absent key. Section
    // headers are not tracked, so the first matching key in any section wins.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name != key)
            continue;
        std::string value = line.substr(eq + 1);
        // Blanks and quotes go from both ends in any number, and '\r' from the tail for files with
        // CRLF line ends.
        value.erase(0, value.find_first_not_of(" \t\""));
        value.erase(value.find_last_not_of(" \t\r\"") + 1);
        return value;
    }
    return {};
}

// The error_code overload makes a missing or unreachable path plain false instead of an exception.
bool isFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The theme, then what it inherits (breadth first, each once), then "freedesktop".
std::vector<std::string> themeChain(const std::string& theme, const std::vector<std::string>& dirs)
{
    std::vector<std::string> chain;
    std::vector<std::string> queue{theme};
    // By index, because the loop body appends to the queue, which would invalidate iterators.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const std::string& current = queue[i];
        // This also ends inheritance cycles: if A inherits B and B inherits A, the queue becomes
        // A, B, A and the chain stays A, B.
        if (std::find(chain.begin(), chain.end(), current) != chain.end())
            continue;
        chain.push_back(current);
        for (const auto& dir : dirs) {
            fs::path index = fs::path(dir) / "sounds" / current / "index.theme";
            if (isFile(index)) {
                // push_back may move the queue's storage and leave "current" dangling; the break
                // below leaves before it is read again.
                for (auto& parent : splitList(iniValue(index, "Inherits"), ','))
                    queue.push_back(parent);
                break; // The first index.theme found describes the theme.
            }
        }
    }
    if (std::find(chain.begin(), chain.end(), "freedesktop") == chain.end())
        chain.push_back("freedesktop");
    return chain;
}

// Lowest byte first: 36 in 4 bytes is 24 00 00 00 in hex. At most 4 bytes, as a shift by 32 would
// be undefined.
void appendLittleEndian(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

} // namespace

EnvLookup processEnvironment()
{
    return [](const char* name) -> const char* { return std::getenv(name); };
}

// The user's directory comes before the system ones, and GTK 4 before GTK 3 within each. A missing
// file or an empty value moves on to the next.
std::string soundThemeName(const EnvLookup& env)
{
    for (const auto& dir : configDirs(env)) {
        for (const char* gtk : {"gtk-4.0", "gtk-3.0"}) {
            std::string theme = iniValue(fs::path(dir) / gtk / "settings.ini", "gtk-sound-theme-name");
            if (!theme.empty())
                return theme;
        }
    }
    return "freedesktop";
}

std::string findThemeSound(std::string_view name, const EnvLookup& env)
{
    const std::vector<std::string> dirs = dataDirs(env);
    const std::vector<std::string> themes = themeChain(soundThemeName(env), dirs);

    // "network-connectivity-established" may be missing where "network-connectivity" exists.
    std::vector<std::string> names;
    // Cuts at the last dash each time: "a-b-c" gives "a-b-c", "a-b", "a". A leading dash leaves an
    // empty string, which ends the loop.
    std::string shorter(name);
    while (!shorter.empty()) {
        names.push_back(shorter);
        std::size_t dash = shorter.rfind('-');
        shorter = dash == std::string::npos ? std::string() : shorter.substr(0, dash);
    }
    if (std::find(names.begin(), names.end(), "bell") == names.end())
        names.push_back("bell");

    // The order of the loops is the priority: the full name in the last theme beats a shorter name
    // in the first, and a theme's rank beats a directory's.
    for (const auto& event : names)
        for (const auto& theme : themes)
            for (const auto& dir : dirs)
                for (const char* ext : {".oga", ".ogg", ".wav"}) {
                    fs::path file = fs::path(dir) / "sounds" / theme / "stereo" / (event + ext);
                    if (isFile(file))
                        return file.string();
                }
    return {};
}

std::vector<unsigned char> fallbackBeepWav()
{
    // Two tones a fifth apart, with short ramps so the edges do not click.
    const std::uint32_t rate = 22050;
    // 22050 * 0.4 gives 8820 samples, hence 17640 data bytes and a ramp of 220 samples, about 10
    // ms.
    const std::uint32_t count = static_cast<std::uint32_t>(rate * kFallbackBeepSeconds);
    const std::uint32_t ramp = rate / 100;
    const std::uint32_t dataBytes = count * 2;

    std::vector<unsigned char> wav;
    wav.reserve(44 + dataBytes);
    // Copies exactly four characters without the terminator, so "fmt " needs its trailing space.
    auto tag = [&](const char* text) { wav.insert(wav.end(), text, text + 4); };
    tag("RIFF");
    // The RIFF size leaves out the tag and this field: 44 header bytes less 8, plus the data.
    appendLittleEndian(wav, 36 + dataBytes, 4);
    tag("WAVE");
    tag("fmt ");
    appendLittleEndian(wav, 16, 4);
    appendLittleEndian(wav, 1, 2); // PCM
    appendLittleEndian(wav, 1, 2); // mono
    appendLittleEndian(wav, rate, 4);
    // Bytes per second, then bytes per sample frame, then bits per sample; these must change
    // together with the sample format.
    appendLittleEndian(wav, rate * 2, 4);
    appendLittleEndian(wav, 2, 2);
    appendLittleEndian(wav, 16, 2);
    tag("data");
    appendLittleEndian(wav, dataBytes, 4);

    for (std::uint32_t i = 0; i < count; ++i) {
        const bool first = i < count / 2;
        const double frequency = first ? 880.0 : 1320.0;
        const std::uint32_t inTone = first ? i : i - count / 2;
        const std::uint32_t toneLength = first ? count / 2 : count - count / 2;
        // Distance to the nearer end of the current tone, 0 at its first and last sample, so the
        // sound also fades out and in where the frequency changes.
        const std::uint32_t fromEdge = std::min(inTone, toneLength - 1 - inTone);
        const double envelope = std::min(1.0, static_cast<double>(fromEdge) / ramp);
        const double sample = 0.5 * envelope * std::sin(2 * std::numbers::pi * frequency * i / rate);
        // Through int16_t first, since converting a negative double straight to an unsigned type
        // is undefined; -1 is stored as FF FF.
        appendLittleEndian(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(sample * 32767)), 2);
    }
    return wav;
}

} // namespace platform
