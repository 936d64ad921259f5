// SPDX-FileCopyrightText: 2026 The Tamble authors
// SPDX-License-Identifier: MIT

#pragma once
// Replaces every form of the global operator new and delete with one that counts each
// allocation, so that a test or a benchmark can show a step that allocates nothing. Include it
// in exactly one source file of a binary. Every form goes to malloc and free: a form left to the
// library (the nothrow one, which googletest uses) would pair ASan's new with this free.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace testsupport {

// Allocations through operator new since the program started.
inline std::atomic<long> g_allocations{0};

inline void* countedAllocate(std::size_t size, std::size_t alignment) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    // aligned_alloc takes only sizes that are a multiple of the alignment.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

inline void* countedAllocateOrThrow(std::size_t size, std::size_t alignment)
{
    if (void* p = countedAllocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

} // namespace testsupport

void* operator new(std::size_t size)
{
    return testsupport::countedAllocateOrThrow(size, 0);
}
void* operator new[](std::size_t size)
{
    return testsupport::countedAllocateOrThrow(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return testsupport::countedAllocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return testsupport::countedAllocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return testsupport::countedAllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return testsupport::countedAllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return testsupport::countedAllocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return testsupport::countedAllocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
