// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace app {

namespace {

// The options Qt documents for every application, and those its X11 platform reads.
constexpr std::array<std::string_view, 15> kWithValue = {
    "style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "name", "title", "visual",
};
constexpr std::array<std::string_view, 7> kFlags = {
    "widgetcount", "reverse", "nograb", "dograb", "sync", "testability", "qmljsdebugger",
};

bool contains(const auto& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

int qtOptionLength(int argc, char* argv[], int i)
{
    std::string_view arg = argv[i];
    // Qt takes each of its options with one dash or two.
    if (arg.starts_with("--"))
        arg.remove_prefix(2);
    else if (arg.starts_with("-"))
        arg.remove_prefix(1);
    else
        return 0;
    if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
        const std::string_view name = arg.substr(0, equals);
        return contains(kWithValue, name) || contains(kFlags, name) ? 1 : 0;
    }
    if (contains(kFlags, arg))
        return 1;
    if (contains(kWithValue, arg))
        return i + 1 < argc ? 2 : 1; // Qt itself ignores a value-taking option left without one
    return 0;
}

bool hasQtOption(int argc, char* argv[], const char* name)
{
    for (int i = 1; i < argc; ++i) {
        const int length = qtOptionLength(argc, argv, i);
        if (length == 0)
            continue;
        std::string_view arg = argv[i];
        arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
        if (arg.substr(0, arg.find('=')) == name)
            return true;
        i += length - 1;
    }
    return false;
}

} // namespace app
