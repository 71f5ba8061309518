/*
 * Class construction, inheritance, member insertion and attributes, and
 * instance creation and copying.
 */
#include "SqClass.h"

#include "SqClosure.h"
#include "SqGC.h"
#include "SqState.h"

#include <new>

// A derived class starts with copies of the base's field defaults, methods, metamethods,
// constructor index and _udsize. It takes a reference on the base, which Finalize drops. The
// stored indexes stay valid in the cloned member table because the vectors are copied in the same
// order.
SQClass::SQClass(SQSharedState *ss, SQClass *base) : SQCollectable(ss), _base(base)
{
    if (base) {
        base->_uiRef++;
        _defaultvalues = base->_defaultvalues;
        _methods = base->_methods;
        for (int i = 0; i < MT_LAST; i++) _metamethods[i] = base->_metamethods[i];
        _constructoridx = base->_constructoridx;
        _udsize = base->_udsize;
        // The member table is cloned rather than shared, so slots added to the derived class never
        // appear in the base's table.
        _members = base->_members->Clone();
    } else {
        _members = SQTable::Create(ss, 0);
    }
    _members->_uiRef++;
}

SQClass::~SQClass()
{
    if (_hook) _hook(_typetag, 0);
    Finalize();
    // _members was referenced once in the constructor, and that reference is released here after
    // Finalize has emptied it.
    if (--_members->_uiRef == 0) sq_destroyrefcounted(_members);
}

void SQClass::Release()
{
    delete this;
}

void SQClass::Finalize()
{
    _attributes.Null();
    _defaultvalues.clear();
    _methods.clear();
    for (int i = 0; i < MT_LAST; i++) _metamethods[i].Null();
    _constructoridx = -1;
    if (_members) _members->Finalize();
    if (_base) {
        SQClass *b = _base;
        _base = nullptr;
        // _base is cleared before its reference is dropped, so a second Finalize (for example from
        // the destructor after a collector pass) finds nothing left to release.
        if (--b->_uiRef == 0) sq_destroyrefcounted(b);
    }
}

void SQClass::Mark(SQCollector &c)
{
    if (_base) c.MarkRef(_base);
    if (_members) c.MarkRef(_members);
    c.Mark(_attributes);
    for (auto &m : _defaultvalues) {
        c.Mark(m.val);
        c.Mark(m.attrs);
    }
    for (auto &m : _methods) {
        c.Mark(m.val);
        c.Mark(m.attrs);
    }
    for (auto &m : _metamethods) c.Mark(m);
}

static bool IsFunction(const SQObject &o)
{
    return sq_type(o) == OT_CLOSURE || sq_type(o) == OT_NATIVECLOSURE;
}

// Functions, and any value passed with bstatic, are stored in _methods; every other value becomes
// a field whose default is copied into each new instance. The value stored in the member table
// encodes both the kind and the index: the third method stored is MEMBER_TYPE_METHOD|2 =
// 0x01000002, and _member_idx recovers 2.
bool SQClass::NewSlot(SQSharedState *ss, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic)
{
    bool belongs_to_static_table = IsFunction(val) || bstatic;
    if (_locked && !belongs_to_static_table) return false;
    SQObjectPtr temp;
    SQTable::HashNode *n = _members->GetNode(key);
    if (n) temp = n->val;
    // A key that is already a field only has its default replaced, even when the new value is a
    // function. No second slot is made.
    if (n && _isfield(temp)) {
        _defaultvalues[(size_t)_member_idx(temp)].val = val;
        return true;
    }
    if (belongs_to_static_table) {
        SQInteger mmidx;
        // Metamethods go only into _metamethods and never into _members. This means Get, Next and
        // attributes cannot see them.
        if (IsFunction(val) && (mmidx = ss->GetMetaMethodIdxByName(key)) != -1) {
            _metamethods[mmidx] = val;
            return true;
        }
        SQObjectPtr theval = val;
        // The closure is cloned before SetBase is called, so giving it this class's parent as
        // `base` does not change the same closure where it is stored elsewhere.
        if (_base && sq_type(val) == OT_CLOSURE) {
            theval = SQObjectPtr(_closure(val)->Clone());
            _closure(theval)->SetBase(_base);
        }
        if (!n) {
            // The index shares one integer with the kind bits, so it must stay within the low 24
            // bits.
            if (_members->CountUsed() >= MEMBER_MAX_COUNT) return false;
            // This compares string object pointers. It matches only when the key is the same
            // string object as the shared constructor name.
            if (sq_type(key) == OT_STRING && _string(key) == _string(ss->_constructorname))
                _constructoridx = (SQInteger)_methods.size();
            _members->NewSlot(key, SQObjectPtr(_make_method_idx((SQInteger)_methods.size())));
            _methods.push_back(SQClassMember{theval, SQObjectPtr()});
        } else {
            _methods[(size_t)_member_idx(temp)].val = theval;
        }
        return true;
    }
    if (_members->CountUsed() >= MEMBER_MAX_COUNT) return false;
    _members->NewSlot(key, SQObjectPtr(_make_field_idx((SQInteger)_defaultvalues.size())));
    _defaultvalues.push_back(SQClassMember{val, SQObjectPtr()});
    return true;
}

