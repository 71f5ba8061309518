/*
 * Table insertion, removal, resizing, iteration and cloning.
 */
#include "SqTable.h"

#include "SqGC.h"
#include "SqState.h"

#include <utility>

static const SQInteger kMinTableSize = 4;

SQTable::SQTable(SQSharedState *ss, SQInteger ninitialsize) : SQDelegable(ss)
{
    // Rounds the requested size up to a power of two of at least 4: 0 gives 4, 5 gives 8, 9 gives
    // 16. The 2^40 cap bounds the loop.
    SQInteger pow2 = kMinTableSize;
    while (pow2 < ninitialsize && pow2 < ((SQInteger)1 << 40)) pow2 <<= 1;
    AllocNodes(pow2);
}

SQTable *SQTable::Create(SQSharedState *ss, SQInteger ninitialsize)
{
    return new SQTable(ss, ninitialsize);
}

SQTable::~SQTable()
{
    delete[] _nodes;
}

void SQTable::Release()
{
    delete this;
}

void SQTable::Finalize()
{
    // Empties every node and drops the delegate, which breaks cycles through this table. The node
    // array itself is kept.
    ClearNodes();
    _usednodes = 0;
    SetDelegate(nullptr);
}

void SQTable::Mark(SQCollector &c)
{
    if (_delegate) c.MarkRef(_delegate);
    // Visits every node, including empty ones whose key and value are null.
    for (SQInteger i = 0; i < _numofnodes; i++) {
        c.Mark(_nodes[i].key);
        c.Mark(_nodes[i].val);
    }
}

void SQTable::AllocNodes(SQInteger size)
{
    _nodes = new HashNode[(size_t)size];
    _numofnodes = size;
    // The free-node cursor starts at the last node and only moves downward as NewSlot takes
    // collision nodes.
    _firstfree = &_nodes[size - 1];
}

void SQTable::Rehash(bool force)
{
    SQInteger oldsize = _numofnodes;
    if (oldsize < kMinTableSize) oldsize = kMinTableSize;
    HashNode *nold = _nodes;
    SQInteger nelems = CountUsed();
    // With 8 nodes, 6 or more entries grow the table to 16. With 16 nodes, 4 or fewer entries
    // shrink it to 8, but never below 4. force rebuilds at the same size. Otherwise the nodes stay
    // as they are.
    if (nelems >= oldsize - oldsize / 4) AllocNodes(oldsize * 2);
    else if (nelems <= oldsize / 4 && oldsize > kMinTableSize) AllocNodes(oldsize / 2);
    else if (force) AllocNodes(oldsize);
    else return;
    // Reset to zero because each NewSlot during the reinsertion counts its key again.
    _usednodes = 0;
    for (SQInteger i = 0; i < oldsize; i++) {
        HashNode *old = nold + i;
        if (sq_type(old->key) != OT_NULL) NewSlot(old->key, old->val);
    }
    delete[] nold;
}

bool SQTable::NewSlot(const SQObject &key, const SQObject &val)
{
    SQHash h = sq_hashobj(key) & (SQHash)(_numofnodes - 1);
    HashNode *n = GetNode(key);
    if (n) {
        n->val = val;
        return false;
    }
    HashNode *mp = &_nodes[h];
    n = mp;
    // The main node is taken. If its occupant hashes to a different node and the free node lies
    // below it, the occupant moves to the free node and the new key takes its own main node.
    // Otherwise the new key is chained after the main node in the free node.
    if (sq_type(mp->key) != OT_NULL) {
        n = _firstfree;
        HashNode *othern = &_nodes[sq_hashobj(mp->key) & (SQHash)(_numofnodes - 1)];
        if (mp > n && othern != mp) {
            // The occupant is not in its main node: move it to the free node.
            while (othern->next != mp) othern = othern->next;
            othern->next = n;
            n->key = std::move(mp->key);
            n->val = std::move(mp->val);
            n->next = mp->next;
            mp->next = nullptr;
        } else {
            n->next = mp->next;
            mp->next = n;
            mp = n;
        }
    }
    mp->key = key;
    // Searches downward for a node with no key and no link to serve as the next free node. If node
    // 0 is reached without one, the table is rebuilt. The key already written into mp is carried
    // over, and the second NewSlot only sets its value.
    for (;;) {
        if (sq_type(_firstfree->key) == OT_NULL && _firstfree->next == nullptr) {
            mp->val = val;
            _usednodes++;
            return true;
        }
        if (_firstfree == _nodes) break;
        _firstfree--;
    }
    // Keep the value alive across the rebuild even if it is only held here.
    SQObjectPtr k(key), v(val);
    Rehash(true);
    NewSlot(k, v);
    return true;
}

