/*
 * The value representation every part of the library shares: the reference
 * counted object base, the collectable base the cycle collector walks, weak
 * references, and SQObjectPtr, the owning tagged value used on the VM stack
 * and inside containers.
 *
 * Destruction never recurses: an object whose count drops to zero while
 * another object is being destroyed is queued and freed by the outermost
 * release, so tearing down a long chain of tables cannot exhaust the C stack.
 */
#pragma once

#include "Squirrel/squirrel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct SQSharedState;
struct SQCollector;

#define sq_rawtype(o) (_RAW_TYPE((o)._type))

#define _integer(o) ((o)._unVal.nInteger)
#define _float(o) ((o)._unVal.fFloat)
#define _string(o) ((o)._unVal.pString)
#define _table(o) ((o)._unVal.pTable)
#define _array(o) ((o)._unVal.pArray)
#define _closure(o) ((o)._unVal.pClosure)
#define _outer(o) ((o)._unVal.pOuter)
#define _generator(o) ((o)._unVal.pGenerator)
#define _nativeclosure(o) ((o)._unVal.pNativeClosure)
#define _userdata(o) ((o)._unVal.pUserData)
#define _userpointer(o) ((o)._unVal.pUserPointer)
#define _thread(o) ((o)._unVal.pThread)
#define _funcproto(o) ((o)._unVal.pFunctionProto)
#define _class(o) ((o)._unVal.pClass)
#define _instance(o) ((o)._unVal.pInstance)
#define _delegable(o) ((o)._unVal.pDelegable)
#define _weakref(o) ((o)._unVal.pWeakRef)
#define _refcounted(o) ((o)._unVal.pRefCounted)
#define _rawval(o) ((o)._unVal.raw)

// Bools share the integer slot (0/1).
#define _bool(o) ((o)._unVal.nInteger)

// Float to integer conversion that is defined for every input; out of range
// values and NaN give INT64_MIN, as the classic implementation does.
inline SQInteger sq_ftoi(SQFloat f)
{
    if (!(f >= -9223372036854775808.0f && f < 9223372036854775808.0f)) return INT64_MIN;
    return (SQInteger)f;
}

#define tofloat(o) ((sq_type(o) == OT_INTEGER) ? (SQFloat)_integer(o) : _float(o))
#define tointeger(o) ((sq_type(o) == OT_FLOAT) ? sq_ftoi(_float(o)) : _integer(o))

struct SQWeakRef;

struct SQRefCounted {
    SQUnsignedInteger _uiRef = 0;
    union {
        SQWeakRef *_weakref;       // while alive: the one weak reference to this object
        SQRefCounted *_pendingnext; // while queued for destruction
    };
    SQRefCounted() { _weakref = nullptr; }
    virtual ~SQRefCounted() = default;
    SQRefCounted(const SQRefCounted &) = delete;
    SQRefCounted &operator=(const SQRefCounted &) = delete;

    // Frees the object; called once the count reached zero.
    virtual void Release() = 0;
    SQWeakRef *GetWeakRef(SQObjectType type);
};

// Called when a count reaches zero.
void sq_destroyrefcounted(SQRefCounted *p);

#define SQ_FORCEINLINE inline __attribute__((always_inline))

SQ_FORCEINLINE void sq_addrefobj(const SQObject &o)
{
    if (ISREFCOUNTED(o._type)) o._unVal.pRefCounted->_uiRef++;
}
SQ_FORCEINLINE void sq_releaseobj(SQObjectType t, SQObjectValue v)
{
    if (ISREFCOUNTED(t) && --v.pRefCounted->_uiRef == 0) sq_destroyrefcounted(v.pRefCounted);
}

struct SQWeakRef final : SQRefCounted {
    SQObject _obj; // the target, or null once it died
    void Release() override;
};

// Objects that can take part in reference cycles: they sit in the shared
// state's chain so the cycle collector can find the unreachable ones.
struct SQCollectable : SQRefCounted {
    SQCollectable *_gcnext = nullptr;
    SQCollectable *_gcprev = nullptr;
    SQSharedState *_sharedstate = nullptr;
    bool _marked = false;

    explicit SQCollectable(SQSharedState *ss);
    ~SQCollectable() override;
    // Drops every reference the object holds (used to break cycles).
    virtual void Finalize() = 0;
    // Reports every value the object holds to the collector.
    virtual void Mark(SQCollector &c) = 0;
    virtual SQObjectType GetType() const = 0;
};

