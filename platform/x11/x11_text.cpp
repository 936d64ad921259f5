// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/x11/x11_text.h"

#include "platform/profile/utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace platform {
namespace {

using utf8::kReplacement;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCsi = 0x9B;
constexpr unsigned char kStx = 0x02;

// One step over UTF-8: a whole character, or the longest start of one that is still
// well-formed (the part that one U+FFFD replaces), or a start that the input cut off.
struct Utf8Step {
    std::size_t length;
    bool valid;
    bool cutOff;
};

Utf8Step utf8Step(std::string_view s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return {1, true, false};
    std::size_t n = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong
        if (c == 0xED)
            high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90; // overlong
        if (c == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return {1, false, false};
    }
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size())
            return {k, false, true};
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
            return {k, false, false};
    }
    return {n, true, false};
}

// How many bytes of s are whole, well-formed characters, when all of them are but for an
// end that cutShort allows to be cut off; nullopt when s is no UTF-8.
std::optional<std::size_t> wellFormedLength(std::string_view s, bool cutShort)
{
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Step step = utf8Step(s, i);
        if (step.cutOff && cutShort)
            return i;
        if (!step.valid)
            return std::nullopt;
        i += step.length;
    }
    return s.size();
}

void appendUtf8(std::string& out, std::string_view s, bool cutShort)
{
    // Runs of whole characters go in one piece: a title is read afresh at each change.
    out.reserve(out.size() + s.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8Step step = utf8Step(s, i);
        if (step.valid) {
            i += step.length;
            continue;
        }
        out.append(s.substr(run, i - run));
        if (step.cutOff && cutShort)
            return;
        out += kReplacement;
        i += step.length;
        run = i;
    }
    out.append(s.substr(run));
}

// ---- COMPOUND_TEXT ----

// How a character's 7-bit byte values become the bytes that iconv reads.
enum class Form {
    Ascii,   // the US-ASCII graphic set, copied
    Latin1,  // the right half of ISO 8859-1, converted here
    Seven,   // the values as they are
    High,    // each value with the top bit set (ISO 8859 right halves, EUC)
    Unknown, // a set we cannot convert: each character becomes U+FFFD
};

struct Charset {
    Form form;
    const char* iconvName; // for Seven and High
    int width;             // bytes per character in the text
    bool set96;            // a 96-character set: 0x20/0x7F (GL) or 0xA0/0xFF (GR) are characters too
    std::string_view prefix = {}; // put before each character for iconv (EUC's single shifts)
};

constexpr Charset kAscii{Form::Ascii, nullptr, 1, false};
constexpr Charset kLatin1Right{Form::Latin1, nullptr, 1, true};
constexpr Charset kUnknown94{Form::Unknown, nullptr, 1, false};
constexpr Charset kUnknown96{Form::Unknown, nullptr, 1, true};

// ESC ( F and ESC ) F: sets of 94 characters.
const Charset& single94(unsigned char final)
{
    // The two halves of JIS X 0201: the Roman one is ISO 646-JP, the katakana one EUC-JP's SS2 set.
    static constexpr Charset kJisRoman{Form::Seven, "JIS_C6220-1969-RO", 1, false};
    static constexpr Charset kJisKatakana{Form::High, "EUC-JP", 1, false, "\x8E"};
    switch (final) {
    case 'B':
        return kAscii;
    case 'J':
        return kJisRoman;
    case 'I':
        return kJisKatakana;
    default:
        return kUnknown94;
    }
}

