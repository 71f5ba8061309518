/*
 * Interned string storage: creation, hashing and the per-state string table.
 */
#include "SqString.h"

#include "SqState.h"

#include <cstdlib>
#include <new>

SQHash sq_hashstring(const SQChar *s, size_t len)
{
    SQHash h = (SQHash)len;
    size_t step = (len >> 5) + 1;
    for (size_t l1 = len; l1 >= step; l1 -= step)
        h ^= ((h << 5) + (h >> 2) + (uint16_t)(int16_t)(signed char)s[l1 - 1]);
    return h;
}

SQString *SQString::Create(SQSharedState *ss, const SQChar *s, SQInteger len)
{
    if (len < 0) len = (SQInteger)strlen(s);
    return ss->_stringtable->Add(s, len);
}

void SQString::Release()
{
    _sharedstate->_stringtable->Remove(this);
}

SQStringTable::SQStringTable(SQSharedState *ss) : _sharedstate(ss)
{
    Resize(256);
}

SQStringTable::~SQStringTable()
{
    // Strings still referenced (by a host that leaked handles) are freed too.
    for (SQUnsignedInteger i = 0; i < _numofslots; i++) {
        SQString *s = _strings[i];
        while (s) {
            SQString *next = s->_next;
            s->~SQString();
            sq_free(s, 0);
            s = next;
        }
    }
    free(_strings);
}

void SQStringTable::Resize(SQInteger size)
{
    SQString **nt = (SQString **)calloc((size_t)size, sizeof(SQString *));
    if (!nt) abort();
    for (SQUnsignedInteger i = 0; i < _numofslots; i++) {
        SQString *s = _strings[i];
        while (s) {
            SQString *next = s->_next;
            SQHash h = s->_hash & ((SQUnsignedInteger)size - 1);
            s->_next = nt[h];
            nt[h] = s;
            s = next;
        }
    }
    free(_strings);
    _strings = nt;
    _numofslots = (SQUnsignedInteger)size;
}

SQString *SQStringTable::Add(const SQChar *news, SQInteger len)
{
    SQHash h = sq_hashstring(news, (size_t)len);
    SQHash slot = h & (_numofslots - 1);
    for (SQString *s = _strings[slot]; s; s = s->_next) {
        if (s->_len == len && s->_hash == h && memcmp(news, s->_val, (size_t)len) == 0) return s;
    }
    void *mem = sq_malloc(sizeof(SQString) + (SQUnsignedInteger)len);
    if (!mem) abort();
    SQString *t = new (mem) SQString();
    t->_sharedstate = _sharedstate;
    if (len) memcpy(t->_val, news, (size_t)len);
    t->_val[len] = 0;
    t->_len = len;
    t->_hash = h;
    t->_next = _strings[slot];
    _strings[slot] = t;
    _slotused++;
    if (_slotused > _numofslots) Resize((SQInteger)_numofslots * 2);
    return t;
}

void SQStringTable::Remove(SQString *bs)
{
    SQHash slot = bs->_hash & (_numofslots - 1);
    SQString *prev = nullptr;
    for (SQString *s = _strings[slot]; s; prev = s, s = s->_next) {
        if (s == bs) {
            if (prev) prev->_next = s->_next;
            else _strings[slot] = s->_next;
            _slotused--;
            s->~SQString();
            sq_free(s, 0);
            return;
        }
    }
}