struct SQObjectPtr : public SQObject {
    SQObjectPtr()
    {
        _type = OT_NULL;
        _unVal.raw = 0;
    }
    __attribute__((always_inline)) SQObjectPtr(const SQObjectPtr &o) : SQObject(o) { sq_addrefobj(*this); }
    SQObjectPtr(SQObjectPtr &&o) noexcept : SQObject(o)
    {
        o._type = OT_NULL;
        o._unVal.raw = 0;
    }
    SQObjectPtr(const SQObject &o) : SQObject(o) { sq_addrefobj(*this); }
    SQObjectPtr(SQInteger n)
    {
        _type = OT_INTEGER;
        _unVal.raw = 0;
        _unVal.nInteger = n;
    }
    SQObjectPtr(int n) : SQObjectPtr((SQInteger)n) {}
    SQObjectPtr(SQFloat f)
    {
        _type = OT_FLOAT;
        _unVal.raw = 0;
        _unVal.fFloat = f;
    }
    explicit SQObjectPtr(SQUserPointer p)
    {
        _type = OT_USERPOINTER;
        _unVal.raw = 0;
        _unVal.pUserPointer = p;
    }
#define SQ_PTR_CTOR(T, OT, field)                                                                                     \
    SQObjectPtr(T *p)                                                                                                 \
    {                                                                                                                 \
        _type = OT;                                                                                                   \
        _unVal.raw = 0;                                                                                               \
        _unVal.field = p;                                                                                             \
        _unVal.pRefCounted->_uiRef++;                                                                                 \
    }
    SQ_PTR_CTOR(SQTable, OT_TABLE, pTable)
    SQ_PTR_CTOR(SQArray, OT_ARRAY, pArray)
    SQ_PTR_CTOR(SQClosure, OT_CLOSURE, pClosure)
    SQ_PTR_CTOR(SQOuter, OT_OUTER, pOuter)
    SQ_PTR_CTOR(SQGenerator, OT_GENERATOR, pGenerator)
    SQ_PTR_CTOR(SQNativeClosure, OT_NATIVECLOSURE, pNativeClosure)
    SQ_PTR_CTOR(SQString, OT_STRING, pString)
    SQ_PTR_CTOR(SQUserData, OT_USERDATA, pUserData)
    SQ_PTR_CTOR(SQFunctionProto, OT_FUNCPROTO, pFunctionProto)
    SQ_PTR_CTOR(SQVM, OT_THREAD, pThread)
    SQ_PTR_CTOR(SQClass, OT_CLASS, pClass)
    SQ_PTR_CTOR(SQInstance, OT_INSTANCE, pInstance)
    SQ_PTR_CTOR(SQWeakRef, OT_WEAKREF, pWeakRef)
#undef SQ_PTR_CTOR

    __attribute__((always_inline)) ~SQObjectPtr() { sq_releaseobj(_type, _unVal); }

private:
    struct BoolTag {};
    SQObjectPtr(BoolTag, bool b)
    {
        _type = OT_BOOL;
        _unVal.raw = b ? 1 : 0;
    }

public:

    static SQObjectPtr Bool(bool b) { return SQObjectPtr(BoolTag{}, b); }

    __attribute__((always_inline)) SQObjectPtr &operator=(const SQObjectPtr &o)
    {
        SQObjectType t = _type;
        SQObjectValue v = _unVal;
        _type = o._type;
        _unVal = o._unVal;
        sq_addrefobj(*this);
        sq_releaseobj(t, v);
        return *this;
    }
    __attribute__((always_inline)) SQObjectPtr &operator=(SQObjectPtr &&o) noexcept
    {
        if (this != &o) {
            SQObjectType t = _type;
            SQObjectValue v = _unVal;
            _type = o._type;
            _unVal = o._unVal;
            o._type = OT_NULL;
            o._unVal.raw = 0;
            sq_releaseobj(t, v);
        }
        return *this;
    }
    __attribute__((always_inline)) SQObjectPtr &operator=(const SQObject &o)
    {
        SQObjectType t = _type;
        SQObjectValue v = _unVal;
        _type = o._type;
        _unVal = o._unVal;
        sq_addrefobj(*this);
        sq_releaseobj(t, v);
        return *this;
    }
    __attribute__((always_inline)) SQObjectPtr &operator=(SQInteger n)
    {
        SQObjectType t = _type;
        SQObjectValue v = _unVal;
        _type = OT_INTEGER;
        _unVal.raw = 0;
        _unVal.nInteger = n;
        sq_releaseobj(t, v);
        return *this;
    }
    SQObjectPtr &operator=(int n) { return *this = (SQInteger)n; }
    __attribute__((always_inline)) SQObjectPtr &operator=(SQFloat f)
    {
        SQObjectType t = _type;
        SQObjectValue v = _unVal;
        _type = OT_FLOAT;
        _unVal.raw = 0;
        _unVal.fFloat = f;
        sq_releaseobj(t, v);
        return *this;
    }
    template <class T> SQObjectPtr &operator=(T *p)
    {
        return *this = SQObjectPtr(p);
    }
    __attribute__((always_inline)) void SetBool(bool b)
    {
        SQObjectType t = _type;
        SQObjectValue v = _unVal;
        _type = OT_BOOL;
        _unVal.raw = 0;
        _unVal.nInteger = b ? 1 : 0;
        sq_releaseobj(t, v);
    }
    __attribute__((always_inline)) void Null()
    {
        SQObjectType t = _type;
        SQObjectValue v = _unVal;
        _type = OT_NULL;
        _unVal.raw = 0;
        sq_releaseobj(t, v);
    }
};

inline bool sq_isfalse(const SQObject &o)
{
    if (!(o._type & SQOBJECT_CANBEFALSE)) return false;
    switch (o._type) {
    case OT_FLOAT: return _float(o) == 0.0f;
    case OT_NULL: return true;
    default: return _integer(o) == 0;
    }
}

// Identity/value of two values of the same type, without metamethods.
inline bool sq_rawequal(const SQObject &a, const SQObject &b)
{
    return a._type == b._type && _rawval(a) == _rawval(b);
}

// Raw type name ("integer", "table", ...) as used in messages.
const SQChar *sq_typename(SQObjectType t);
inline const SQChar *sq_typename(const SQObject &o) { return sq_typename(o._type); }

// Index of a raw type bit (0 for null ... 17 for outer), used for type masks.
int sq_rawtypeindex(SQObjectType t);

// Weak references stored in containers read as their target.
inline const SQObject &sq_realval(const SQObject &o)
{
    return o._type == OT_WEAKREF ? _weakref(o)->_obj : o;
}