// ESC - F: the right halves of ISO 8859, as the X library names them.
const Charset& single96(unsigned char final)
{
    static constexpr std::pair<unsigned char, Charset> kSets[] = {
        {'B', {Form::High, "ISO-8859-2", 1, true}},  {'C', {Form::High, "ISO-8859-3", 1, true}},
        {'D', {Form::High, "ISO-8859-4", 1, true}},  {'L', {Form::High, "ISO-8859-5", 1, true}},
        {'G', {Form::High, "ISO-8859-6", 1, true}},  {'F', {Form::High, "ISO-8859-7", 1, true}},
        {'H', {Form::High, "ISO-8859-8", 1, true}},  {'M', {Form::High, "ISO-8859-9", 1, true}},
        {'V', {Form::High, "ISO-8859-10", 1, true}}, {'T', {Form::High, "ISO-8859-11", 1, true}},
        {'Y', {Form::High, "ISO-8859-13", 1, true}}, {'_', {Form::High, "ISO-8859-14", 1, true}},
        {'b', {Form::High, "ISO-8859-15", 1, true}}, {'f', {Form::High, "ISO-8859-16", 1, true}},
    };
    if (final == 'A')
        return kLatin1Right;
    for (const auto& [f, set] : kSets)
        if (f == final)
            return set;
    return kUnknown96;
}

// ESC $ ( F and ESC $ ) F: sets of 94 x 94 characters, read through the EUC encodings.
const Charset& double94(unsigned char final)
{
    static constexpr std::pair<unsigned char, Charset> kSets[] = {
        {'@', {Form::High, "EUC-JP", 2, false}}, // JIS C 6226-1978, close enough to its successor
        {'A', {Form::High, "EUC-CN", 2, false}}, // GB 2312
        {'B', {Form::High, "EUC-JP", 2, false}}, // JIS X 0208
        {'C', {Form::High, "EUC-KR", 2, false}}, // KS C 5601
        {'D', {Form::High, "EUC-JP", 2, false, "\x8F"}}, // JIS X 0212
        {'G', {Form::High, "EUC-TW", 2, false}}, // CNS 11643 plane 1
        {'H', {Form::High, "EUC-TW", 2, false, "\x8E\xA2"}},
        {'I', {Form::High, "EUC-TW", 2, false, "\x8E\xA3"}},
        {'J', {Form::High, "EUC-TW", 2, false, "\x8E\xA4"}},
        {'K', {Form::High, "EUC-TW", 2, false, "\x8E\xA5"}},
        {'L', {Form::High, "EUC-TW", 2, false, "\x8E\xA6"}},
        {'M', {Form::High, "EUC-TW", 2, false, "\x8E\xA7"}},
    };
    // Unknown sets still tell their width by their final byte, so their text can be skipped.
    static constexpr Charset kUnknown2{Form::Unknown, nullptr, 2, false};
    static constexpr Charset kUnknown3{Form::Unknown, nullptr, 3, false};
    static constexpr Charset kUnknown4{Form::Unknown, nullptr, 4, false};
    for (const auto& [f, set] : kSets)
        if (f == final)
            return set;
    return final < 0x60 ? kUnknown2 : final < 0x70 ? kUnknown3 : kUnknown4;
}

// The encodings of extended segments (ESC % / n), by the names the X library gives them.
const char* extendedSegmentCharset(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::pair<std::string_view, const char*> kNames[] = {
        {"iso8859-1", "ISO-8859-1"},   {"iso8859-2", "ISO-8859-2"},   {"iso8859-3", "ISO-8859-3"},
        {"iso8859-4", "ISO-8859-4"},   {"iso8859-5", "ISO-8859-5"},   {"iso8859-6", "ISO-8859-6"},
        {"iso8859-7", "ISO-8859-7"},   {"iso8859-8", "ISO-8859-8"},   {"iso8859-9", "ISO-8859-9"},
        {"iso8859-10", "ISO-8859-10"}, {"iso8859-11", "ISO-8859-11"}, {"iso8859-13", "ISO-8859-13"},
        {"iso8859-14", "ISO-8859-14"}, {"iso8859-15", "ISO-8859-15"}, {"iso8859-16", "ISO-8859-16"},
        {"koi8-r", "KOI8-R"},          {"koi8-u", "KOI8-U"},          {"big5-0", "BIG5"},
        {"big5hkscs-0", "BIG5-HKSCS"}, {"gbk-0", "GBK"},              {"iso10646-1", "UTF-8"},
    };
    for (const auto& [n, charset] : kNames)
        if (n == lower)
            return charset;
    return nullptr;
}

