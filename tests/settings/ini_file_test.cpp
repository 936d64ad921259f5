// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/profile/profile_file.h"
#include "settings/ini_file.h"
#include "settings/settings_file.h"
#include "tests/settings/test_files.h"
#include "tests/support/process.h"
#include "settings/settings_in_force.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using settingstest::fixture;
using settingstest::readBytes;
using settingstest::writeBytes;
using testsupport::TempDir;

namespace {

// A number of 0 and no number are different outcomes: 0 is a successful read that must win over
// the default, while nullopt means that the text counts as no number at all.
struct NumberRow {
    std::optional<std::string> stored; // nullopt: the key is missing
    std::optional<std::int32_t> number; // nullopt: the default comes back
};

// Each text is written through WriteText, which keeps outer blanks by quoting, so the
// number rules see exactly the text of the row.
TEST(IniFileNumbers, ReadNumberAndReadFlagFollowTheIntegerRules)
{
    // Hexadecimal digits fill a 32-bit pattern, so "$FFFFFFFF" is -1 and "$80000000" is INT32_MIN,
    // while the decimal "2147483648" is out of range and gives the default. A sign goes with "$"
    // ("-$10" is -16) but not with "0x" ("-0x1" gives the default). Leading spaces are skipped
    // before decimal digits, yet " 0x1" gives the default, and so does a trailing space or a
    // leading tab.
    const std::vector<NumberRow> rows = {
        // Read as no.
        {"0", 0}, {"00", 0}, {"-0", 0}, {"+0", 0}, {"   0", 0}, {"$0", 0}, {"0x0", 0}, {"0X0", 0},
        // Read as yes.
        {"1", 1}, {"2", 2}, {"-1", -1}, {"$10", 16}, {"0x10", 16}, {"$FFFFFFFF", -1},
        // Read as the default.
        {"", {}}, {"true", {}}, {"false", {}}, {"yes", {}}, {"no", {}}, {"1 ", {}}, {"0x", {}},
        {"$", {}}, {"2147483648", {}}, {"-2147483649", {}}, {"$1FFFFFFFF", {}}, {" 0x1", {}},
        {std::nullopt, {}},
        // The edges of the range and of the grammar.
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"$80000000", INT32_MIN},
        {"-$10", -16}, {"+$a", 10}, {"$000000001", 1}, {"0xffffffff", -1}, {"  -5", -5},
        {"-", {}}, {"+", {}}, {"   ", {}}, {"- 1", {}}, {"\t1", {}}, {"0x-1", {}}, {"-0x1", {}},
        {"1e3", {}}, {"$G", {}}, {"12a", {}},
    };
    TempDir dir;
    const std::string path = dir.file("TAMBLE95.INI");
    for (const NumberRow& row : rows) {
        SCOPED_TRACE(row.stored ? "stored \"" + *row.stored + "\"" : std::string("key missing"));
        // The rows share one path, so the file goes first; otherwise the row with no key would
        // read the value the row before it stored.
        fs::remove(path);
        TIniFile ini(path);
        if (row.stored)
            ini.WriteText("Options", "AutoClose", *row.stored);
        // No row expects 12345 or -7, so either result can only be the default. Asking with two
        // defaults also shows that the caller's own value comes back and not a fixed one.
        EXPECT_EQ(ini.ReadNumber("Options", "AutoClose", 12345), row.number.value_or(12345));
        EXPECT_EQ(ini.ReadNumber("Options", "AutoClose", -7), row.number.value_or(-7));
        // A flag is the number compared with zero, so "2" and "-1" are both yes. Text such as
        // "true" is no number, and there the result follows the default, which is why both
        // defaults are tried.
        EXPECT_EQ(ini.ReadFlag("Options", "AutoClose", true), row.number ? *row.number != 0 : true);
        EXPECT_EQ(ini.ReadFlag("Options", "AutoClose", false), row.number ? *row.number != 0 : false);
    }
}

