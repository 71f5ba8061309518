/*
 * Interned string storage: creation, hashing and the per-state string table.
 */
#include "SqString.h"

#include "SqState.h"

#include <cstdlib>
#include <new>

// Seeds the hash with the length and mixes in at most about 32 bytes, walking backward from the
// last byte with a step that grows by one per 32 bytes of length. Example: len 40 gives step 2, so
// bytes 39, 37, …, 1 (20 bytes) are mixed in. An empty string hashes to 0. Each byte is
// sign-extended through signed char and then cut to 16 bits, so byte 0x80 enters as 0xFF80.
SQHash sq_hashstring(const SQChar *s, size_t len)
{
    SQHash h = (SQHash)len;
    size_t step = (len >> 5) + 1;
    for (size_t l1 = len; l1 >= step; l1 -= step)
        h ^= ((h << 5) + (h >> 2) + (uint16_t)(int16_t)(signed char)s[l1 - 1]);
    return h;
}

// Hash of the bytes a + b as if they were one string.
static SQHash HashConcat(const SQChar *a, size_t alen, const SQChar *b, size_t blen)
{
    // Must give exactly the value sq_hashstring would give for the joined bytes, because Concat
    // looks up strings that Add hashed. It samples the same positions and takes each byte from a
    // or b depending on whether the index falls below alen.
    size_t len = alen + blen;
    SQHash h = (SQHash)len;
    size_t step = (len >> 5) + 1;
    for (size_t l1 = len; l1 >= step; l1 -= step) {
        size_t k = l1 - 1;
        SQChar c = k < alen ? a[k] : b[k - alen];
        h ^= ((h << 5) + (h >> 2) + (uint16_t)(int16_t)(signed char)c);
    }
    return h;
}

SQSmallBlockPool::~SQSmallBlockPool()
{
    // Each chunk's first word links to the previously allocated chunk. Live strings are handed
    // back by the string table's destructor body, which runs before this member destructor.
    while (_chunks) {
        void *next = *(void **)_chunks;
        free(_chunks);
        _chunks = next;
    }
}

void *SQSmallBlockPool::Alloc(size_t size)
{
    // Sizes are rounded up to 16-byte granules, so 40 bytes becomes class 3 (48 bytes). Size 0 and
    // anything above 256 bytes go straight to malloc. Free must therefore get the same size Alloc
    // got, so that both take the same path.
    size_t cls = (size + kGranule - 1) / kGranule;
    if (cls == 0 || cls * kGranule > kMaxBlock) return malloc(size);
    FreeBlock *b = _free[cls - 1];
    if (b) {
        _free[cls - 1] = b->next;
        return b;
    }
    size_t bytes = cls * kGranule;
    // If the current chunk cannot hold the block, its remaining bytes are abandoned and a new 64
    // KiB chunk is started. A failed malloc returns null to the caller, and Insert aborts on that.
    if (_chunkleft < bytes) {
        char *chunk = (char *)malloc(kChunkSize);
        if (!chunk) return nullptr;
        *(void **)chunk = _chunks;
        _chunks = chunk;
        _chunk = chunk + kGranule; // the first granule holds the chunk link
        _chunkleft = kChunkSize - kGranule;
    }
    void *p = _chunk;
    _chunk += bytes;
    _chunkleft -= bytes;
    return p;
}

void SQSmallBlockPool::Free(void *p, size_t size)
{
    size_t cls = (size + kGranule - 1) / kGranule;
    if (cls == 0 || cls * kGranule > kMaxBlock) {
        free(p);
        return;
    }
    // Freed blocks are pushed onto their class list and reused last-in first-out by Alloc. Their
    // memory goes back to the system only when the pool is destroyed.
    FreeBlock *b = (FreeBlock *)p;
    b->next = _free[cls - 1];
    _free[cls - 1] = b;
}

SQString *SQString::Create(SQSharedState *ss, const SQChar *s, SQInteger len)
{
    // A negative len means s is zero-terminated and is measured with strlen. Otherwise exactly len
    // bytes are used, and they may contain zeros.
    if (len < 0) len = (SQInteger)strlen(s);
    return ss->_stringtable->Add(s, len);
}

void SQString::Release()
{
    _sharedstate->_stringtable->Remove(this);
}