// iconv descriptors, each opened once per decoded text. iconv is the C library's and
// depends on no locale, so the result is the same whatever locale the program runs in.
class Converters {
public:
    Converters() = default;
    ~Converters()
    {
        for (auto& [name, cd] : m_open)
            if (cd != invalid())
                iconv_close(cd);
    }
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;

    // Appends the bytes in UTF-8. Each unit bytes that do not convert become one U+FFFD;
    // with cutShort a character cut off at the end is dropped.
    void convert(std::string& out, const char* charset, std::string input, std::size_t unit, bool cutShort)
    {
        iconv_t cd = get(charset);
        if (cd == invalid()) {
            // This C library lacks the converter: one U+FFFD a character, as for an unknown set.
            for (std::size_t i = 0; i < input.size(); i += unit)
                out += kReplacement;
            return;
        }
        char* in = input.data();
        std::size_t inLeft = input.size();
        char buffer[512];
        while (inLeft > 0) {
            char* o = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
            out.append(buffer, static_cast<std::size_t>(o - buffer));
            if (r != static_cast<std::size_t>(-1))
                break;
            if (errno == E2BIG)
                continue;
            if (errno == EINVAL && cutShort)
                break; // an incomplete character at the end of what was read
            out += kReplacement;
            const std::size_t skip = std::min(unit, inLeft);
            in += skip;
            inLeft -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t get(const char* charset)
    {
        for (auto& [name, cd] : m_open)
            if (std::string_view(name) == charset)
                return cd;
        m_open.emplace_back(charset, iconv_open("UTF-8", charset));
        return m_open.back().second;
    }

    std::vector<std::pair<const char*, iconv_t>> m_open;
};

// Compound text as the X conventions define it: ISO 2022 with GL starting as ASCII and GR
// as the right half of Latin-1, the sets switched by escape sequences, plus UTF-8 and
// extended segments. Nothing here reads past the end, however the bytes are cut.
class CompoundTextDecoder {
public:
    CompoundTextDecoder(std::string_view text, bool cutShort)
        : m_text(text)
        , m_cutShort(cutShort)
    {
    }

    std::string decode()
    {
        m_out.reserve(m_text.size() * 2);
        while (m_pos < m_text.size() && !m_done) {
            const auto c = byte(m_pos);
            if (c == kEsc)
                escape();
            else if (c == kCsi)
                controlSequence();
            else if (c < 0x20 || c == 0x7F)
                plain(std::string_view(&m_text[m_pos++], 1)); // tab and newline; other controls kept as they come
            else if (c < 0x80)
                character(*m_gl, false);
            else if (c < 0xA0)
                replace(1); // C1 controls other than CSI have no place in compound text
            else
                character(*m_gr, true);
        }
        flush();
        return std::move(m_out);
    }

private:
    unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(m_text[i]); }
    bool atEnd(std::size_t i) const { return i >= m_text.size(); }

    // The text ends inside a sequence: an error, unless the read cut it there.
    void endsEarly()
    {
        flush();
        if (!m_cutShort)
            m_out += kReplacement;
        m_done = true;
    }
    void replace(std::size_t bytes)
    {
        flush();
        m_out += kReplacement;
        m_pos += bytes;
    }
    void plain(std::string_view utf8)
    {
        flush();
        m_out += utf8;
    }

    void character(const Charset& set, bool right)
    {
        const auto c = byte(m_pos);
        const unsigned char low = right ? 0xA0 : 0x20;
        if (c == 0x20) {
            plain(" "); // SPACE in GL is a space whatever set GL holds
            ++m_pos;
            return;
        }
        if (!set.set96 && (c == low || c == low + 0x5F)) {
            replace(1); // 0xA0 and 0xFF have no character in a 94-character set
            return;
        }
        // A set reads the same in GL and GR: only the low seven bits choose the character.
        if (set.form == Form::Ascii) {
            flush();
            m_out += static_cast<char>(c & 0x7F);
            ++m_pos;
            return;
        }
        if (set.form == Form::Latin1) {
            flush();
            utf8::append(m_out, static_cast<unsigned char>(c | 0x80)); // Latin-1 is the first 256 code points
            ++m_pos;
            return;
        }
        // Every byte of a multi-byte character lies on the same side as its first.
        const auto width = static_cast<std::size_t>(set.width);
        for (std::size_t k = 1; k < width; ++k) {
            if (atEnd(m_pos + k)) {
                endsEarly();
                return;
            }
            const auto b = byte(m_pos + k);
            if (b <= low || b >= low + 0x5F) {
                replace(k);
                return;
            }
        }
        if (set.form == Form::Unknown) {
            replace(width);
            return;
        }
        if (m_run != &set)
            flush();
        m_run = &set;
        m_runBytes += set.prefix;
        for (std::size_t k = 0; k < width; ++k) {
            const auto b = static_cast<unsigned char>(byte(m_pos + k) & 0x7F);
            m_runBytes += static_cast<char>(set.form == Form::High ? b | 0x80 : b);
        }
        m_pos += width;
    }

    // Converts the characters collected in one set since the last switch.
    void flush()
    {
        if (!m_run)
            return;
        m_converters.convert(m_out, m_run->iconvName, std::move(m_runBytes), m_run->prefix.size() + m_run->width,
                             false);
        m_runBytes.clear();
        m_run = nullptr;
    }

    // ESC, intermediate bytes 0x20-0x2F, a final byte 0x30-0x7E.
    void escape()
    {
        std::size_t i = m_pos + 1;
        while (!atEnd(i) && byte(i) >= 0x20 && byte(i) <= 0x2F)
            ++i;
        if (atEnd(i)) {
            endsEarly();
            return;
        }
        const auto final = byte(i);
        if (final < 0x30 || final > 0x7E) {
            replace(i - m_pos); // not an escape sequence: skip what it claimed, keep the byte after
            return;
        }
        const std::string_view intermediates = m_text.substr(m_pos + 1, i - m_pos - 1);
        m_pos = i + 1;
        if (intermediates == "(") {
            m_gl = &single94(final);
        } else if (intermediates == ")") {
            m_gr = &single94(final);
        } else if (intermediates == "-") {
            m_gr = &single96(final);
        } else if (intermediates == "$(" || (intermediates == "$" && final >= '@' && final <= 'B')) {
            m_gl = &double94(final);
        } else if (intermediates == "$)") {
            m_gr = &double94(final);
        } else if (intermediates == "%" && final == 'G') {
            utf8Segment();
        } else if (intermediates == "%/" && final >= '0' && final <= '4') {
            extendedSegment();
        }
        // Anything else (a version or direction note, ESC % @ alone, a G2/G3 set that
        // compound text does not use) changes nothing we read.
    }

    // ESC % G: UTF-8 up to ESC % @, or to the end.
    void utf8Segment()
    {
        flush();
        const std::size_t end = m_text.find("\x1b%@", m_pos);
        if (end == std::string_view::npos) {
            std::string_view rest = m_text.substr(m_pos);
            // A read that stops inside the closing ESC % @ leaves its first bytes behind.
            if (m_cutShort && rest.ends_with("\x1b%"))
                rest.remove_suffix(2);
            else if (m_cutShort && rest.ends_with('\x1b'))
                rest.remove_suffix(1);
            appendUtf8(m_out, rest, m_cutShort);
            m_pos = m_text.size();
            return;
        }
        appendUtf8(m_out, m_text.substr(m_pos, end - m_pos), false);
        m_pos = end + 3;
    }

    // ESC % / n M L: a counted segment, "name STX bytes" in an encoding of that name.
    void extendedSegment()
    {
        flush();
        if (atEnd(m_pos + 1)) {
            endsEarly();
            return;
        }
        const auto m = byte(m_pos), l = byte(m_pos + 1);
        if (m < 0x80 || l < 0x80) {
            m_out += kReplacement; // not a length: read on from here
            return;
        }
        const std::size_t length = (static_cast<std::size_t>(m & 0x7F) << 7) | (l & 0x7F);
        const std::size_t start = m_pos + 2;
        const bool whole = start + length <= m_text.size();
        const std::string_view segment = m_text.substr(start, whole ? length : m_text.size() - start);
        m_pos = start + segment.size();
        const bool cutShort = !whole && m_cutShort;
        if (!whole && !m_cutShort)
            m_done = true; // the segment claims more than there is: nothing after it is known
        const std::size_t stx = segment.find(static_cast<char>(kStx));
        const char* charset = stx == std::string_view::npos ? nullptr : extendedSegmentCharset(segment.substr(0, stx));
        if (!charset) {
            if (!cutShort || stx != std::string_view::npos)
                m_out += kReplacement;
            return;
        }
        const std::string_view data = segment.substr(stx + 1);
        if (std::string_view(charset) == "UTF-8")
            appendUtf8(m_out, data, cutShort);
        else
            m_converters.convert(m_out, charset, std::string(data), 1, cutShort);
        if (!whole && !m_cutShort)
            m_out += kReplacement;
    }

    // CSI, parameter bytes, intermediate bytes, a final byte: the direction notes of
    // right-to-left text, which change no character.
    void controlSequence()
    {
        std::size_t i = m_pos + 1;
        while (!atEnd(i) && byte(i) >= 0x30 && byte(i) <= 0x3F)
            ++i;
        while (!atEnd(i) && byte(i) >= 0x20 && byte(i) <= 0x2F)
            ++i;
        if (atEnd(i)) {
            endsEarly();
            return;
        }
        if (byte(i) < 0x40 || byte(i) > 0x7E) {
            replace(i - m_pos);
            return;
        }
        m_pos = i + 1;
    }

    std::string_view m_text;
    bool m_cutShort;
    std::size_t m_pos = 0;
    bool m_done = false;
    const Charset* m_gl = &kAscii;
    const Charset* m_gr = &kLatin1Right;
    std::string m_out;
    const Charset* m_run = nullptr; // the set of the characters in m_runBytes
    std::string m_runBytes;
    Converters m_converters;
};

} // namespace

bool isValidUtf8(std::string_view bytes, bool cutShort)
{
    return wellFormedLength(bytes, cutShort).has_value();
}

std::string textToUtf8(TextType type, std::string_view bytes, bool cutShort)
{
    std::string out;
    switch (type) {
    case TextType::Utf8String:
        appendUtf8(out, bytes, cutShort);
        break;
    case TextType::String: {
        // UTF-8 mislabelled as STRING is common; Latin-1 that happens to form valid UTF-8
        // sequences is not, so a title that is well-formed UTF-8 with non-ASCII in it is UTF-8.
        const auto length = wellFormedLength(bytes, cutShort);
        const std::string_view whole = bytes.substr(0, length.value_or(0));
        const bool nonAscii = std::any_of(whole.begin(), whole.end(), [](char c) { return (c & 0x80) != 0; });
        if (length && nonAscii) {
            out.assign(whole);
        } else {
            out.reserve(bytes.size() * 2);
            for (char c : bytes)
                utf8::append(out, static_cast<unsigned char>(c)); // Latin-1 is the first 256 code points
        }
        break;
    }
    case TextType::CompoundText:
        out = CompoundTextDecoder(bytes, cutShort).decode();
        break;
    }
    return out;
}

} // namespace platform
