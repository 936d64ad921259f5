// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#include "bench/allocation_count.h"

// The one replacement of every form of operator new, which counts as it allocates.
#include "tests/support/counted_new.h"

long bench::allocationCount()
{
    return testsupport::g_allocations.load(std::memory_order_relaxed);
}