void SQTable::Remove(const SQObject &key)
{
    if (sq_type(key) == OT_NULL) return;
    HashNode *n = GetNode(key);
    if (n) {
        // Key and value are moved into locals, which empties the node. They are released at the
        // end of the scope, after the count drops and Rehash(false) has possibly shrunk the table.
        SQObjectPtr oldv = std::move(n->val);
        SQObjectPtr oldk = std::move(n->key);
        _usednodes--;
        Rehash(false);
    }
}

SQInteger SQTable::Next(bool getweakrefs, const SQObject &refpos, SQObjectPtr &outkey, SQObjectPtr &outval) const
{
    SQInteger idx = 0;
    // Any other position type starts at node 0. Each result is the node index plus one, so passing
    // it back resumes at the following node.
    if (sq_type(refpos) == OT_INTEGER) idx = _integer(refpos);
    else if (sq_type(refpos) == OT_FLOAT) idx = sq_ftoi(_float(refpos));
    if (idx < 0) idx = 0;
    for (; idx < _numofnodes; idx++) {
        const HashNode &n = _nodes[idx];
        if (sq_type(n.key) != OT_NULL) {
            outkey = n.key;
            // Unless getweakrefs is set, a weak reference is returned as its target, as Get does.
            outval = getweakrefs ? (const SQObject &)n.val : sq_realval(n.val);
            return idx + 1;
        }
    }
    return -1;
}

void SQTable::ClearNodes()
{
    for (SQInteger i = 0; i < _numofnodes; i++) {
        // Releases each key and value and cuts every chain link, then puts the free cursor back at
        // the top.
        SQObjectPtr k = std::move(_nodes[i].key);
        SQObjectPtr v = std::move(_nodes[i].val);
        _nodes[i].next = nullptr;
    }
    _firstfree = &_nodes[_numofnodes - 1];
}

void SQTable::Clear()
{
    ClearNodes();
    _usednodes = 0;
    // With zero entries the shrink branch halves any table above 4 nodes once (64 becomes 32). At
    // 4 nodes it is rebuilt at the same size.
    Rehash(true);
}

SQTable *SQTable::Clone() const
{
    // The clone is sized to this table's node count, and live keys are reinserted in node order.
    SQTable *nt = Create(_sharedstate, _numofnodes);
    for (SQInteger i = 0; i < _numofnodes; i++) {
        if (sq_type(_nodes[i].key) != OT_NULL) nt->NewSlot(_nodes[i].key, _nodes[i].val);
    }
    nt->SetDelegate(_delegate);
    return nt;
}

bool SQDelegable::SetDelegate(SQTable *mt)
{
    // Walks mt's delegate chain and refuses if it reaches this table, for example setting b as a's
    // delegate while b's delegate is a.
    for (SQDelegable *t = mt; t; t = t->_delegate) {
        if (t == this) return false;
    }
    // The new delegate is counted before the old one is dropped, so assigning the same table again
    // cannot destroy it.
    if (mt) mt->_uiRef++;
    SQTable *old = _delegate;
    _delegate = mt;
    if (old && --old->_uiRef == 0) sq_destroyrefcounted(old);
    return true;
}
