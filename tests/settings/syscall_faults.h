// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>

// A test binary that links syscall_faults.cpp has its own fsync() and umask() in front of the C
// library's, for the whole program: the settings code's calls go through them.
namespace syscallfaults {

// While true, fsync() of a directory fails with EIO, as on a disk that drops its writes; every
// other fsync() is the C library's.
extern std::atomic<bool> failFolderSync;
// How many times umask() was called, by anyone in the process.
extern std::atomic<int> umaskCalls;

} // namespace syscallfaults
