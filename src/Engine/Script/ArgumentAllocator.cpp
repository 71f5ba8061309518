// Allocation of script values. Every native call makes a handful of small
// values and drops them again, so each thread keeps a bounded list of freed
// blocks per size class and reuses them. Under AddressSanitizer the cache is
// bypassed so that use-after-free of a value is still caught.
#include "Engine/Script/Argument.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define LUMEN_ARGUMENT_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMEN_ARGUMENT_CACHE 0
#endif
#endif
#ifndef LUMEN_ARGUMENT_CACHE
#define LUMEN_ARGUMENT_CACHE 1
#endif

namespace Lumen3D
{

#if LUMEN_ARGUMENT_CACHE

namespace
{

constexpr size_t BLOCK_GRANULE = 16;
constexpr size_t SIZE_CLASSES = 8; // blocks of 16 to 128 bytes
constexpr uint32_t MAX_CACHED_BLOCKS = 256;

struct SFreeBlock
{
    SFreeBlock* m_pNext;
};

// Trivially destructible, so it stays readable while other thread-local
// objects are destroyed at thread exit.
struct SBlockCache
{
    SFreeBlock* m_pHeads[SIZE_CLASSES];
    uint32_t m_uiCounts[SIZE_CLASSES];
    bool m_bOwned;
    bool m_bRetired;
};

thread_local SBlockCache t_Cache;

// Returns the cached blocks to the heap when the thread ends.
struct SBlockCacheOwner
{
    bool m_bRegistered = false;
    ~SBlockCacheOwner()
    {
        t_Cache.m_bRetired = true;
        for (size_t i = 0; i < SIZE_CLASSES; ++i)
        {
            while (SFreeBlock* pBlock = t_Cache.m_pHeads[i])
            {
                t_Cache.m_pHeads[i] = pBlock->m_pNext;
                ::operator delete(pBlock);
            }
            t_Cache.m_uiCounts[i] = 0;
        }
    }
};

thread_local SBlockCacheOwner t_CacheOwner;

// The owner has a destructor, so touching it costs a call; do that once per thread.
inline void EnsureOwner()
{
    if (!t_Cache.m_bOwned)
    {
        t_Cache.m_bOwned = true;
        t_CacheOwner.m_bRegistered = true; // constructs it, so its destructor runs at exit
    }
}

inline size_t SizeClass(size_t uiSize)
{
    return (uiSize + BLOCK_GRANULE - 1) / BLOCK_GRANULE - 1;
}

} // namespace

void* CArgument::operator new(size_t uiSize)
{
    size_t uiClass = SizeClass(uiSize);
    if (uiClass >= SIZE_CLASSES || t_Cache.m_bRetired)
        return ::operator new(uiSize);
    SFreeBlock* pBlock = t_Cache.m_pHeads[uiClass];
    if (pBlock)
    {
        t_Cache.m_pHeads[uiClass] = pBlock->m_pNext;
        --t_Cache.m_uiCounts[uiClass];
        return pBlock;
    }
    // Whole size-class blocks, so any block of a class can serve any request of it.
    return ::operator new((uiClass + 1) * BLOCK_GRANULE);
}

void CArgument::operator delete(void* pBlock, size_t uiSize)
{
    if (pBlock == nullptr)
        return;
    size_t uiClass = SizeClass(uiSize);
    if (uiClass >= SIZE_CLASSES || t_Cache.m_bRetired || t_Cache.m_uiCounts[uiClass] >= MAX_CACHED_BLOCKS)
    {
        ::operator delete(pBlock);
        return;
    }
    // Blocks freed on another thread than they came from simply join this thread's list.
    EnsureOwner();
    SFreeBlock* pFree = static_cast<SFreeBlock*>(pBlock);
    pFree->m_pNext = t_Cache.m_pHeads[uiClass];
    t_Cache.m_pHeads[uiClass] = pFree;
    ++t_Cache.m_uiCounts[uiClass];
}

#else

void* CArgument::operator new(size_t uiSize)
{
    return ::operator new(uiSize);
}

void CArgument::operator delete(void* pBlock, size_t)
{
    ::operator delete(pBlock);
}

#endif

} // namespace Lumen3D