// These rows work on the text of the path alone; the test creates none of the folders it names.
TEST(SettingsPath, IsTheExecutablesDirectoryAndTheFixedName)
{
    // 302 bytes, so the expected path is 315 bytes long with "/TAMBLE95.INI" added, well past the
    // 255 that limits stored values.
    const std::string longDir = "/" + std::string(150, 'd') + "/" + std::string(150, 'e');
    // What follows the last slash is replaced. With no slash there is no folder to keep, so
    // "TAMBLE95" becomes "/TAMBLE95.INI", a path from the root and not from the working folder.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/usr/local/bin/TAMBLE95", "/usr/local/bin/TAMBLE95.INI"},
        {"/opt/tools/other-name.bin", "/opt/tools/TAMBLE95.INI"},
        {"/TAMBLE95", "/TAMBLE95.INI"},
        {"TAMBLE95", "/TAMBLE95.INI"},
        {"C:\\APPS\\TAMBLE95.EXE", "/TAMBLE95.INI"}, // backslash is an ordinary character here
        {longDir + "/tamble", longDir + "/TAMBLE95.INI"}, // never cut to 255
    };
    for (const auto& [exe, expected] : rows)
        EXPECT_EQ(SettingsFilePath(exe), expected) << exe;
}

// The running program's own path, through /proc/self/exe, under other names and places.
TEST(SettingsPath, FollowsTheRunningExecutable)
{
    TempDir dir;
    // A single file name may hold at most 255 bytes on the usual Linux file systems, so the length
    // comes from two nested folders.
    const std::string deep = dir.path() + "/" + std::string(200, 'a') + "/" + std::string(100, 'b');
    fs::create_directories(deep);
    const std::vector<std::string> copies = {dir.file("TAMBLE95"), dir.file("another name"), deep + "/tamble"};
    for (const std::string& copy : copies) {
        // A copy, not a symbolic link: /proc/self/exe leads to the real file, so a link would
        // report the folder of the original probe. The copy also keeps the permission to execute.
        fs::copy_file(TAMBLE_SETTINGS_PATH_PROBE, copy);
        // Starts as a failure, so a run that sets no exit code cannot pass for a success.
        int code = -1;
        const std::string printed = testsupport::runCommand({copy}, &code);
        EXPECT_EQ(code, 0) << copy;
        EXPECT_EQ(printed, fs::path(copy).parent_path().string() + "/TAMBLE95.INI");
    }
}

// The inputs have the form getenv gives them: nullptr for a variable that is not set, "" for one
// that is set to nothing. Both must lead on to the next choice.
struct UserConfigRow {
    const char* xdgConfigHome;
    const char* home;
    // Use "" for an account with no home, not nullptr: the trace below appends this one without a
    // check.
    const char* accountHome;
    const char* expected;
};

// Only an absolute XDG_CONFIG_HOME counts, then an absolute HOME, then the account's home.
TEST(SettingsPath, UserConfigIsXdgConfigHomeElseHomesConfig)
{
    // The two sources differ in what is added: XDG_CONFIG_HOME gets "/tamble95" directly, a home
    // gets "/.config/tamble95". A slash at the end is not doubled, so "/x/cfg/" and "/x/cfg" give
    // the same path, and "/" gives "/tamble95/TAMBLE95.INI".
    const std::vector<UserConfigRow> rows = {
        {"/x/cfg", "/home/u", "/acct", "/x/cfg/tamble95/TAMBLE95.INI"},
        {"/x/cfg/", "/home/u", "/acct", "/x/cfg/tamble95/TAMBLE95.INI"},
        {"/", "/home/u", "/acct", "/tamble95/TAMBLE95.INI"},
        {nullptr, "/home/u", "/acct", "/home/u/.config/tamble95/TAMBLE95.INI"},
        {"", "/home/u/", "/acct", "/home/u/.config/tamble95/TAMBLE95.INI"},
        {"cfg", "/home/u", "/acct", "/home/u/.config/tamble95/TAMBLE95.INI"},
        {"~/cfg", "/home/u", "/acct", "/home/u/.config/tamble95/TAMBLE95.INI"}, // no shell expands it
        {nullptr, nullptr, "/acct", "/acct/.config/tamble95/TAMBLE95.INI"},
        {nullptr, "", "/acct", "/acct/.config/tamble95/TAMBLE95.INI"},
        {nullptr, "home/u", "/acct", "/acct/.config/tamble95/TAMBLE95.INI"},
        {nullptr, "/", "/acct", "/.config/tamble95/TAMBLE95.INI"},
        // With no home at all the path is still absolute, never one under the working folder.
        {nullptr, nullptr, "", "/.config/tamble95/TAMBLE95.INI"},
    };
    for (const UserConfigRow& row : rows) {
        // A std::string cannot be built from a null pointer, so unset variables need a text of
        // their own here.
        SCOPED_TRACE(std::string("XDG_CONFIG_HOME=") + (row.xdgConfigHome ? row.xdgConfigHome : "(unset)") +
                     " HOME=" + (row.home ? row.home : "(unset)") + " account=" + row.accountHome);
        EXPECT_EQ(UserConfigSettingsFilePath(row.xdgConfigHome, row.home, row.accountHome), row.expected);
    }
}

