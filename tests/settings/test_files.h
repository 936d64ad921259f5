// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

namespace settingstest {

inline std::string fixture(const std::string& name)
{
    return std::string(TAMBLE_SETTINGS_FIXTURES) + "/" + name;
}

// The file's bytes, or nullopt when it cannot be opened as a file.
inline std::optional<std::string> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return out.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace settingstest
