// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

// libFuzzer target over the profile-file reader and writer and the number rules.
// Input: a flag byte, then section, key, value, another section and another key, each
// ended by 0x1F, then the file's bytes (UTF-16 when they start with a byte-order mark).
#include "platform/profile/profile_file.h"
#include "settings/ini_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "profile_fuzzer: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok)
        fail(what);
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b)
{
    a = trimBlanks(a);
    b = trimBlanks(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool hasAny(std::string_view s, std::string_view chars)
{
    return s.find_first_of(chars) != std::string_view::npos;
}

std::string nextField(std::string_view& in)
{
    std::size_t end = in.find('\x1F');
    std::string field(in.substr(0, end));
    in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
    return field;
}

std::string g_dir;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void checkNumbers(std::string_view text, std::uint32_t bits)
{
    // Any text: no crash, and what parses reparses the same from its decimal form.
    if (auto n = ParseNumber(text))
        check(ParseNumber(std::to_string(*n)) == n, "a parsed number does not reparse");
    const auto n = static_cast<std::int32_t>(bits);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", bits);
    check(ParseNumber(std::to_string(n)) == n, "decimal round trip");
    check(ParseNumber(std::string("$") + hex) == n, "$ round trip");
    check(ParseNumber(std::string("0x") + hex) == n, "0x round trip");
    check(ParseNumber(std::string("$") + hex + " ") == std::nullopt, "a trailing blank was accepted");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The run script names a directory in the build tree, so a crash leaves nothing in /tmp.
    if (const char* dir = std::getenv("PROFILE_FUZZ_DIR")) {
        g_dir = dir;
        return 0;
    }
    char tmpl[] = "/tmp/profile-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl))
        fail("mkdtemp");
    g_dir = tmpl;
    std::atexit([] {
        ::unlink((g_dir + "/TAMBLE95.INI").c_str());
        ::rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t flags = data[0];
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string section = nextField(in);
    const std::string key = nextField(in);
    const std::string value = nextField(in);
    const std::string otherSection = nextField(in);
    const std::string otherKey = nextField(in);
    const std::string_view content = in;

    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4 && i < value.size(); ++i)
        bits = bits << 8 | static_cast<std::uint8_t>(value[i]);
    checkNumbers(value, bits);

    auto cut = profile::cutUtf8(value, profile::kMaxValueBytes);
    check(cut.size() <= profile::kMaxValueBytes && value.starts_with(cut), "cut is no prefix");

    // A UTF-16 file: decoded and encoded again it is the same bytes, unless it is damaged,
    // and a write to it is the write to its text, encoded again in the same byte order.
    const profile::FileText file = profile::decodeFile(content);
    const auto inFile = profile::withValueInFile(content, section, key, value);
    if (file.encoding != profile::Encoding::Utf8) {
        if (file.exact)
            check(profile::encodeFile(file.encoding, file.text) == std::string(content), "UTF-16 does not come back");
        const auto inText = profile::withValue(file.text, section, key, value);
        auto isUtf8 = [](const std::string& s) { return profile::encodeFile(profile::Encoding::Utf16LE, s).has_value(); };
        const bool encodable = isUtf8(section) && isUtf8(key) && isUtf8(value);
        check(inFile.has_value() == (file.exact && inText.has_value() && encodable), "a UTF-16 write refused wrongly");
        if (inFile) {
            const profile::FileText after = profile::decodeFile(*inFile);
            check(after.encoding == file.encoding && after.exact, "a UTF-16 write changed the encoding");
            check(after.text == *inText, "the UTF-16 write differs from the write to its text");
        }
    } else {
        check(file.text == content && inFile == profile::withValue(content, section, key, value),
              "a file without a UTF-16 mark was not taken as it is");
    }

    const auto otherBefore = profile::findValue(content, otherSection, otherKey);
    const auto updated = profile::withValue(content, section, key, value);
    if (!updated) {
        check(hasAny(section, "\r\n]") || hasAny(key, "\r\n=;[") || hasAny(value, "\r\n"),
              "a plain write was refused");
        return 0;
    }
    check(!hasAny(section, "\r\n") && !hasAny(key, "\r\n") && !hasAny(value, "\r\n"), "a line break was accepted");
    check(profile::findValue(*updated, section, key) == std::string_view(value), "the value does not read back");
    if (!(sameName(section, otherSection) && sameName(key, otherKey)))
        check(profile::findValue(*updated, otherSection, otherKey) == otherBefore, "another key changed");

    // Outside the one line written, every byte stays: the changed stretch of the old file
    // lies within a single line and touches no line ending.
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(content.size(), updated->size());
    while (prefix < shorter && content[prefix] == (*updated)[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix
           && content[content.size() - 1 - suffix] == (*updated)[updated->size() - 1 - suffix])
        ++suffix;
    check(!hasAny(content.substr(prefix, content.size() - prefix - suffix), "\r\n"), "a write changed other lines");
    check(profile::withValue(*updated, section, key, value) == updated, "writing twice changed the file again");

    // Now and then through a real file, as the program does it.
    if ((flags & 31) == 0) {
        const std::string path = g_dir + "/TAMBLE95.INI";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(content.data(), static_cast<std::streamsize>(content.size()));
        }
        check(profile::writeString(path, section, key, value) == inFile.has_value(), "the file write disagrees");
        check(readFile(path) == inFile.value_or(std::string(content)), "the file differs from the in-memory rewrite");
        if (!inFile)
            return 0; // a damaged UTF-16 file, left as it was
        check(profile::readString(path, section, key) == std::string(cut), "the file does not read back");
        if (section.size() <= 127 && key.size() <= 127) {
            const TIniFile ini(path);
            check(ini.ReadText(section, key, "") == cut, "TIniFile does not read back");
            check(ini.ReadNumber(section, key, 77) == ParseNumber(cut).value_or(77), "ReadNumber disagrees");
        }
    }
    return 0;
}