// The same rules as the running program reads its environment, the password database included.
TEST(SettingsPath, UserConfigReadsTheRunningProgramsEnvironment)
{
    // The entry lies in storage that a later password lookup may overwrite; the rows copy pw_dir
    // into a string before anything else runs.
    struct passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    // The env program changes the variables for the probe alone, so the test's own environment
    // stays as it is for the tests after it. In the last row HOME is removed and XDG_CONFIG_HOME
    // is relative, which leaves only the password database.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{"env", "XDG_CONFIG_HOME=/x/cfg", "HOME=/home/u"}, "/x/cfg/tamble95/TAMBLE95.INI"},
        {{"env", "-u", "XDG_CONFIG_HOME", "HOME=/home/u"}, "/home/u/.config/tamble95/TAMBLE95.INI"},
        {{"env", "-u", "HOME", "XDG_CONFIG_HOME=relative"},
         std::string(account->pw_dir) + "/.config/tamble95/TAMBLE95.INI"},
    };
    for (const auto& [env, expected] : rows) {
        // The order matters: env takes its options and assignments first, then the program, and
        // hands what follows to that program. With "user-config" the probe prints this path
        // instead of the one beside its executable.
        std::vector<std::string> argv = env;
        argv.push_back(TAMBLE_SETTINGS_PATH_PROBE);
        argv.push_back("user-config");
        int code = -1;
        EXPECT_EQ(testsupport::runCommand(argv, &code), expected) << env.back();
        EXPECT_EQ(code, 0);
    }
}

// The mask drops the file type and keeps the permissions with the set-ID and sticky bits. A path
// that cannot be read gives 0, which matches none of the modes expected below, so a missing folder
// fails the check.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The configuration folder and any missing one above it come with the first write, for the user
// alone; reads leave them missing, and a folder that was there keeps its mode.
TEST(SettingsFolder, IsMadeByTheFirstWriteAndNotBefore)
{
    TempDir dir;
    // The mode this gives depends on the umask, so chmod sets it outright; the check at the end
    // needs exactly 0755.
    fs::create_directories(dir.file("home"));
    ::chmod(dir.file("home").c_str(), 0755);
    // Two levels are missing here, .config and tamble95, so the write has to make more than the
    // last folder.
    const std::string path = dir.file("home/.config/tamble95/TAMBLE95.INI");
    TIniFile ini(path, TIniFile::MissingFolder::Create);

    EXPECT_EQ(ini.ReadText(kOptionsSection, kConnectStringKey, "default"), "default");
    EXPECT_TRUE(ini.ReadFlag(kOptionsSection, kAutoCloseKey, true));
    // The topmost missing folder is the one to look for: without it nothing below can exist
    // either. The check covers the constructor as well as both reads.
    EXPECT_FALSE(fs::exists(dir.file("home/.config"))) << "a read made the folder";

    // The file is complete as soon as the call returns; no separate save is needed while the
    // object lives on.
    ini.WriteText(kOptionsSection, kConnectStringKey, "Connected via");
    EXPECT_EQ(readBytes(path), "[Options]\nConnectString=Connected via\n");
    EXPECT_EQ(modeOf(dir.file("home/.config")), 0700u);
    EXPECT_EQ(modeOf(dir.file("home/.config/tamble95")), 0700u);
    EXPECT_EQ(modeOf(dir.file("home")), 0755u);
    // The second write finds the folder in place and adds its key at the end of the section,
    // leaving the first line alone.
    ini.WriteFlag(kOptionsSection, kAutoCloseKey, false);
    EXPECT_EQ(readBytes(path), "[Options]\nConnectString=Connected via\nAutoClose=0\n");
}

struct MissingFolderRow {
    const char* name;
    TIniFile::MissingFolder missingFolder;
    std::string value;
    // Puts an ordinary file at "config", so that no folder can be made below it.
    bool parentIsAFile;
};

