// Counts the process's heap allocations, so a benchmark can report how many a
// call path makes. It replaces the global operator new and delete: include it
// in exactly one source file of a benchmark executable.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace LumenBench
{
inline std::atomic<uint64_t> g_uiAllocations{0};
}

// The replaced new and delete are a matching malloc/free pair; GCC cannot see
// that once they are inlined into the benchmark registrations.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t uiSize)
{
    LumenBench::g_uiAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(uiSize ? uiSize : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
