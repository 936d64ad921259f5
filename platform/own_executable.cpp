// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "platform/own_executable.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string ownExecutable()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // A path as long as the buffer may have been cut.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path)
        return "tamble95";
    return std::string(path, static_cast<std::size_t>(n));
}

} // namespace platform
