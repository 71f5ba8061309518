/*
 * Interned strings. Every string with the same bytes exists once per shared
 * state, so string equality is pointer equality and table lookups by string
 * compare pointers only; the hash is computed once at creation.
 */
#pragma once

#include "SqObject.h"

struct SQString final : SQRefCounted {
    SQSharedState *_sharedstate;
    SQString *_next; // chain inside the string table
    SQInteger _len;
    SQHash _hash;
    SQChar _val[1]; // _len bytes plus a terminating zero

    static SQString *Create(SQSharedState *ss, const SQChar *s, SQInteger len = -1);
    void Release() override;

private:
    SQString() = default;
    friend struct SQStringTable;
};

// The string hash also decides table slot order, so it follows the classic
// sampling scheme (every step-th byte, sampled from the end).
SQHash sq_hashstring(const SQChar *s, size_t len);

// Recycles the memory of short strings, which scripts create and drop at a
// high rate (concatenation, number formatting). Blocks are kept per size
// class until the string table goes away.
class SQSmallBlockPool {
public:
    SQSmallBlockPool() = default;
    ~SQSmallBlockPool();
    SQSmallBlockPool(const SQSmallBlockPool &) = delete;
    SQSmallBlockPool &operator=(const SQSmallBlockPool &) = delete;
    void *Alloc(size_t size);
    void Free(void *p, size_t size);

    static const size_t kMaxBlock = 256;

private:
    static const size_t kGranule = 16;
    static const size_t kChunkSize = 64 * 1024;
    struct FreeBlock {
        FreeBlock *next;
    };
    FreeBlock *_free[kMaxBlock / kGranule] = {};
    char *_chunk = nullptr; // current chunk being carved
    size_t _chunkleft = 0;
    void *_chunks = nullptr; // every chunk, linked through its first word
};

struct SQStringTable {
    explicit SQStringTable(SQSharedState *ss);
    ~SQStringTable();
    SQStringTable(const SQStringTable &) = delete;
    SQStringTable &operator=(const SQStringTable &) = delete;

    SQString *Add(const SQChar *s, SQInteger len);
    // The string a + b, without building the concatenation twice.
    SQString *Concat(const SQChar *a, SQInteger alen, const SQChar *b, SQInteger blen);
    void Remove(SQString *s);

private:
    SQString *Insert(SQHash h, SQInteger len);
    void Resize(SQInteger size);
    SQSharedState *_sharedstate;
    SQString **_strings = nullptr;
    SQUnsignedInteger _numofslots = 0;
    SQUnsignedInteger _slotused = 0;
    SQSmallBlockPool _pool;
};

#define _stringval(o) (_string(o)->_val)