SQStringTable::SQStringTable(SQSharedState *ss) : _sharedstate(ss)
{
    // The slot count must stay a power of two, since slots are chosen by masking the hash with
    // _numofslots - 1.
    Resize(256);
}

SQStringTable::~SQStringTable()
{
    // Strings still referenced (by a host that leaked handles) are freed too.
    for (SQUnsignedInteger i = 0; i < _numofslots; i++) {
        SQString *s = _strings[i];
        while (s) {
            SQString *next = s->_next;
            // The size is rebuilt from _len exactly as Insert computed it, so the pool picks the
            // same size class.
            size_t bytes = sizeof(SQString) + (size_t)s->_len;
            s->~SQString();
            _pool.Free(s, bytes);
            s = next;
        }
    }
    free(_strings);
}

void SQStringTable::Resize(SQInteger size)
{
    // calloc leaves every new slot null. On the first call _numofslots is 0, so the loop is
    // skipped and only the array is made.
    SQString **nt = (SQString **)calloc((size_t)size, sizeof(SQString *));
    if (!nt) abort();
    for (SQUnsignedInteger i = 0; i < _numofslots; i++) {
        SQString *s = _strings[i];
        while (s) {
            SQString *next = s->_next;
            // Uses the stored hash rather than rehashing the bytes. Strings are relinked at the
            // chain head, so their order within a slot reverses.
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

SQString *SQStringTable::Insert(SQHash h, SQInteger len)
{
    // The one-byte _val array inside SQString holds the terminator, so sizeof(SQString) + len fits
    // len bytes plus the zero.
    size_t bytes = sizeof(SQString) + (size_t)len;
    void *mem = _pool.Alloc(bytes);
    if (!mem) abort();
    SQString *t = new (mem) SQString();
    t->_sharedstate = _sharedstate;
    t->_val[len] = 0;
    t->_len = len;
    t->_hash = h;
    SQHash slot = h & (_numofslots - 1);
    t->_next = _strings[slot];
    _strings[slot] = t;
    _slotused++;
    // The table doubles once it holds more strings than slots; for example, the 257th string in
    // 256 slots grows it to 512. The new string is linked before Add or Concat copies its bytes,
    // and no lookup happens in between.
    if (_slotused > _numofslots) Resize((SQInteger)_numofslots * 2);
    return t;
}

SQString *SQStringTable::Add(const SQChar *news, SQInteger len)
{
    SQHash h = sq_hashstring(news, (size_t)len);
    // Length and hash are compared before memcmp, so most mismatches skip the byte compare. A
    // match returns the existing string, which keeps each byte sequence unique.
    for (SQString *s = _strings[h & (_numofslots - 1)]; s; s = s->_next) {
        if (s->_len == len && s->_hash == h && memcmp(news, s->_val, (size_t)len) == 0) return s;
    }
    SQString *t = Insert(h, len);
    if (len) memcpy(t->_val, news, (size_t)len);
    return t;
}

SQString *SQStringTable::Concat(const SQChar *a, SQInteger alen, const SQChar *b, SQInteger blen)
{
    SQInteger len = alen + blen;
    SQHash h = HashConcat(a, (size_t)alen, b, (size_t)blen);
    for (SQString *s = _strings[h & (_numofslots - 1)]; s; s = s->_next) {
        // Compares the stored bytes in two parts against a and b, so the joined text is never
        // built in a temporary buffer.
        if (s->_len == len && s->_hash == h && memcmp(a, s->_val, (size_t)alen) == 0 &&
            memcmp(b, s->_val + alen, (size_t)blen) == 0)
            return s;
    }
    SQString *t = Insert(h, len);
    if (alen) memcpy(t->_val, a, (size_t)alen);
    if (blen) memcpy(t->_val + alen, b, (size_t)blen);
    return t;
}

void SQStringTable::Remove(SQString *bs)
{
    SQHash slot = bs->_hash & (_numofslots - 1);
    SQString *prev = nullptr;
    // Walks the chain keeping the predecessor so the node can be unlinked. A string not found in
    // its slot is left alone.
    for (SQString *s = _strings[slot]; s; prev = s, s = s->_next) {
        if (s == bs) {
            if (prev) prev->_next = s->_next;
            else _strings[slot] = s->_next;
            _slotused--;
            size_t bytes = sizeof(SQString) + (size_t)s->_len;
            s->~SQString();
            _pool.Free(s, bytes);
            return;
        }
    }
}
