// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once

// Heap allocations of the whole process, for a bench that shows whether a tick allocates. The
// program that links allocation_count.cpp has its operator new replaced by a counting one.
namespace bench {

// Allocations made through operator new since the process started.
long allocationCount();

} // namespace bench
