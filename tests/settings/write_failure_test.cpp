// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "settings/ini_file.h"
#include "tests/settings/test_files.h"
#include "tests/support/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using settingstest::readBytes;
using settingstest::writeBytes;
using testsupport::TempDir;

namespace {

// The file is 202 bytes long, 150 of them the value. With that value replaced by the 11 bytes of
// "a new value" it would still be 63 bytes, above the 32 that fileSizeLimit() allows.
const std::string kOldContent = "; kept by hand\n[Options]\nAutoClose=0\nConnectString=" + std::string(150, 'o') + "\n";

// Thrown by a case's setup where this machine cannot build the scene (no mounting allowed).
struct Unsupported {
    // Must not be empty: the child sends it as its first field, and the parent skips the case when
    // that field holds text.
    std::string reason;
};

std::string oldFileIn(const std::string& dir)
{
    const std::string path = dir + "/TAMBLE95.INI";
    writeBytes(path, kOldContent);
    return path;
}

// A mount namespace of our own, so that the mounts vanish with the child.
void enterPrivateMounts()
{
    if (::unshare(CLONE_NEWNS) != 0)
        throw Unsupported{std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno)};
    // Where / is a shared mount, mounts made in the new namespace would still spread to the one it
    // was copied from; making the whole tree private stops that.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw Unsupported{std::string("making / private: ") + std::strerror(errno)};
}

