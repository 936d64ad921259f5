// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#include "tests/settings/syscall_faults.h"

#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace syscallfaults {
std::atomic<bool> failFolderSync{false};
std::atomic<int> umaskCalls{0};
} // namespace syscallfaults

namespace {

template <typename F>
F next(const char* name)
{
    // RTLD_NEXT searches the libraries loaded after this program, which finds the C library's
    // function; calling it by name here would come back to the wrapper itself.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    struct stat st {};
    // A descriptor that fstat() cannot examine goes on to the real call, which sets its own errno.
    if (syscallfaults::failFolderSync && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" mode_t umask(mode_t mask)
{
    static const auto real = next<mode_t (*)(mode_t)>("umask");
    ++syscallfaults::umaskCalls;
    return real(mask);
}
