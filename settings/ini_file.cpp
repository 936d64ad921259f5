// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "settings/ini_file.h"

#include "platform/profile/profile_file.h"

#include <limits>
#include <utility>
#include <vector>

namespace {

// Section and key names are used up to this length; every name the program uses is shorter.
constexpr std::size_t kMaxNameBytes = 127;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::int32_t> parseHex(std::string_view digits, bool negative)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
        // Checked after each digit, so value never exceeds 32 bits before the next multiply and
        // the 64-bit sum cannot wrap. Leading zeros cost nothing; "$100000000" is refused.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    // The 32 bits are a two's-complement pattern: eight F digits are minus one.
    auto bits = static_cast<std::uint32_t>(value);
    // Unsigned negation wraps by definition: "-$10" becomes 0xFFFFFFF0, which is -16, and
    // "-$FFFFFFFF" becomes 1.
    if (negative)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

std::optional<std::int32_t> parseDecimal(std::string_view digits, bool negative)
{
    if (digits.empty())
        return std::nullopt;
    // The negative range reaches one further: "-2147483648" parses, "2147483648" does not.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > limit)
            return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

} // namespace

std::optional<std::int32_t> ParseNumber(std::string_view text)
{
    // "0x" counts only at the very start, before blanks or a sign.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseHex(text.substr(2), false);
    // Only leading spaces are skipped. A tab or a trailing blank reaches the digit loops and makes
    // the whole text no number, as does "-0x10", whose 'x' is no decimal digit.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && text[i] == '$')
        return parseHex(text.substr(i + 1), negative);
    return parseDecimal(text.substr(i), negative);
}

TIniFile::TIniFile(std::string fileName, MissingFolder missingFolder)
    : m_fileName(std::move(fileName))
    , m_missingFolder(missingFolder)
{
}

std::string TIniFile::ReadText(std::string_view section, std::string_view key, std::string_view def) const
{
    // Names are cut the same way as in WriteText, so an overlong name still finds the entry it
    // wrote.
    auto value = profile::readString(m_fileName, profile::cutUtf8(section, kMaxNameBytes),
                                     profile::cutUtf8(key, kMaxNameBytes));
    // The default passes through the same 256-byte buffer as a stored value.
    return std::string(profile::cutUtf8(value ? std::string_view(*value) : def, profile::kMaxValueBytes));
}

void TIniFile::WriteText(std::string_view section, std::string_view key, std::string_view value)
{
    if (!profile::writeString(m_fileName, profile::cutUtf8(section, kMaxNameBytes),
                              profile::cutUtf8(key, kMaxNameBytes), value,
                              m_missingFolder == MissingFolder::Create ? profile::MissingFolder::Create
                                                                       : profile::MissingFolder::Fail))
        throw Exception("Unable to write to " + m_fileName);
}

TIniFile::Written TIniFile::WriteTexts(std::string_view section, std::initializer_list<KeyText> values)
{
    std::vector<profile::KeyValue> pairs;
    pairs.reserve(values.size());
    for (const KeyText& kv : values)
        pairs.push_back({profile::cutUtf8(kv.key, kMaxNameBytes), kv.value});
    switch (profile::writeStrings(m_fileName, profile::cutUtf8(section, kMaxNameBytes), pairs,
                                  m_missingFolder == MissingFolder::Create ? profile::MissingFolder::Create
                                                                           : profile::MissingFolder::Fail)) {
    case profile::WriteResult::Written:
        return Written::Synced;
    case profile::WriteResult::WrittenNotSynced:
        return Written::NotSynced;
    case profile::WriteResult::Failed:
        break;
    }
    throw Exception("Unable to write to " + m_fileName);
}

std::int32_t TIniFile::ReadNumber(std::string_view section, std::string_view key, std::int32_t def) const
{
    // The default is applied after parsing, so stored text such as "yes" gives def too.
    return ParseNumber(ReadText(section, key, "")).value_or(def);
}

bool TIniFile::ReadFlag(std::string_view section, std::string_view key, bool def) const
{
    // Any nonzero number counts as true, so "2" and "-1" do, while the word "true" is no number
    // and gives def.
    return ReadNumber(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteFlag(std::string_view section, std::string_view key, bool value)
{
    WriteText(section, key, value ? "1" : "0");
}
