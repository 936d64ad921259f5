// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The program's own failure: raised by a settings write that did not reach the file,
// caught by the one guard around every event handler and shown in the stop box.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings file, read and written key by key. It holds only the file's path (and whether a
// write may make its missing folder): every call goes straight to the file, so it always sees
// what the file holds now.
class TIniFile {
public:
    // What a write does when the file's folder is missing: fail, or make it (and the folders
    // above it that are missing) for the user alone.
    enum class MissingFolder { Fail, Create };

    explicit TIniFile(std::string fileName, MissingFolder missingFolder = MissingFolder::Fail);

    const std::string& FileName() const { return m_fileName; }

    // The key's value (at most 255 bytes), or def when the file, section or key is missing.
    std::string ReadText(std::string_view section, std::string_view key, std::string_view def) const;
    // Stores the value under the key; throws Exception("Unable to write to <path>") on failure.
    void WriteText(std::string_view section, std::string_view key, std::string_view value);
    // The value as a 32-bit integer (decimal, "$" or "0x" hexadecimal), or def when it is none.
    std::int32_t ReadNumber(std::string_view section, std::string_view key, std::int32_t def) const;
    bool ReadFlag(std::string_view section, std::string_view key, bool def) const;
    // Writes "1" or "0".
    void WriteFlag(std::string_view section, std::string_view key, bool value);

    struct KeyText {
        std::string_view key;
        std::string_view value;
    };
    // How a write that reached the file ended: on the disk, or in the file with its folder's
    // sync failed, so that a crash may yet lose it.
    enum class Written { Synced, NotSynced };
    // Stores every value under the section with one replace of the file: all of them or none.
    // Throws Exception("Unable to write to <path>") when the file was left as it was.
    Written WriteTexts(std::string_view section, std::initializer_list<KeyText> values);

private:
    std::string m_fileName;
    MissingFolder m_missingFolder;
};

// The text as a 32-bit integer by ReadNumber's rules (decimal, or "$" or a leading "0x"
// before hexadecimal digits); nullopt when it is no integer text.
std::optional<std::int32_t> ParseNumber(std::string_view text);
