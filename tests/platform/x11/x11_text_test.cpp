// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/x11/x11_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::isValidUtf8;
using platform::textToUtf8;
using platform::TextType;

// Three bytes, so an expected text can be searched for it:
// EveryCutOfAWellFormedTextReadsAsAStartOfIt leaves out the rows whose reading contains it.
constexpr const char* kBad = "\xEF\xBF\xBD"; // U+FFFD

// A row does double duty. The first test decodes it as it stands; if it is not STRING, not cut
// short and expects no U+FFFD, the cut test also decodes every start of it, so such a row must
// hold at each length.
struct TextRow {
    const char* name;
    TextType type;
    // Given as a plain literal, this ends at the first NUL; a row with a NUL inside must build the
    // string with an explicit length.
    std::string bytes;
    // Tells the decoder that the bytes come from a read that stopped early. An unfinished tail is
    // then dropped instead of reported: "ab\xe2\x82" as UTF8_STRING gives "ab" with it, and "ab"
    // plus one U+FFFD without.
    bool cutShort;
    std::string expected;
};

std::string times(const std::string& piece, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

// The number is part of what a row checks. The start of a character that breaks off counts once
// (\xe2\x82 gives one), while bytes that can start no valid character count singly (the surrogate
// \xed\xa0\x80 gives three).
std::string bad(int n = 1)
{
    return times(kBad, n);
}

// Compound text as the X library writes it in a UTF-8 locale (taken from xmessage -title),
// and the sequences it and others may write, each with what it reads as.
const std::vector<TextRow>& rows()
{
    // Built on the first call and shared by the tests. Literals are split where a letter after a
    // hex escape would be read as another digit, as in "a\xff" "b\x80". The two bytes after
    // \x1b%/1 carry a segment's length in their low seven bits, counting the charset name, the
    // \x02 and the data: \x80\x89 is 9, six for koi8-r, one for \x02 and two letters, so the "!"
    // lies outside. A changed name or payload needs a new length.
    static const std::vector<TextRow> table = {
        // STRING: Latin-1, unless it is well-formed UTF-8 with something beyond ASCII.
        {"StringAscii", TextType::String, "Connected to Test", false, "Connected to Test"},
        {"StringLatin1", TextType::String, "Caf\xe9 \xc0 la carte \xff", false, "Café À la carte ÿ"},
        {"StringLatin1EndingInALeadByte", TextType::String, "Caf\xe9", false, "Café"},
        {"StringUtf8", TextType::String, "Connected to Café Ōsaka", false, "Connected to Café Ōsaka"},
        {"StringUtf8ThenAStrayByte", TextType::String, "\xc3\xa9\xe9", false, "Ã©é"},
        {"StringOverlongIsLatin1", TextType::String, "\xc0\xaf", false, "À¯"},
        {"StringSurrogateIsLatin1", TextType::String, "\xed\xa0\x80", false, "í\xc2\xa0\xc2\x80"},
        {"StringUtf8CutByTheRead", TextType::String, "Café \xe2\x82", true, "Café "},
        {"StringUtf8CutButNotByTheRead", TextType::String, "Café \xe2\x82", false, "CafÃ© â\xc2\x82"},
        {"StringOnlyACutCharacterIsLatin1", TextType::String, "ab\xc3", true, "abÃ"},

        // UTF8_STRING: taken as it is, every ill-formed part one U+FFFD.
        {"Utf8Cyrillic", TextType::Utf8String, "Подключено к", false, "Подключено к"},
        {"Utf8FourBytes", TextType::Utf8String, "a\xf0\x9f\x93\xb6", false, "a\xf0\x9f\x93\xb6"},
        {"Utf8StrayBytes", TextType::Utf8String, "a\xff" "b\x80", false, "a" + bad() + "b" + bad()},
        {"Utf8Surrogate", TextType::Utf8String, "\xed\xa0\x80", false, bad(3)},
        {"Utf8AboveTheLastCodePoint", TextType::Utf8String, "\xf4\x90\x80\x80", false, bad(4)},
        {"Utf8Overlong", TextType::Utf8String, "\xe0\x80\xaf", false, bad(3)},
        {"Utf8CutOff", TextType::Utf8String, "ab\xe2\x82", false, "ab" + bad()},
        {"Utf8CutByTheRead", TextType::Utf8String, "ab\xe2\x82", true, "ab"},

        // COMPOUND_TEXT: ASCII in GL and Latin-1 in GR until something is switched.
        {"CompoundAscii", TextType::CompoundText, "Connected to Test", false, "Connected to Test"},
        {"CompoundLatin1ByDefault", TextType::CompoundText, "Caf\xe9", false, "Café"},
        {"CompoundCyrillicAndBaltic", TextType::CompoundText,
         "\x1b-L\xbf\xde\xd4\xda\xdb\xee\xe7\xd5\xdd\xde \xda \x1b-D\xd2saka", false, "Подключено к Ōsaka"},
        {"CompoundEastAsianAndGreek", TextType::CompoundText,
         "\x1b$(BEl5~\x1b(B \x1b$(C<-?o\x1b(B \x1b$(BKL5~\x1b(B \x1b-F\xd9\xec\xdd\xe3\xe1 \x1b)I\xc3\xbd\xc4 "
         "\x1b-B\xa3\x1b-A\xf3\x64\x1b-B\xbc",
         false, "東京 서울 北京 Ωμέγα ﾃｽﾄ Łódź"},
        {"CompoundLatin1Switch", TextType::CompoundText, "\x1b-B\xa3\x1b-A\xa3", false, "Ł£"},
        {"CompoundAsciiInGr", TextType::CompoundText, "\x1b)B\xc1\xe2", false, "Ab"},
        {"CompoundEveryIso8859Half", TextType::CompoundText,
         "\x1b-C\xa1\x1b-G\xc7\x1b-H\xe0\x1b-M\xdd\x1b-V\xbd\x1b-T\xa1\x1b-Y\xff\x1b-_\xa1\x1b-b\xa4\x1b-f\xaa",
         false, "Ħاאİ―ก’Ḃ€Ș"},
        {"CompoundGb2312InGr", TextType::CompoundText, "\x1b$)A\xb1\xb1\xbe\xa9", false, "北京"},
        {"CompoundOldJisDesignation", TextType::CompoundText, "\x1b$B\x45\x6c\x35\x7e", false, "東京"},
        {"CompoundJisX0212AndCns", TextType::CompoundText, "\x1b$(D\x30\x21\x1b$(G\x44\x21\x1b$(H\x21\x21", false,
         "丂一乂"},
        {"CompoundJisRoman", TextType::CompoundText, "\x1b(J\\~\x1b(B\\", false, "¥‾\\"},
        {"CompoundSpaceInADoubleByteGl", TextType::CompoundText, "\x1b$(BEl 5~", false, "東 京"},
        {"CompoundTabAndNewline", TextType::CompoundText, "a\tb\nc", false, "a\tb\nc"},
        {"CompoundUtf8Segment", TextType::CompoundText, "\x1b-L\xbf\x1b%G€ ✓\x1b%@\xbf", false, "П€ ✓П"},
        {"CompoundUtf8SegmentToTheEnd", TextType::CompoundText, "a\x1b%GПривет", false, "aПривет"},
        {"CompoundUtf8SegmentIllFormed", TextType::CompoundText, "\x1b%G\xff\x1b%@a", false, bad() + "a"},
        {"CompoundExtendedSegmentKoi8", TextType::CompoundText, "\x1b%/1\x80\x89koi8-r\x02\xf0\xd2!", false,
         "Пр!"},
        {"CompoundExtendedSegmentUnknown", TextType::CompoundText, "\x1b%/1\x80\x86zz-0\x02\x41ok", false,
         bad() + "ok"},
        {"CompoundDirectionIgnored", TextType::CompoundText, "\x9b\x32]\x1b-H\xf9\xec\x9b]", false, "של"},
        {"CompoundVersionIgnored", TextType::CompoundText, "\x1b# 0ok", false, "ok"},

        // Errors: one U+FFFD each, and nothing read past the end.
        {"CompoundUnassignedInItsSet", TextType::CompoundText, "\x1b-C\xa5x", false, bad() + "x"},
        {"CompoundUnknownSetSkippedByWidth", TextType::CompoundText, "\x1b$)Z\xa1\xa1\xa2\xa2x\x1b-~\xa0y", false,
         bad(2) + "x" + bad() + "y"},
        {"CompoundSecondByteOnTheOtherSide", TextType::CompoundText, "\x1b$)A\xb1x", false, bad() + "x"},
        {"CompoundCharacterCutOff", TextType::CompoundText, "a\x1b$)A\xb1", false, "a" + bad()},
        {"CompoundCharacterCutByTheRead", TextType::CompoundText, "a\x1b$)A\xb1", true, "a"},
        {"CompoundHolesOfA94Set", TextType::CompoundText, "\x1b)I\xa0\xff", false, bad(2)},
        {"CompoundC1Control", TextType::CompoundText, "a\x85" "b", false, "a" + bad() + "b"},
        {"CompoundNotAnEscape", TextType::CompoundText, "a\x1b\x01" "b", false, "a" + bad() + "\x01" "b"},
        {"CompoundEscapeCutOff", TextType::CompoundText, "abc\x1b$(", false, "abc" + bad()},
        {"CompoundEscapeCutByTheRead", TextType::CompoundText, "abc\x1b$(", true, "abc"},
        {"CompoundLoneEscape", TextType::CompoundText, "abc\x1b", false, "abc" + bad()},
        {"CompoundCsiCutOff", TextType::CompoundText, "abc\x9b\x31", false, "abc" + bad()},
        {"CompoundSegmentLengthCutOff", TextType::CompoundText, "abc\x1b%/1\x80", false, "abc" + bad()},
        {"CompoundSegmentLongerThanTheText", TextType::CompoundText, "\x1b%/1\x80\xffkoi8-r\x02\xf0", false,
         "П" + bad()},
        {"CompoundSegmentLengthNotALength", TextType::CompoundText, "\x1b%/1\x41\x42", false, bad() + "AB"},

        // 5,000 bytes, read whole.
        {"CompoundLong", TextType::CompoundText, "\x1b-L" + std::string(4997, '\xbf'), false, times("П", 4997)},
        {"StringLongUtf8", TextType::String, times("é", 2500), false, times("é", 2500)},
    };
    return table;
}

TEST(X11Text, DecodesEachTypeToUtf8)
{
    for (const TextRow& row : rows()) {
        // One test runs the whole table, so the trace is what names the row in a failure.
        SCOPED_TRACE(row.name);
        const std::string out = textToUtf8(row.type, row.bytes, row.cutShort);
        // EXPECT rather than ASSERT, so that one wrong row does not hide the results of those
        // after it.
        EXPECT_EQ(out, row.expected);
        EXPECT_TRUE(isValidUtf8(out)) << "the result is no UTF-8";
    }
}

// The bytes alone in a heap block of their own size, so that a read past the end is caught
// by AddressSanitizer instead of landing in the string's spare room.
struct ExactBytes {
    // An empty text still gets a block of one byte, with size left at 0.
    explicit ExactBytes(std::string_view s)
        : data(new char[s.size() ? s.size() : 1])
        , size(s.size())
    {
        std::copy(s.begin(), s.end(), data.get());
    }
    // Borrows the block: the view must not outlive this object, and no NUL follows its last byte.
    std::string_view view() const { return {data.get(), size}; }
    std::unique_ptr<char[]> data;
    std::size_t size;
};

// A read may stop anywhere: every start of a well-formed text reads, with cutShort, as a
// start of the whole text's reading and without any U+FFFD; without it, as UTF-8 still.
TEST(X11Text, EveryCutOfAWellFormedTextReadsAsAStartOfIt)
{
    for (const TextRow& row : rows()) {
        // For example, "é" as STRING is UTF-8 when whole, but its first byte alone reads as "Ã"
        // even with cutShort, which is no start of "é".
        if (row.type == TextType::String || row.cutShort || row.expected.find(kBad) != std::string::npos)
            continue; // STRING may change its reading with its length; the rest holds errors already
        SCOPED_TRACE(row.name);
        // Both ends count: 0 is the empty text and size() the whole one.
        for (std::size_t n = 0; n <= row.bytes.size(); ++n) {
            const ExactBytes start(std::string_view(row.bytes).substr(0, n));
            const std::string cut = textToUtf8(row.type, start.view(), true);
            // In "\x1b-L\xbf" the cuts at 0 to 3 lie before or inside the escape and read as
            // nothing; the cut at 4 reads "П". An empty reading is a start of any text, so how
            // much must come out is settled by the table test.
            ASSERT_TRUE(row.expected.starts_with(cut)) << "cut at " << n << " reads " << cut;
            // Only validity is asked here, since an unfinished tail may now become a U+FFFD that
            // the whole text's reading lacks.
            ASSERT_TRUE(isValidUtf8(textToUtf8(row.type, start.view(), false))) << "cut at " << n;
        }
    }
}

// Random bytes rich in escapes, switches and high bytes: always UTF-8 out, never a crash.
TEST(X11Text, AnyBytesGiveUtf8)
{
    // Escape stands here three times to be drawn three times as often as the others.
    const std::string alphabet = "\x1b\x1b\x1b$()-%/#G@ABCDJIL0129]~\x02 a\x80\x8e\x9b\xa0\xa1\xbf\xc3\xe2\xf0\xff";
    // Fresh on every run; the trace below prints it, and putting that number here repeats the run
    // with the same standard library.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Both bounds are inclusive, hence the - 1; a length of 0 keeps the empty text among the
    // inputs.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(0, 40);
    // A coin of 0, one draw in four, takes any byte at all; the other three take one from the
    // alphabet. The bytes are drawn as int because the distribution is not defined for char types.
    std::uniform_int_distribution<int> anyByte(0, 255), coin(0, 3);
    for (int i = 0; i < 20000; ++i) {
        std::string bytes(length(rng), '\0');
        for (char& c : bytes)
            c = coin(rng) == 0 ? static_cast<char>(anyByte(rng)) : alphabet[pick(rng)];
        // One block serves all six combinations of type and cutShort below.
        const ExactBytes exact(bytes);
        for (TextType type : {TextType::String, TextType::Utf8String, TextType::CompoundText})
            for (bool cutShort : {false, true})
                ASSERT_TRUE(isValidUtf8(textToUtf8(type, exact.view(), cutShort))) << testing::PrintToString(bytes);
    }
}

TEST(X11Text, Utf8ValidityFollowsTheStandard)
{
    // Hides the function rows() within this test. The long valid row joins the edges of the
    // ranges: U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+10000 and U+10FFFF.
    const std::vector<std::tuple<std::string, bool, bool>> rows = {
        // bytes, cutShort, well-formed
        {"", false, true},
        {"plain", false, true},
        {"\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", false, true},
        {"\xc1\xbf", false, false},         // overlong
        {"\xe0\x9f\xbf", false, false},     // overlong
        {"\xed\xa0\x80", false, false},     // surrogate
        {"\xf4\x90\x80\x80", false, false}, // above U+10FFFF
        {"\xf5\x80\x80\x80", false, false},
        {"\x80", false, false},
        {"a\xe2\x82", false, false},
        {"a\xe2\x82", true, true},
        {"\xe2\x82x", true, false}, // cut in the middle, not at the end
    };
    // With cutShort an unfinished character is forgiven at the very end only, so "a\xe2\x82"
    // passes and "\xe2\x82x" still fails.
    for (const auto& [bytes, cutShort, valid] : rows)
        EXPECT_EQ(isValidUtf8(bytes, cutShort), valid) << testing::PrintToString(bytes) << (cutShort ? " cut short" : "");
}

} // namespace