std::string fullTmpfs(const std::string& root)
{
    enterPrivateMounts();
    const std::string mnt = root + "/mnt";
    fs::create_directory(mnt);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        throw Unsupported{std::string("mounting tmpfs: ") + std::strerror(errno)};
    // The old file goes in before the filler, while there is still room for it.
    const std::string path = oldFileIn(mnt);
    int fd = ::open((mnt + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    // Runs until write() fails because the space is used up. With 4 KiB pages the 64 KiB hold 16
    // blocks, so after the old file there is room for about 15 of these, and then for no second
    // copy of the settings.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return path;
}

std::string readOnlyBind(const std::string& root)
{
    enterPrivateMounts();
    const std::string ro = root + "/ro";
    fs::create_directory(ro);
    const std::string path = oldFileIn(ro);
    // It takes two calls because the kernel ignores MS_RDONLY on the call that makes the bind
    // mount; the remount is what makes it read-only. The old file is written before that, while
    // the directory still accepts it.
    if (::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0
        || ::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        throw Unsupported{std::string("read-only bind mount: ") + std::strerror(errno)};
    return path;
}

std::string readOnlyFile(const std::string& dir)
{
    const std::string path = oldFileIn(dir);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    return path;
}

// Another user's file that this one may write: rewritten, it would become this user's.
std::string otherUsersFile(const std::string& root)
{
    // Root is needed for the chown and for the change to nobody. In that change the group goes
    // first: once the effective user is no longer root, setegid() to a foreign group would be
    // refused.
    if (::geteuid() != 0)
        throw Unsupported{"needs root to give the file to another user"};
    const std::string path = oldFileIn(root);
    // Anyone may create and rename files in the directory, and mode 0666 below lets anyone write
    // the file, so what is left to refuse the write is that the file belongs to user 4321 and the
    // process runs as 65534.
    fs::permissions(root, fs::perms::all);
    if (::chown(path.c_str(), 4321, 4321) != 0 || ::chmod(path.c_str(), 0666) != 0)
        throw Unsupported{std::string("chown: ") + std::strerror(errno)};
    // The child goes on as nobody; the case runs in a process of its own.
    if (::setegid(65534) != 0 || ::seteuid(65534) != 0)
        throw Unsupported{std::string("becoming nobody: ") + std::strerror(errno)};
    return path;
}

std::string fileSizeLimit(const std::string& root)
{
    // Written before the limit is set, since its 202 bytes would not fit under it either.
    const std::string path = oldFileIn(root);
    // Ignored, the signal turns into EFBIG from write() instead of killing the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit counts for regular files and not for pipes, so the child can still send its
    // report. A write that starts below byte 32 may be cut short there; the next one fails with
    // EFBIG.
    const rlimit limit{32, 32}; // below the size of the new file
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return path;
}

// UTF-16LE of ASCII text, after its byte-order mark.
std::string utf16le(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    // An ASCII character has the same number in UTF-16, so its low byte is the character and its
    // high byte is zero: "O" becomes 4F 00.
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

const std::string kUtf16File = utf16le("[Options]\r\nAutoClose=0\r\n");
// Damage that a rewrite could not keep byte for byte: an odd last byte, a lone surrogate.
const std::string kUtf16OddLength = kUtf16File + "\n";
// Bytes 00 DC are the unit U+DC00, the second half of a pair with no first half before it. The
// length 2 is given because the text starts with a zero byte and would otherwise end up empty.
// Each substr(2) drops the byte-order mark, which belongs at the start of the file alone.
const std::string kUtf16LoneSurrogate = kUtf16File + utf16le("Other=").substr(2) + std::string("\x00\xDC", 2) + utf16le("\r\n").substr(2);

std::function<std::string(const std::string&)> fileHolding(const std::string& bytes)
{
    // The bytes are captured by copy, because the function is kept in the case table and runs long
    // after the argument is gone.
    return [bytes](const std::string& root) {
        writeBytes(root + "/TAMBLE95.INI", bytes);
        return root + "/TAMBLE95.INI";
    };
}

struct FailureCase {
    std::string name;
    std::function<std::string(const std::string& root)> setup; // returns the settings path
    std::string before; // what the settings path holds: "file" (the old bytes), "<directory>", "<missing>"
    // These defaults are a valid change, so a case that keeps them fails because of its scene. The
    // line-break cases replace one of them with text that would spill onto a line of its own:
    // "first\nInjected=1" would add a key named Injected.
    std::string section = "Options";
    std::string key = "ConnectString";
    std::string value = "a new value";
};

// gtest prints the parameter through this; without it a failure message would show the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

const std::vector<FailureCase> kFailureCases = {
    {"PathIsADirectory",
     [](const std::string& root) {
         fs::create_directory(root + "/TAMBLE95.INI");
         return root + "/TAMBLE95.INI";
     },
     "<directory>"},
    {"DirectoryMissing", [](const std::string& root) { return root + "/missing/TAMBLE95.INI"; }, "<missing>"},
    {"SymlinkLoop",
     [](const std::string& root) {
         // A relative target is looked up from the link's own directory, so this link points at
         // itself. stateOf() can still read the link's text, but neither a directory nor a file is
         // found behind it, which gives "link to TAMBLE95.INI: <missing>".
         fs::create_symlink("TAMBLE95.INI", root + "/TAMBLE95.INI");
         return root + "/TAMBLE95.INI";
     },
     "link to TAMBLE95.INI: <missing>"},
    // The mode binds root as well, and a link leads to the file whose mode counts.
    {"ReadOnlyMode", readOnlyFile, "file"},
    {"ReadOnlyLinkTarget",
     [](const std::string& root) {
         fs::create_directory(root + "/real");
         readOnlyFile(root + "/real");
         // The expected state names the link as well as the bytes behind it, so a write that put a
         // plain file in the link's place would be noticed.
         fs::create_symlink("real/TAMBLE95.INI", root + "/TAMBLE95.INI");
         return root + "/TAMBLE95.INI";
     },
     "link to real/TAMBLE95.INI: file:" + kOldContent},
    {"OtherUsersFile", otherUsersFile, "file"},
    {"FileSizeLimit", fileSizeLimit, "file"},
    {"FullTmpfs", fullTmpfs, "file"},
    {"ReadOnlyBindMount", readOnlyBind, "file"},
    {"LineBreakInValue", oldFileIn, "file", "Options", "ConnectString", "first\nInjected=1"},
    {"CarriageReturnInKey", oldFileIn, "file", "Options", "Connect\rString"},
    {"LineBreakInSection", oldFileIn, "file", "Options]\n[Evil"},
    {"Utf16OddLength", fileHolding(kUtf16OddLength), "file:" + kUtf16OddLength},
    {"Utf16LoneSurrogate", fileHolding(kUtf16LoneSurrogate), "file:" + kUtf16LoneSurrogate},
    // UTF-16 cannot hold a byte that is no UTF-8.
    {"Utf16ValueNotUtf8", fileHolding(kUtf16File), "file:" + kUtf16File, "Options", "ConnectString", "caf\xe9"},
};

// What the settings path holds: a file's bytes, a directory or nothing.
std::string stateOf(const std::string& path)
{
    // With an error code these calls return false instead of throwing, for example on a link loop,
    // and the path then falls through to "<missing>".
    std::error_code ec;
    const std::string link = fs::is_symlink(path, ec) ? "link to " + fs::read_symlink(path).string() + ": " : "";
    // Asked before reading, because on Linux a directory can be opened for reading like a file.
    if (fs::is_directory(path, ec))
        return link + "<directory>";
    if (auto bytes = readBytes(path))
        return link + "file:" + *bytes;
    return link + "<missing>";
}

std::string listing(const std::string& root)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(entry.path().lexically_relative(root).string());
    // Directory iteration has no fixed order; sorted, two listings of the same tree compare equal.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& n : names)
        joined += n + "\n";
    return joined;
}

void sendField(int fd, const std::string& field)
{
    // The length goes first because a field may hold line breaks and zero bytes, as the UTF-16
    // files do, so no separator would be unambiguous. "no" travels as the 8-byte number 2 and then
    // two bytes.
    const std::uint64_t size = field.size();
    [[maybe_unused]] ssize_t a = ::write(fd, &size, sizeof size);
    [[maybe_unused]] ssize_t b = ::write(fd, field.data(), field.size());
}

std::vector<std::string> receiveFields(int fd)
{
    std::string all;
    char buffer[4096];
    ssize_t n;
    // read() returns 0 once every write end is closed, so the parent has to close its own copy
    // before calling this, or it would wait forever.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            all.append(buffer, static_cast<std::size_t>(n));
    std::vector<std::string> fields;
    // For the fields "" and "no", pos goes 0, 8, 8, 16, 18 and stops at the end. If the child died
    // halfway, the list comes out shorter or its last field is cut, and the loop ends without
    // reading past the data.
    for (std::size_t pos = 0; pos + sizeof(std::uint64_t) <= all.size();) {
        std::uint64_t size = 0;
        std::memcpy(&size, all.data() + pos, sizeof size);
        pos += sizeof size;
        fields.push_back(all.substr(pos, size));
        pos += size;
    }
    return fields;
}

class WriteFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case runs in a child: limits and mounts stay there, and the child reports what it saw.
TEST_P(WriteFailure, RaisesTheErrorAndLeavesTheFileAsItWas)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        // The child makes no gtest checks, since their results would stay in its own memory. It
        // collects texts and leaves with _exit(), which runs no destructors, so its copy of dir is
        // not destroyed.
        std::string skip, path, before, listBefore, threw = "no", message, after, listAfter;
        std::string threwBoth = "no", messageBoth, afterBoth, listAfterBoth;
        try {
            path = c.setup(dir.path());
            // Taken after the setup, so that the scene's own files count as already there, and in
            // the child, because its mounts cannot be seen from the parent.
            before = stateOf(path);
            listBefore = listing(dir.path());
            TIniFile ini(path);
            try {
                ini.WriteText(c.section, c.key, c.value);
            } catch (const Exception& e) {
                threw = "yes";
                message = e.what();
            }
            after = stateOf(path);
            listAfter = listing(dir.path());
            // Options' OK: a key that could be stored first, then the failing one, in one write.
            try {
                // AutoClose would go from 0 to 1 in the old content, so a half-stored change would
                // show up in afterBoth.
                ini.WriteTexts(c.section, {{"AutoClose", "1"}, {c.key, c.value}});
            } catch (const Exception& e) {
                threwBoth = "yes";
                messageBoth = e.what();
            }
            afterBoth = stateOf(path);
            listAfterBoth = listing(dir.path());
        } catch (const Unsupported& u) {
            skip = u.reason;
        } catch (const std::exception& e) {
            // The text takes the place of "no" in threw, so the parent's check for "yes" fails and
            // prints the reason.
            threw = std::string("setup failed: ") + e.what();
        }
        // The order is the contract with the parent, which reads these as f[0] to f[11]; a new
        // field changes the indexes and the count checked there.
        for (const std::string& field : {skip, path, before, listBefore, threw, message, after, listAfter, threwBoth,
                                         messageBoth, afterBoth, listAfterBoth})
            sendField(fds[1], field);
        ::_exit(0);
    }
    ::close(fds[1]);
    // Read before waiting: a report larger than the pipe's buffer would leave the child stuck in
    // write() while the parent sat in waitpid().
    const std::vector<std::string> f = receiveFields(fds[0]);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    ASSERT_EQ(f.size(), 12u);
    if (!f[0].empty())
        GTEST_SKIP() << "cannot build this case here: " << f[0];
    const std::string& path = f[1];
    EXPECT_EQ(f[4], "yes") << "no write error";
    // The message has to name the path the setup returned, even where that is a link to another
    // file.
    EXPECT_EQ(f[5], "Unable to write to " + path);
    EXPECT_EQ(f[2], c.before == "file" ? "file:" + kOldContent : c.before) << "the scene was not built";
    EXPECT_EQ(f[6], f[2]) << "the settings path changed";
    EXPECT_EQ(f[7], f[3]) << "files were added or removed (a temporary file left?)";
    EXPECT_EQ(f[8], "yes") << "no write error for the two keys";
    EXPECT_EQ(f[9], "Unable to write to " + path);
    EXPECT_EQ(f[10], f[2]) << "the two-key write changed the settings path (half of it stored?)";
    EXPECT_EQ(f[11], f[3]) << "the two-key write added or removed files";
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return info.param.name; });