bool SQClass::SetAttributes(const SQObject &key, const SQObject &val)
{
    SQTable::HashNode *n = _members->GetNode(key);
    if (!n || sq_type(key) == OT_NULL) return false;
    if (_isfield(n->val)) _defaultvalues[(size_t)_member_idx(n->val)].attrs = val;
    else _methods[(size_t)_member_idx(n->val)].attrs = val;
    return true;
}

bool SQClass::GetAttributes(const SQObject &key, SQObjectPtr &outval) const
{
    SQTable::HashNode *n = _members->GetNode(key);
    if (!n || sq_type(key) == OT_NULL) return false;
    outval = _isfield(n->val) ? _defaultvalues[(size_t)_member_idx(n->val)].attrs
                              : _methods[(size_t)_member_idx(n->val)].attrs;
    return true;
}

// This returns the member table's iteration position, or -1 at the end. Field defaults pass
// through sq_realval; methods are returned as stored.
SQInteger SQClass::Next(const SQObject &refpos, SQObjectPtr &outkey, SQObjectPtr &outval) const
{
    SQObjectPtr oval;
    SQInteger idx = _members->Next(false, refpos, outkey, oval);
    if (idx != -1) {
        if (_ismethod(oval)) outval = _methods[(size_t)_member_idx(oval)].val;
        else outval = sq_realval(_defaultvalues[(size_t)_member_idx(oval)].val);
    }
    return idx;
}

SQInstance *SQClass::CreateInstance()
{
    // Each instance's field array is sized from _defaultvalues when it is created. For that
    // reason, the first instance locks this class and all its bases against new fields.
    Lock();
    return SQInstance::Create(_sharedstate, this);
}

// ---- instances -------------------------------------------------------

SQInstance::SQInstance(SQSharedState *ss, SQClass *c) : SQCollectable(ss)
{
    _class = c;
    c->_uiRef++;
}

// Field values and user memory follow the object in one 16-byte-aligned block, and each part's
// offset is rounded up to 16. For example, if sizeof(SQInstance) were 72, valoff would be 80. With
// 3 fields of 16 bytes each, udoff would be 128, and the block would hold 128 + udsize bytes.
SQInstance *SQInstance::Create(SQSharedState *ss, SQClass *theclass)
{
    size_t nvalues = theclass->_defaultvalues.size();
    size_t udsize = (size_t)theclass->_udsize;
    size_t valoff = (sizeof(SQInstance) + 15) & ~(size_t)15;
    size_t udoff = (valoff + nvalues * sizeof(SQObjectPtr) + 15) & ~(size_t)15;
    void *mem = ::operator new(udoff + udsize, std::align_val_t(16));
    SQInstance *inst = new (mem) SQInstance(ss, theclass);
    inst->_values = (SQObjectPtr *)((char *)mem + valoff);
    for (size_t i = 0; i < nvalues; i++) new (&inst->_values[i]) SQObjectPtr(theclass->_defaultvalues[i].val);
    inst->_nvalues = (SQInteger)nvalues;
    inst->_memsize = (SQInteger)udsize;
    if (udsize) {
        inst->_userpointer = (char *)mem + udoff;
        memset(inst->_userpointer, 0, udsize);
    }
    return inst;
}

SQInstance *SQInstance::Clone(SQSharedState *ss)
{
    SQInstance *ni = Create(ss, _class);
    // Create has already filled in the class defaults. Only the overlapping field count is copied,
    // and user memory is copied only when both sizes match.
    for (SQInteger i = 0; i < _nvalues && i < ni->_nvalues; i++) ni->_values[i] = _values[i];
    if (_memsize && ni->_memsize == _memsize) memcpy(ni->_userpointer, _userpointer, (size_t)_memsize);
    return ni;
}

SQInstance::~SQInstance()
{
    // The fields were placement-constructed inside the block, so they have to be destroyed by
    // hand.
    for (SQInteger i = 0; i < _nvalues; i++) _values[i].~SQObjectPtr();
    _nvalues = 0;
    if (_class) {
        SQClass *c = _class;
        _class = nullptr;
        if (--c->_uiRef == 0) sq_destroyrefcounted(c);
    }
}

void SQInstance::Release()
{
    if (_hook) {
        SQRELEASEHOOK h = _hook;
        _hook = nullptr;
        // The hook is cleared before it is called, so it runs only once. The block is then freed
        // with the same 16-byte alignment that Create used.
        h(_userpointer, 0);
    }
    this->~SQInstance();
    ::operator delete((void *)this, std::align_val_t(16));
}

void SQInstance::Finalize()
{
    for (SQInteger i = 0; i < _nvalues; i++) _values[i].Null();
}

void SQInstance::Mark(SQCollector &c)
{
    c.MarkRef(_class);
    for (SQInteger i = 0; i < _nvalues; i++) c.Mark(_values[i]);
}
