/*
 * Reference counting support: the non-recursive destruction queue, weak
 * references, the collectable chain and type names.
 */
#include "SqObject.h"

#include "SqState.h"

namespace {

// Objects whose count reached zero while another destruction was running.
thread_local SQRefCounted *t_pending = nullptr;
// Per-thread flag set while the outermost sq_destroyrefcounted call runs its release loop.
thread_local bool t_destroying = false;

} // namespace

void sq_destroyrefcounted(SQRefCounted *p)
{
    // The weak reference is cleared first because _pendingnext shares storage with _weakref and is
    // overwritten below; afterwards every weak reference to this object reads as null.
    if (p->_weakref) {
        p->_weakref->_obj._type = OT_NULL;
        p->_weakref->_obj._unVal.raw = 0;
    }
    // A nested release only queues the object; the outer call frees it, keeping C stack depth
    // constant.
    if (t_destroying) {
        p->_pendingnext = t_pending;
        t_pending = p;
        return;
    }
    t_destroying = true;
    p->_pendingnext = nullptr;
    p->Release();
    while (t_pending) {
        SQRefCounted *q = t_pending;
        t_pending = q->_pendingnext;
        q->_pendingnext = nullptr;
        q->Release();
    }
    t_destroying = false;
}

SQWeakRef *SQRefCounted::GetWeakRef(SQObjectType type)
{
    // Created on first request, so an object has at most one weak reference, shared by all
    // callers.
    if (!_weakref) {
        _weakref = new SQWeakRef();
        _weakref->_obj._type = type;
        _weakref->_obj._unVal.raw = 0;
        _weakref->_obj._unVal.pRefCounted = this;
    }
    return _weakref;
}

void SQWeakRef::Release()
{
    // If the target is still alive, its back-pointer is cleared so it never reaches a freed weak
    // reference.
    if (ISREFCOUNTED(_obj._type)) _obj._unVal.pRefCounted->_weakref = nullptr;
    delete this;
}

SQCollectable::SQCollectable(SQSharedState *ss) : _sharedstate(ss)
{
    // Inserts at the head of the shared state's doubly linked chain.
    _gcnext = ss->_gc_chain;
    if (_gcnext) _gcnext->_gcprev = this;
    ss->_gc_chain = this;
}

SQCollectable::~SQCollectable()
{
    // With no predecessor this object is the head, so the chain head moves to the next entry.
    if (_gcprev) _gcprev->_gcnext = _gcnext;
    else _sharedstate->_gc_chain = _gcnext;
    if (_gcnext) _gcnext->_gcprev = _gcprev;
}

const SQChar *sq_typename(SQObjectType t)
{
    switch (_RAW_TYPE(t)) {
    case _RT_NULL: return "null";
    case _RT_INTEGER: return "integer";
    case _RT_FLOAT: return "float";
    case _RT_BOOL: return "bool";
    case _RT_STRING: return "string";
    case _RT_TABLE: return "table";
    case _RT_ARRAY: return "array";
    case _RT_GENERATOR: return "generator";
    case _RT_CLOSURE:
    case _RT_NATIVECLOSURE: return "function";
    case _RT_USERDATA:
    case _RT_USERPOINTER: return "userdata";
    case _RT_THREAD: return "thread";
    case _RT_FUNCPROTO: return "function";
    case _RT_CLASS: return "class";
    case _RT_INSTANCE: return "instance";
    case _RT_WEAKREF: return "weakref";
    case _RT_OUTER: return "outer";
    default: return "unknown";
    }
}

int sq_rawtypeindex(SQObjectType t)
{
    SQUnsignedInteger raw = _RAW_TYPE((SQUnsignedInteger)t);
    int idx = 0;
    // Counts right shifts until one bit remains, giving the index of the highest set bit: raw 1
    // gives 0, raw 8 gives 3; zero also gives 0.
    while (raw > 1) {
        raw >>= 1;
        idx++;
    }
    return idx;
}