// A write that fails makes no folder, and says which file it could not write.
TEST(SettingsFolder, AFailedWriteMakesNoFolder)
{
    // The second row would be allowed to make its folder, so it shows that the value is checked
    // first: a line break would split the entry in two, and the refusal must come before anything
    // is created.
    const std::vector<MissingFolderRow> rows = {
        {"the portable build's folder is never made", TIniFile::MissingFolder::Fail, "text", false},
        {"a value the file cannot hold", TIniFile::MissingFolder::Create, "two\nlines", false},
        {"a file where a folder should be", TIniFile::MissingFolder::Create, "text", true},
    };
    for (const MissingFolderRow& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        if (row.parentIsAFile)
            writeBytes(dir.file("config"), "not a folder");
        const std::string path = dir.file("config/tamble95/TAMBLE95.INI");
        TIniFile ini(path, row.missingFolder);
        // Caught by hand because the message matters too, and EXPECT_THROW would check only the
        // type. ADD_FAILURE records the failure without throwing, so it does not end up in the
        // handler.
        try {
            ini.WriteText(kOptionsSection, kConnectStringKey, row.value);
            ADD_FAILURE() << "the write did not fail";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), ("Unable to write to " + path).c_str());
        }
        // Looking below an ordinary file counts as "not there" and does not throw, so this check
        // also serves the row where "config" is a file.
        EXPECT_FALSE(fs::exists(dir.file("config/tamble95")));
        // The file that stood in the way must survive, and in the other rows not even the upper
        // folder may appear.
        EXPECT_EQ(fs::exists(dir.file("config")), row.parentIsAFile);
    }
}

struct ReadRow {
    std::string file; // under fixtures/read, or "" for a file that does not exist
    std::string section;
    std::string key;
    std::string expected; // kDefault when the default must come back
};

// Not empty, because an empty stored value is a result of its own: the ConnectString row of
// rules.ini expects "", not this.
constexpr const char* kDefault = "<default>";

TEST(ProfileRead, FollowsTheFileRules)
{
    // The limit is 255 bytes, and a character that would cross it is dropped whole. After 253
    // bytes a two-byte character still fits (255), but a three-byte one would need 256, so 253
    // remain. After 254 bytes a two-byte character no longer fits, so 254 remain.
    const std::string x253 = std::string(253, 'x');
    // Section and key names match in any letter case, and a quoted value keeps its outer blanks.
    // Bytes that are not valid UTF-8 come back as they are. The value with a NUL states its
    // length, since a plain literal would end there, and the last literal is split so that "b" is
    // not taken as part of the hexadecimal escape.
    const std::vector<ReadRow> rows = {
        {"", "Options", "ConnectWAV", kDefault},
        {"rules.ini", "Options", "ConnectWAV", "C:\\windows\\media\\tada.wav"},
        {"rules.ini", "OPTIONS", "connectWAV", "C:\\windows\\media\\tada.wav"},
        {"rules.ini", "Options", "ConnectString", ""},
        {"rules.ini", "Options", "Quoted", "  spaced  "},
        {"rules.ini", "Options", "Single", "x"},
        {"rules.ini", "Options", "Mismatch", "\"x'"},
        {"rules.ini", "Options", "OneQuote", "\""},
        {"rules.ini", "Options", "Commented", kDefault},
        {"rules.ini", "Options", "Indented", kDefault},
        {"rules.ini", "Options", "#Hash", "not a comment"},
        {"rules.ini", "Options", "Semi", "a;b"},
        {"rules.ini", "Options", "NoEquals", kDefault},
        {"rules.ini", "Options", "Split", "a=b"},
        {"rules.ini", "Options", "Dup", "first"},
        {"rules.ini", "Options", "Late", kDefault},
        {"rules.ini", "Options", "HalfKey", "after an unclosed bracket"},
        {"rules.ini", "Other", "Key", "other"},
        {"rules.ini", "Options", "orphan", kDefault},
        {"rules.ini", "", "orphan", kDefault},
        {"rules.ini", "Missing", "Key", kDefault},
        {"line_endings.ini", "Options", "Crlf", "crlf"},
        {"line_endings.ini", "Options", "Cr", "cr"},
        {"line_endings.ini", "Options", "Lf", "lf"},
        {"line_endings.ini", "Options", "Last", "no final newline"},
        {"bom.ini", "Options", "Bom", "after the mark"},
        {"long.ini", "Options", "Long", std::string(255, 'a')},
        {"long.ini", "Options", "TwoByteAtCut", std::string(254, 'x')},
        {"long.ini", "Options", "ThreeByteAtCut", x253},
        {"long.ini", "Options", "FitsExactly", x253 + "é"},
        {"long.ini", "Options", std::string(127, 'k') + "cut away", "long name"},
        {"long.ini", "Options", "Missing", kDefault},
        {"binary.ini", "Options", "Nul", std::string("a\0b", 3)},
        {"binary.ini", "Options", "Bad", "\xff\xc3"},
        {"binary.ini", "Options", "Last", "end"},
        // UTF-16 with a byte-order mark, as Notepad saves "Unicode", in both byte orders.
        {"utf16le.ini", "Options", "ConnectString", "Подключено к"},
        {"utf16be.ini", "options", "connectwav", "C:\\Windows\\Media\\tada.wav"},
        {"utf16le.ini", "Options", "Quoted", "  Ōsaka  "},
        {"utf16be.ini", "Ärger", "Key", "😀 outside the BMP"},
        {"utf16be.ini", "Options", "Missing", kDefault},
        // A lone surrogate reads as U+FFFD and an odd last byte is ignored; the rest reads as ever.
        {"utf16le_damaged.ini", "Options", "Good", "yes"},
        {"utf16le_damaged.ini", "Options", "Bad", "a\xEF\xBF\xBD" "b"},
    };
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.file + " [" + row.section + "] " + row.key);
        // A file that does not exist is no error for a reader; every key in it gives the default.
        TIniFile ini(row.file.empty() ? fixture("read/does-not-exist.ini") : fixture("read/" + row.file));
        EXPECT_EQ(ini.ReadText(row.section, row.key, kDefault), row.expected);
    }
    // The default passes through the same 255-byte limit as a stored value.
    TIniFile missing(fixture("read/does-not-exist.ini"));
    EXPECT_EQ(missing.ReadText("Options", "Key", std::string(300, 'd')), std::string(255, 'd'));
    EXPECT_EQ(missing.ReadText("Options", "Key", std::string(254, 'd') + "é"), std::string(254, 'd'));
}