// What a writer killed at random writes, over and over, and how the file reads after it.
struct KilledWriter {
    // Compared byte for byte, so each must be exactly what its write makes out of the other.
    std::string contentA, contentB; // the file after writeA and after writeB
    std::function<void(TIniFile&)> writeA, writeB;
    // 'A' or 'B' when everything the program reads back belongs to that file, else '?'.
    std::function<char(const TIniFile&)> readBack;
};

// A writer killed at any moment leaves the old file or the new one, never a mix.
void killWritersAtRandom(const KilledWriter& w)
{
    TempDir dir;
    const std::string path = dir.file("TAMBLE95.INI");
    writeBytes(path, w.contentA);
    TIniFile ini(path);

    // One trial write in each direction checks both expected contents, times a write for the
    // delays below, and leaves the file as contentA.
    const auto t0 = std::chrono::steady_clock::now();
    w.writeB(ini);
    const auto oneWrite = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
    ASSERT_EQ(readBytes(path), w.contentB);
    w.writeA(ini);
    ASSERT_EQ(readBytes(path), w.contentA);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // If one write takes 1000 us, the delay is anything from 0 to 4500 us, so kills are spread
    // over several writes and the gaps between them.
    std::uniform_int_distribution<long> delayUs(0, 4 * oneWrite.count() + 500);

    int seenA = 0, seenB = 0, kills = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (kills < 400 && std::chrono::steady_clock::now() < deadline) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
            try {
                for (;;) {
                    w.writeB(ini);
                    w.writeA(ini);
                }
            } catch (...) {
                ::_exit(3);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        // Waits until the writer is running, so the delay does not include the time fork() takes.
        // Had the child died first, read() would return 0 and the check would fail.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The writer loops without end, so any other end means that a write threw (exit code 3) or
        // that it crashed.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself: " << status;
        ++kills;

        const auto bytes = readBytes(path);
        // A missing file reads as nullopt, which equals neither content, so it fails here too.
        ASSERT_TRUE(bytes == w.contentA || bytes == w.contentB) << "after kill " << kills << " the file is neither";
        const char read = w.readBack(ini);
        ASSERT_TRUE(read == 'A' || read == 'B') << "after kill " << kills << " the values read belong to neither file";
        // The values read must agree with the bytes on disk. An answer remembered from the
        // parent's own last write would be 'A' and would fail here whenever the file holds
        // contentB.
        ASSERT_EQ(read, bytes == w.contentA ? 'A' : 'B');
        (read == 'A' ? seenA : seenB)++;
    }
    std::cout << kills << " kills, old file " << seenA << " times, new file " << seenB << " times; one write took "
              << oneWrite.count() << " us\n";
    EXPECT_GE(kills, 100);
    // Both outcomes seen: the kills did land while writes were going on.
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
}

