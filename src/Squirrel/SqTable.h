/*
 * The hash table behind script tables, class member maps and the VM's own
 * bookkeeping. It is a chained scatter table with Brent-style relocation:
 * every key lives in a node of one power-of-two array, collisions are linked
 * through free nodes taken from the top of the array. The layout (and so the
 * iteration order) is the classic Squirrel one, and a string key
 * lookup is a masked hash plus pointer compares.
 */
#pragma once

#include "SqString.h"

inline SQHash sq_hashptr(const void *p)
{
    uintptr_t v = (uintptr_t)p;
    return (SQHash)(v >> 4) ^ (SQHash)(v >> 12);
}

inline SQHash sq_hashobj(const SQObject &key)
{
    switch (sq_type(key)) {
    case OT_STRING: return _string(key)->_hash;
    case OT_FLOAT: return (SQHash)sq_ftoi(_float(key));
    case OT_BOOL:
    case OT_INTEGER: return (SQHash)_integer(key);
    default: return sq_hashptr(_refcounted(key));
    }
}

// Tables and userdata carry an optional delegate table.
struct SQDelegable : SQCollectable {
    using SQCollectable::SQCollectable;
    ~SQDelegable() override { SetDelegate(nullptr); }
    SQTable *_delegate = nullptr;
    // Refuses (false) a delegate whose chain leads back to this object.
    bool SetDelegate(SQTable *mt);
    SQTable *GetDelegate() const { return _delegate; }
};

struct SQTable final : SQDelegable {
    struct HashNode {
        SQObjectPtr val;
        SQObjectPtr key;
        HashNode *next = nullptr;
    };

    static SQTable *Create(SQSharedState *ss, SQInteger ninitialsize);
    void Release() override;
    void Finalize() override;
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_TABLE; }

    HashNode *GetNode(const SQObject &key) const
    {
        HashNode *n = &_nodes[sq_hashobj(key) & (SQHash)(_numofnodes - 1)];
        do {
            if (_rawval(n->key) == _rawval(key) && n->key._type == key._type) return n;
        } while ((n = n->next));
        return nullptr;
    }
    HashNode *GetStr(const SQString *key) const
    {
        HashNode *n = &_nodes[key->_hash & (SQHash)(_numofnodes - 1)];
        do {
            if (n->key._unVal.pString == key && n->key._type == OT_STRING) return n;
        } while ((n = n->next));
        return nullptr;
    }
    // Raw read; weak references are returned as their target.
    bool Get(const SQObject &key, SQObjectPtr &val) const
    {
        if (sq_type(key) == OT_NULL) return false;
        HashNode *n = GetNode(key);
        if (!n) return false;
        val = sq_realval(n->val);
        return true;
    }
    // Updates an existing slot only.
    bool Set(const SQObject &key, const SQObject &val)
    {
        if (sq_type(key) == OT_NULL) return false;
        HashNode *n = GetNode(key);
        if (!n) return false;
        n->val = val;
        return true;
    }
    // Creates or updates a slot; true when the key was new.
    bool NewSlot(const SQObject &key, const SQObject &val);
    void Remove(const SQObject &key);
    // Iteration: returns the next position (to pass back in) or -1 at the end.
    SQInteger Next(bool getweakrefs, const SQObject &refpos, SQObjectPtr &outkey, SQObjectPtr &outval) const;
    SQInteger CountUsed() const { return _usednodes; }
    SQInteger NodeCount() const { return _numofnodes; }
    void Clear();
    SQTable *Clone() const;

private:
    explicit SQTable(SQSharedState *ss, SQInteger ninitialsize);
    ~SQTable() override;
    void AllocNodes(SQInteger size);
    void Rehash(bool force);
    void ClearNodes();

    HashNode *_nodes = nullptr;
    HashNode *_firstfree = nullptr;
    SQInteger _numofnodes = 0;
    SQInteger _usednodes = 0;
};
