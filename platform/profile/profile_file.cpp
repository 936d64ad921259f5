// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/profile/profile_file.h"
#include "platform/profile/utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LEMark = "\xFF\xFE";
constexpr std::string_view kUtf16BEMark = "\xFE\xFF";
// Deeper chains than this are taken for a loop, as the kernel does.
constexpr int kMaxSymlinkHops = 40;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

std::string_view unquote(std::string_view value)
{
    if (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back())
        return value.substr(1, value.size() - 2);
    return value;
}

bool hasLineBreak(std::string_view text)
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// One line of the file: its text is [begin, end), the next line starts at next.
struct Line {
    std::size_t begin;
    std::size_t end;
    std::size_t next;
    bool hasBreak() const { return next > end; }
};

// CRLF, LF and a lone CR all end a line.
Line lineAt(std::string_view content, std::size_t pos)
{
    std::size_t end = content.find_first_of("\r\n", pos);
    if (end == std::string_view::npos)
        return {pos, content.size(), content.size()};
    std::size_t next = end + 1;
    if (content[end] == '\r' && next < content.size() && content[next] == '\n')
        ++next;
    return {pos, end, next};
}

std::size_t firstLineStart(std::string_view content)
{
    return content.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

enum class Kind { Other, Comment, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    std::string_view name;
    std::string_view value;
};

Parsed parseLine(std::string_view text)
{
    std::string_view t = trimBlanks(text);
    if (t.empty())
        return {};
    if (t.front() == ';')
        return {Kind::Comment, {}, {}};
    if (t.front() == '[') {
        // Text after the closing bracket is ignored; without one the line is nothing we know.
        std::size_t close = t.find(']');
        if (close == std::string_view::npos)
            return {};
        return {Kind::Section, trimBlanks(t.substr(1, close - 1)), {}};
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return {};
    return {Kind::Key, trimBlanks(t.substr(0, eq)), unquote(trimBlanks(t.substr(eq + 1)))};
}

// The line ending the file already uses, so a written line matches its neighbours.
std::string_view lineEnding(std::string_view content)
{
    std::size_t pos = content.find_first_of("\r\n");
    if (pos == std::string_view::npos || content[pos] == '\n')
        return "\n";
    if (pos + 1 < content.size() && content[pos + 1] == '\n')
        return "\r\n";
    return "\r";
}

// Quotes a value that the reader would otherwise change: outer blanks or an outer quote pair.
std::string encodeValue(std::string_view value)
{
    bool needsQuotes = !value.empty()
        && (isBlank(value.front()) || isBlank(value.back())
            || (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back()));
    if (!needsQuotes)
        return std::string(value);
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
}

// Closes a descriptor when it goes out of scope; close() can be called first to check it.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    bool close()
    {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Removes the temporary file unless it was renamed into place.
class TempFileGuard {
public:
    explicit TempFileGuard(std::string path) : m_path(std::move(path)) {}
    ~TempFileGuard()
    {
        if (!m_committed)
            ::unlink(m_path.c_str());
    }
    TempFileGuard(const TempFileGuard&) = delete;
    TempFileGuard& operator=(const TempFileGuard&) = delete;
    void commit() { m_committed = true; }

private:
    std::string m_path;
    bool m_committed = false;
};

bool readAll(int fd, std::string& out)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string directoryOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links so that the link stays and its target gets the new content.
std::optional<std::string> resolveLinks(std::string path)
{
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path; // a missing file is created where the chain ends
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        for (;;) {
            ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
            if (n < 0)
                return std::nullopt;
            if (static_cast<std::size_t>(n) < target.size()) {
                target.resize(static_cast<std::size_t>(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        path = target.starts_with('/') ? target : directoryOf(path) + "/" + target;
    }
    return std::nullopt;
}

// Makes the folder and every missing one above it, each for the user alone as the XDG base
// directory rules ask; a folder made meanwhile by someone else is taken as it is.
bool makeFolders(const std::string& dir)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (errno != ENOENT)
        return false;
    if (!makeFolders(directoryOf(dir)))
        return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Gives the new file the old one's owner and group. The new file's own may differ from the
// process's (a set-group-ID folder), so it is asked. Only root can give a file away; anyone
// else keeps the group when they belong to it, and what cannot be kept fails the write
// rather than silently handing the settings to someone else.
bool keepOwner(int fd, const struct stat& old)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    return ::fchown(fd, now.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid, old.st_gid) == 0;
}

// Makes a file of a fresh name beside the settings, as mkostemp does, but with the mode asked
// for: the kernel takes the process's umask off it. Reading the mask instead means setting it,
// for the whole process, and Qt's, D-Bus's and the sound library's threads make files too.
int createTempFile(const std::string& dir, const std::string& name, mode_t mode, std::string& path)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        std::string suffix;
        for (unsigned char r : random)
            suffix += kLetters[r % (sizeof kLetters - 1)];
        path = dir + "/." + name + "." + suffix;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Opens the file for reading without blocking on a FIFO; only a regular file counts.
enum class OpenResult { Opened, Missing, Failed };
OpenResult openRegular(const std::string& path, FileDescriptor& fd, struct stat& st)
{
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (raw < 0)
        return errno == ENOENT ? OpenResult::Missing : OpenResult::Failed;
    fd.reset(raw);
    if (::fstat(raw, &st) != 0 || !S_ISREG(st.st_mode))
        return OpenResult::Failed;
    return OpenResult::Opened;
}

FileText decodeUtf16(std::string_view bytes, Encoding encoding)
{
    FileText file{encoding, {}, bytes.size() % 2 == 0};
    const bool big = encoding == Encoding::Utf16BE;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return big ? (a << 8 | b) : (b << 8 | a);
    };
    file.text.reserve(bytes.size());
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            utf8::append(file.text, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            file.text += utf8::kReplacement;
            file.exact = false;
        } else {
            utf8::append(file.text, u);
        }
    }
    // An odd last byte belongs to no character: reads ignore it, and writes refuse the file.
    return file;
}

} // namespace

FileText decodeFile(std::string_view bytes)
{
    if (bytes.starts_with(kUtf16LEMark))
        return decodeUtf16(bytes.substr(kUtf16LEMark.size()), Encoding::Utf16LE);
    if (bytes.starts_with(kUtf16BEMark))
        return decodeUtf16(bytes.substr(kUtf16BEMark.size()), Encoding::Utf16BE);
    return {Encoding::Utf8, std::string(bytes), true};
}

std::optional<std::string> encodeFile(Encoding encoding, std::string_view text)
{
    if (encoding == Encoding::Utf8)
        return std::string(text);
    const bool big = encoding == Encoding::Utf16BE;
    std::string out(big ? kUtf16BEMark : kUtf16LEMark);
    out.reserve(2 + text.size() * 2);
    auto put = [&](char32_t u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += big ? high : low;
        out += big ? low : high;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = utf8::next(text, i);
        if (!c)
            return std::nullopt; // UTF-16 holds no stray bytes
        if (*c >= 0x10000) {
            put(0xD800 + ((*c - 0x10000) >> 10));
            put(0xDC00 + ((*c - 0x10000) & 0x3FF));
        } else {
            put(*c);
        }
    }
    return out;
}

std::optional<std::string> withValueInFile(std::string_view bytes, std::string_view section,
                                           std::string_view key, std::string_view value)
{
    const FileText file = decodeFile(bytes);
    // Rewriting a damaged UTF-16 file would change bytes far from the line written.
    if (!file.exact)
        return std::nullopt;
    auto updated = withValue(file.text, section, key, value);
    if (!updated)
        return std::nullopt;
    return encodeFile(file.encoding, *updated);
}

std::string_view cutUtf8(std::string_view text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    // Look back at most three bytes for the lead byte of a sequence that the cut would split;
    // invalid runs of continuation bytes are cut where they stand.
    for (std::size_t back = 1; back <= 3 && back <= max; ++back) {
        auto c = static_cast<unsigned char>(text[max - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back)
            return text.substr(0, max - back);
        break;
    }
    return text.substr(0, max);
}

std::optional<std::string_view> findValue(std::string_view content, std::string_view section,
                                          std::string_view key)
{
    section = trimBlanks(section);
    key = trimBlanks(key);
    bool inSection = false;
    for (std::size_t pos = firstLineStart(content); pos < content.size();) {
        Line line = lineAt(content, pos);
        pos = line.next;
        Parsed parsed = parseLine(content.substr(line.begin, line.end - line.begin));
        if (parsed.kind == Kind::Section) {
            // Only the first section of a name counts.
            if (inSection)
                return std::nullopt;
            inSection = equalsIgnoringCase(parsed.name, section);
        } else if (inSection && parsed.kind == Kind::Key && equalsIgnoringCase(parsed.name, key)) {
            return parsed.value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> withValue(std::string_view content, std::string_view section,
                                     std::string_view key, std::string_view value)
{
    // A line break would inject lines of its own into the file.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return std::nullopt;
    section = trimBlanks(section);
    key = trimBlanks(key);
    // Names the reader would split or take for a comment or a section never read back.
    if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos
        || key.starts_with(';') || key.starts_with('['))
        return std::nullopt;

    const std::string_view eol = lineEnding(content);
    std::string keyLine;
    keyLine.reserve(key.size() + value.size() + 3);
    keyLine += key;
    keyLine += '=';
    keyLine += encodeValue(value);

    std::string result;
    result.reserve(content.size() + keyLine.size() + section.size() + 8);

    bool inSection = false;
    std::optional<Line> anchor; // the section's line, then its last key line
    for (std::size_t pos = firstLineStart(content); pos < content.size();) {
        Line line = lineAt(content, pos);
        pos = line.next;
        Parsed parsed = parseLine(content.substr(line.begin, line.end - line.begin));
        if (parsed.kind == Kind::Section) {
            if (inSection)
                break;
            if (equalsIgnoringCase(parsed.name, section)) {
                inSection = true;
                anchor = line;
            }
        } else if (inSection && parsed.kind == Kind::Key) {
            if (equalsIgnoringCase(parsed.name, key)) {
                result.append(content.substr(0, line.begin));
                result += keyLine;
                result.append(content.substr(line.end));
                return result;
            }
            anchor = line;
        }
    }

    if (anchor) {
        result.append(content.substr(0, anchor->next));
        if (anchor->hasBreak()) {
            result += keyLine;
            result += eol;
        } else {
            // The anchor is the file's last line and has no line ending of its own.
            result += eol;
            result += keyLine;
        }
        result.append(content.substr(anchor->next));
        return result;
    }

    result.append(content);
    if (!content.empty() && content.back() != '\n' && content.back() != '\r')
        result += eol;
    result += '[';
    result += section;
    result += ']';
    result += eol;
    result += keyLine;
    result += eol;
    return result;
}

std::optional<std::string> readString(const std::string& path, std::string_view section,
                                      std::string_view key)
{
    FileDescriptor fd;
    struct stat st {};
    if (openRegular(path, fd, st) != OpenResult::Opened)
        return std::nullopt;
    std::string content;
    if (!readAll(fd.get(), content))
        return std::nullopt;
    const FileText file = decodeFile(content);
    auto value = findValue(file.text, section, key);
    if (!value)
        return std::nullopt;
    return std::string(cutUtf8(*value, kMaxValueBytes));
}

WriteResult writeStrings(const std::string& path, std::string_view section, std::span<const KeyValue> values,
                         MissingFolder missingFolder)
{
    for (const KeyValue& kv : values) {
        if (!withValue({}, section, kv.key, kv.value))
            return WriteResult::Failed; // refused before anything is touched
    }

    auto target = resolveLinks(path);
    if (!target)
        return WriteResult::Failed;
    const std::string dir = directoryOf(*target);
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.valid() && errno == ENOENT && missingFolder == MissingFolder::Create && makeFolders(dir))
        dirFd.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.valid())
        return WriteResult::Failed; // a missing directory is a write failure unless the caller lets it be made

    std::string content;
    struct stat st {};
    bool exists = false;
    {
        FileDescriptor in;
        switch (openRegular(*target, in, st)) {
        case OpenResult::Opened:
            exists = true;
            // A file whose mode says read-only is not written, by root either: that mode is the
            // user's way to keep the settings as they are.
            if (!(st.st_mode & S_IWUSR) || ::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0)
                return WriteResult::Failed;
            if (!readAll(in.get(), content))
                return WriteResult::Failed;
            break;
        case OpenResult::Missing:
            break;
        case OpenResult::Failed:
            return WriteResult::Failed;
        }
    }
    // Every value goes into the one buffer that replaces the file: all of them reach it, or none.
    std::string updated = std::move(content);
    for (const KeyValue& kv : values) {
        auto next = withValueInFile(updated, section, kv.key, kv.value);
        if (!next)
            return WriteResult::Failed;
        updated = std::move(*next);
    }

    // A new file gets 0666 less the umask, as any file the user makes; a rewritten one is made
    // for the owner alone until it has the old file's owner and mode.
    std::string tempPath;
    FileDescriptor out(createTempFile(dir, baseNameOf(*target), exists ? 0600 : 0666, tempPath));
    if (!out.valid())
        return WriteResult::Failed;
    TempFileGuard guard(tempPath);

    if (exists && (!keepOwner(out.get(), st) || ::fchmod(out.get(), st.st_mode & 07777) != 0))
        return WriteResult::Failed;
    if (!writeAll(out.get(), updated) || ::fsync(out.get()) != 0 || !out.close())
        return WriteResult::Failed;
    if (::rename(tempPath.c_str(), target->c_str()) != 0)
        return WriteResult::Failed;
    guard.commit();
    // Without this the rename itself may not survive a power cut; some filesystems cannot
    // sync a directory and say EINVAL, which is no failure of ours. The file holds the new
    // values all the same, and the caller is told so.
    if (::fsync(dirFd.get()) != 0 && errno != EINVAL)
        return WriteResult::WrittenNotSynced;
    return WriteResult::Written;
}

bool writeString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, MissingFolder missingFolder)
{
    const KeyValue one{key, value};
    return writeStrings(path, section, std::span(&one, 1), missingFolder) == WriteResult::Written;
}

} // namespace profile
