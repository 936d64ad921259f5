// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "app/utf8_locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace app {

void preferUtf8Locale()
{
    // What Qt will get: when any named locale is missing, glibc changes nothing, and a program
    // starts in C.
    const bool named = std::setlocale(LC_ALL, "") != nullptr;
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    const bool plainC = !named || (ctype && (std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0));
    // C.UTF-8 is C with UTF-8 characters: the same messages, numbers and order of the letters.
    if (plainC && std::setlocale(LC_CTYPE, "C.UTF-8")) {
        const char* all = std::getenv("LC_ALL");
        if (named && !(all && *all))
            ::setenv("LC_CTYPE", "C.UTF-8", 1);
        else
            ::setenv("LC_ALL", "C.UTF-8", 1);
    }
    std::setlocale(LC_ALL, "");
}

} // namespace app
