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

struct SQStringTable {
    explicit SQStringTable(SQSharedState *ss);
    ~SQStringTable();
    SQStringTable(const SQStringTable &) = delete;
    SQStringTable &operator=(const SQStringTable &) = delete;

    SQString *Add(const SQChar *s, SQInteger len);
    void Remove(SQString *s);

private:
    void Resize(SQInteger size);
    SQSharedState *_sharedstate;
    SQString **_strings = nullptr;
    SQUnsignedInteger _numofslots = 0;
    SQUnsignedInteger _slotused = 0;
};

#define _stringval(o) (_string(o)->_val)