// Plenty of other lines make each rewrite long enough to be hit in the middle.
std::string otherLines()
{
    std::string others = "[Other]\n";
    // The 3000 lines come to roughly 107 KB, in a section of their own so that they do not touch
    // the keys under test.
    for (int i = 0; i < 3000; ++i)
        others += "Line" + std::to_string(i) + "=text that other tools keep\n";
    return others;
}

TEST(ProfileCrashSafety, KilledWriterLeavesOldOrNewFile)
{
    const std::string valueA = "old " + std::string(200, 'a');
    const std::string valueB = "new " + std::string(200, 'b');
    killWritersAtRandom({
        "[Options]\nConnectString=" + valueA + "\n" + otherLines(),
        "[Options]\nConnectString=" + valueB + "\n" + otherLines(),
        [&](TIniFile& ini) { ini.WriteText("Options", "ConnectString", valueA); },
        [&](TIniFile& ini) { ini.WriteText("Options", "ConnectString", valueB); },
        [&](const TIniFile& ini) {
            const std::string value = ini.ReadText("Options", "ConnectString", "");
            // A missing key reads as "", and a cut or mixed value equals neither text; both give
            // '?'.
            return value == valueA ? 'A' : value == valueB ? 'B' : '?';
        },
    });
}

// Options' OK: both keys change together or not at all, wherever the writer is killed.
TEST(ProfileCrashSafety, KilledTwoKeyWriterLeavesBothOldOrBothNew)
{
    const std::string valueA = "old " + std::string(200, 'a');
    const std::string valueB = "new " + std::string(200, 'b');
    killWritersAtRandom({
        "[Options]\nAutoClose=0\nConnectString=" + valueA + "\n" + otherLines(),
        "[Options]\nAutoClose=1\nConnectString=" + valueB + "\n" + otherLines(),
        [&](TIniFile& ini) { ini.WriteTexts("Options", {{"AutoClose", "0"}, {"ConnectString", valueA}}); },
        [&](TIniFile& ini) { ini.WriteTexts("Options", {{"AutoClose", "1"}, {"ConnectString", valueB}}); },
        [&](const TIniFile& ini) {
            const std::string value = ini.ReadText("Options", "ConnectString", "");
            const bool autoClose = ini.ReadFlag("Options", "AutoClose", false);
            // The old text with AutoClose=1 matches neither branch and ends as '?'. A missing
            // AutoClose would read as false, just like the old 0; the byte comparison in
            // killWritersAtRandom() is what tells those two apart.
            if (value == valueA && !autoClose)
                return 'A';
            if (value == valueB && autoClose)
                return 'B';
            return '?';
        },
    });
}

} // namespace
