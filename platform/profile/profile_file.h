// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The profile file: a Windows-style initialization file read one key at a time. Reads never
// fail; a write rewrites the lines of its keys and replaces the file atomically.
namespace profile {

// A read hands back at most this many bytes, as the platform's 256-byte buffer did.
inline constexpr std::size_t kMaxValueBytes = 255;

// The first bytes of text, at most max, backed off so that no UTF-8 sequence is cut in two.
std::string_view cutUtf8(std::string_view text, std::size_t max);

// The value of key in section within the file's bytes, blanks and one pair of quotes
// removed; nullopt when the section or the key is missing.
std::optional<std::string_view> findValue(std::string_view content, std::string_view section,
                                          std::string_view key);

// The file's bytes with key set to value in section and every other byte kept; nullopt
// when the names or the value cannot be stored (a line break, or a name the reader
// would take for something else).
std::optional<std::string> withValue(std::string_view content, std::string_view section,
                                     std::string_view key, std::string_view value);

// How a file's text is stored: UTF-8 (or any bytes), or UTF-16 as a byte-order mark starts it.
enum class Encoding { Utf8, Utf16LE, Utf16BE };

// A file's text in UTF-8, with how it was stored. exact: encoding the text again gives
// back the very bytes (false for UTF-16 of odd length or with a lone surrogate, whose
// text holds U+FFFD where the damage is).
struct FileText {
    Encoding encoding = Encoding::Utf8;
    std::string text;
    bool exact = true;
};
FileText decodeFile(std::string_view bytes);

// The file's bytes for text in the encoding; nullopt when UTF-16 is asked for and the
// text is not well-formed UTF-8.
std::optional<std::string> encodeFile(Encoding encoding, std::string_view text);

// The file's bytes after withValue() on its decoded text, in the file's own encoding;
// nullopt when the write is refused or the file is UTF-16 that would not come back exact.
std::optional<std::string> withValueInFile(std::string_view bytes, std::string_view section,
                                           std::string_view key, std::string_view value);

// The value from the file at path, cut to kMaxValueBytes; nullopt when the file, the
// section or the key is missing or the file cannot be read.
std::optional<std::string> readString(const std::string& path, std::string_view section,
                                      std::string_view key);

// What a write does when the file's folder is missing: fail, or make every missing folder on
// the way with mode 0700 (folders that are there keep their mode).
enum class MissingFolder { Fail, Create };

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// How a write ended: the file left as it was; replaced and synced to the disk; or replaced, with
// the folder's sync failing after the rename, so that the change is in the file but may be lost
// in a crash.
enum class WriteResult { Failed, Written, WrittenNotSynced };

// Stores every value under section in the file at path with one replace of the file: all of
// them, or none.
WriteResult writeStrings(const std::string& path, std::string_view section, std::span<const KeyValue> values,
                         MissingFolder missingFolder = MissingFolder::Fail);

// Stores the value in the file at path; false when the file was left as it was, or when its
// folder could not be synced after it was replaced.
bool writeString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, MissingFolder missingFolder = MissingFolder::Fail);

} // namespace profile