// Counted bytes and one pass: a huge line, NUL bytes and no final newline stay cheap.
TEST(ProfileRead, HugeBinaryLinesStayFast)
{
    TempDir dir;
    const std::string path = dir.file("TAMBLE95.INI");
    std::string junk(16 << 20, '\0');
    // Index 0 becomes "=", so the line begins "Junk=" and is a proper entry of 16 MiB. Further "="
    // signs and NUL bytes follow throughout, but no line break, so a reader must pass all of it to
    // reach ConnectString.
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>(i % 251 == 0 ? '=' : i % 7 == 0 ? '\0' : 'z');
    writeBytes(path, "[Options]\nJunk" + junk + "\nConnectString=found");
    TIniFile ini(path);
    // Only the reads and the write are timed, not the making of the file; the steady clock does
    // not jump when the system time is set.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ini.ReadText("Options", "ConnectString", kDefault), "found");
    ini.WriteText("Options", "ConnectString", "written");
    EXPECT_EQ(ini.ReadText("Options", "ConnectString", kDefault), "written");
    // A wide limit: it is meant to catch work that grows with the square of the line's length, not
    // small differences between machines.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The long line must come through byte for byte, and the last line still has no newline, as
    // before the write.
    EXPECT_EQ(readBytes(path), "[Options]\nJunk" + junk + "\nConnectString=written");
}

// Both names are whole files, compared byte for byte, so a changed comment, line ending or
// byte-order mark anywhere fails the row.
struct WriteRow {
    std::string before; // under fixtures/write, or "" for no file
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

TEST(ProfileWrite, ChangesOnlyTheWrittenLine)
{
    // The three rows from before.ini are the three kinds of write: a new value for a key, a new
    // key in a section that exists, and a new section. The others repeat these where the file's
    // line endings, missing last newline or encoding must be kept.
    const std::vector<WriteRow> rows = {
        {"before.ini", "Options", "ConnectWAV", "/usr/share/sounds/new.wav", "after_replace.ini"},
        {"before.ini", "Options", "ConnectString", "Verbunden mit", "after_new_key.ini"},
        {"before.ini", "Fresh", "Key", "v", "after_new_section.ini"},
        {"before_crlf.ini", "Options", "ConnectString", "Connected to", "after_crlf.ini"},
        {"before_no_newline.ini", "Options", "ConnectWAV", "a.wav", "after_no_newline.ini"},
        {"before_other_only.ini", "Options", "ConnectString", " padded ", "after_other_only.ini"},
        {"", "Options", "ConnectWAV", "C:\\windows\\media\\tada.wav", "after_new_file.ini"},
        // UTF-16 stays UTF-16 in its own byte order, characters beyond the BMP as surrogate pairs.
        {"before_utf16le.ini", "Options", "ConnectString", "Подключено к 😀", "after_utf16le.ini"},
        {"before_utf16be.ini", "Options", "ConnectWAV", "/usr/share/sounds/ring.wav", "after_utf16be.ini"},
        {"before_utf16be_mark_only.ini", "Options", "AutoClose", "0", "after_utf16be_mark_only.ini"},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE((row.before.empty() ? std::string("no file") : row.before) + " -> " + row.after);
        TempDir dir;
        const std::string path = dir.file("TAMBLE95.INI");
        if (!row.before.empty())
            fs::copy_file(fixture("write/" + row.before), path);
        TIniFile ini(path);
        ini.WriteText(row.section, row.key, row.value);
        EXPECT_EQ(readBytes(path), readBytes(fixture("write/" + row.after)));
        // Reading back catches what the bytes alone do not show: " padded " must return with its
        // blanks.
        EXPECT_EQ(ini.ReadText(row.section, row.key, kDefault), row.value);
        // The iterator leaves out "." and "..", so a count of 1 means the settings file and
        // nothing else.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "a temporary file was left beside the settings file";
    }
}

TEST(ProfileWrite, AutoCloseNoThenYes)
{
    TempDir dir;
    TIniFile ini(dir.file("TAMBLE95.INI"));
    ini.WriteFlag(kOptionsSection, kAutoCloseKey, false);
    EXPECT_EQ(readBytes(ini.FileName()), "[Options]\nAutoClose=0\n");
    // The default is the opposite of the stored value, here and below, so a read that missed the
    // key would show.
    EXPECT_FALSE(ini.ReadFlag(kOptionsSection, kAutoCloseKey, true));
    // The line is replaced, not followed by a second one; a reader takes the first of two equal
    // keys and would still see 0.
    ini.WriteFlag(kOptionsSection, kAutoCloseKey, true);
    EXPECT_EQ(readBytes(ini.FileName()), "[Options]\nAutoClose=1\n");
    EXPECT_TRUE(ini.ReadFlag(kOptionsSection, kAutoCloseKey, false));
}

// Every value the program can write comes back as it was, outer blanks and quotes included,
// in a new file and in a UTF-16 file of either byte order, which stays so.
TEST(ProfileWrite, ValuesReadBackUnchanged)
{
    // These include the values most easily lost: a text with quotes of its own, a lone quote, the
    // empty text, which must not turn into the default, and 255 bytes, the longest that is read
    // back whole. The NUL needs the explicit length of 10.
    const std::vector<std::string> values = {
        "", " leading", "trailing\t", "\"quoted\"", "'single'", "\"", "a;b", "=", "[x]", "C:\\a\\b.wav",
        "Verbunden mit «Netz» €", std::string("nul\0inside", 10), std::string(255, 'v'), "😀 Ōsaka",
    };
    // A start is either no file or a file that holds only a byte-order mark, which is enough to
    // settle the encoding of everything written later.
    const std::vector<std::pair<std::string, profile::Encoding>> starts = {
        {"", profile::Encoding::Utf8},
        {"\xFF\xFE", profile::Encoding::Utf16LE},
        {"\xFE\xFF", profile::Encoding::Utf16BE},
    };
    for (const auto& [start, encoding] : starts) {
        TempDir dir;
        TIniFile ini(dir.file("TAMBLE95.INI"));
        if (!start.empty())
            writeBytes(ini.FileName(), start);
        // Written once, before the loop. Each round reads it with the default true, so false comes
        // back only while this entry is still there.
        ini.WriteText(kOptionsSection, kAutoCloseKey, "0");
        for (const std::string& value : values) {
            SCOPED_TRACE("start \"" + start + "\", value \"" + value + "\"");
            ini.WriteText(kOptionsSection, kConnectStringKey, value);
            EXPECT_EQ(ini.ReadText(kOptionsSection, kConnectStringKey, kDefault), value);
            EXPECT_FALSE(ini.ReadFlag(kOptionsSection, kAutoCloseKey, true)) << "another key changed";
            // Decodes the raw bytes instead of asking TIniFile, since a file turned into UTF-8
            // would read back the same values.
            const auto file = profile::decodeFile(readBytes(ini.FileName()).value_or(""));
            EXPECT_EQ(file.encoding, encoding);
            EXPECT_TRUE(file.exact);
        }
    }
}

// A symbolic link stays a link and its target gets the content; the file keeps mode and owner.
TEST(ProfileWrite, ReplaceKeepsLinkModeAndOwner)
{
    TempDir dir;
    // The target has a folder to itself, so that the count at the end sees only it and whatever a
    // write left beside it.
    fs::create_directory(dir.file("real"));
    const std::string target = dir.file("real/settings.ini");
    writeBytes(target, "[Options]\nAutoClose=1\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // Only root may give a file to another user; for anyone else the test still checks the link,
    // the content and the mode.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Plain numbers need no account behind them. They differ from root's own, so a new file
        // put in place without its owner restored would show.
        ASSERT_EQ(::chown(target.c_str(), 4321, 4322), 0);
    }
    const std::string link = dir.file("TAMBLE95.INI");
    // A relative link counts from the folder it lies in, not from the working folder, and the
    // write has to follow it the same way.
    fs::create_symlink("real/settings.ini", link);

    TIniFile ini(link);
    ini.WriteFlag(kOptionsSection, kAutoCloseKey, false);

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "real/settings.ini");
    EXPECT_EQ(readBytes(target), "[Options]\nAutoClose=0\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("real")), fs::directory_iterator()), 1);
}

// In a set-group-ID folder a new file takes the folder's group; the rewritten one keeps its own.
TEST(ProfileWrite, ReplaceKeepsGroupInSetGroupIdFolder)
{
    TempDir dir;
    const std::string folder = dir.file("shared");
    fs::create_directory(folder);
    // The folder needs a group other than the one the file gets below; with equal groups the test
    // could not tell a kept group from an inherited one.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), 4322), 0);
    } else {
        GTEST_SKIP() << "needs root to give the folder a group other than the file's";
    }
    // The leading 2 is the set-group-ID bit: from here on a file created in the folder starts with
    // group 4322.
    ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
    const std::string path = folder + "/TAMBLE95.INI";
    writeBytes(path, "[Options]\nAutoClose=1\n");
    // The file has just inherited 4322 from the folder, so it is given the process's own group to
    // make the two differ.
    ASSERT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);

    TIniFile(path).WriteFlag(kOptionsSection, kAutoCloseKey, false);

    EXPECT_EQ(readBytes(path), "[Options]\nAutoClose=0\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A replacement created in this folder would begin with 4322, so this group shows that the old
    // one was put back.
    EXPECT_EQ(st.st_gid, ::getegid());
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST(SettingsInForce, LoadsTheThreeSettingsWithTheirDefaults)
{
    TempDir dir;
    TIniFile ini(dir.file("TAMBLE95.INI"));
    SettingsInForce settings;
    // Every field starts with something other than its default, so a field that loading skipped
    // would show. The last argument is the length of "stale".
    CopyShortText(settings.ConnectWAV, "stale", 5);
    CopyShortText(settings.ConnectString, "stale", 5);
    settings.AutoClose = false;
    LoadSettingsInForce(ini, settings);
    EXPECT_STREQ(settings.ConnectWAV, "C:\\windows\\media\\tada.wav");
    EXPECT_STREQ(settings.ConnectString, "Connected to");
    EXPECT_TRUE(settings.AutoClose);
    EXPECT_FALSE(fs::exists(ini.FileName())) << "loading must not create the file";

    // An empty ConnectString is a value of its own, not the default.
    ini.WriteText(kOptionsSection, kConnectStringKey, "");
    // A stored path is taken as it is; the test has no such sound file.
    ini.WriteText(kOptionsSection, kConnectWAVKey, "/home/u/ring.wav");
    ini.WriteFlag(kOptionsSection, kAutoCloseKey, false);
    // Loads into the same object again, so each value from the file has to replace the default
    // that the first load left there.
    LoadSettingsInForce(ini, settings);
    EXPECT_STREQ(settings.ConnectWAV, "/home/u/ring.wav");
    EXPECT_STREQ(settings.ConnectString, "");
    EXPECT_FALSE(settings.AutoClose);
}

} // namespace
