/*
 * Closures, native closures, outers, generators, arrays and userdata:
 * construction, copying and what they report to the cycle collector.
 */
#include "SqClosure.h"

#include "SqArray.h"
#include "SqClass.h"
#include "SqGC.h"
#include "SqUserData.h"

#include <new>

// The new reference is taken before the old one is dropped. Assigning the same weak ref therefore
// never lets its count reach zero partway through.
static void SetWeak(SQWeakRef *&slot, SQWeakRef *w)
{
    if (w) w->_uiRef++;
    SQWeakRef *old = slot;
    slot = w;
    if (old && --old->_uiRef == 0) sq_destroyrefcounted(old);
}

void SQOuter::Mark(SQCollector &c)
{
    c.Mark(_value);
}

SQClosure::SQClosure(SQSharedState *ss, SQFunctionProto *func) : SQCollectable(ss), _function(func)
{
    func->_uiRef++;
}

SQClosure::~SQClosure()
{
    SetWeak(_root, nullptr);
    SetWeak(_env, nullptr);
    SetBase(nullptr);
    // The inline values were placement-constructed in the closure's block, so they are destroyed
    // explicitly. The prototype reference is released last.
    for (SQObjectPtr &o : _outervalues) o.~SQObjectPtr();
    for (SQObjectPtr &o : _defaultparams) o.~SQObjectPtr();
    if (--_function->_uiRef == 0) sq_destroyrefcounted(_function);
}

// The end of the object is rounded up to SQObjectPtr's alignment. For example, a size of 100 with
// an alignment of 8 gives 104.
static const size_t kClosureValuesOffset = (sizeof(SQClosure) + alignof(SQObjectPtr) - 1) & ~(alignof(SQObjectPtr) - 1);

SQClosure *SQClosure::Create(SQSharedState *ss, SQFunctionProto *func, SQWeakRef *root)
{
    // Captured variables and defaults live in the closure's own allocation.
    size_t nouters = func->_outervalues.size(), ndefaults = func->_defaultparams.size();
    // One block holds the closure, then its outer values, then its default parameters. Every slot
    // starts out null and is filled in later by the code that creates the closure.
    void *mem = ::operator new(kClosureValuesOffset + (nouters + ndefaults) * sizeof(SQObjectPtr));
    SQClosure *c = new (mem) SQClosure(ss, func);
    SQObjectPtr *values = (SQObjectPtr *)((char *)mem + kClosureValuesOffset);
    for (size_t i = 0; i < nouters + ndefaults; i++) new (&values[i]) SQObjectPtr();
    c->_outervalues = SQInlineValues(values, nouters);
    c->_defaultparams = SQInlineValues(values + nouters, ndefaults);
    c->SetRoot(root);
    return c;
}

void SQClosure::Release()
{
    this->~SQClosure();
    ::operator delete((void *)this);
}

void SQClosure::SetRoot(SQWeakRef *r) { SetWeak(_root, r); }
void SQClosure::SetEnv(SQWeakRef *e) { SetWeak(_env, e); }

void SQClosure::SetBase(SQClass *b)
{
    if (b) b->_uiRef++;
    SQClass *old = _base;
    _base = b;
    if (old && --old->_uiRef == 0) sq_destroyrefcounted(old);
}

// The clone shares the prototype, root, env and base. It also copies each outer and default value
// reference into its own inline slots.
SQClosure *SQClosure::Clone()
{
    SQClosure *c = Create(_sharedstate, _function, _root);
    c->SetEnv(_env);
    c->SetBase(_base);
    for (size_t i = 0; i < _outervalues.size(); i++) c->_outervalues[i] = _outervalues[i];
    for (size_t i = 0; i < _defaultparams.size(); i++) c->_defaultparams[i] = _defaultparams[i];
    return c;
}

void SQClosure::Finalize()
{
    _outervalues.clear();
    _defaultparams.clear();
    // Only strong references are dropped here. _root and _env are weak, so they are neither
    // cleared here nor marked below.
    SetBase(nullptr);
}

void SQClosure::Mark(SQCollector &c)
{
    if (_base) c.MarkRef(_base);
    for (auto &o : _outervalues) c.Mark(o);
    for (auto &o : _defaultparams) c.Mark(o);
}

SQNativeClosure *SQNativeClosure::Create(SQSharedState *ss, SQFUNCTION func, SQInteger nouters)
{
    SQNativeClosure *c = new SQNativeClosure(ss, func);
    if (nouters > 0) c->_outervalues.resize((size_t)nouters);
    return c;
}

SQNativeClosure::~SQNativeClosure()
{
    SetWeak(_env, nullptr);
}

void SQNativeClosure::SetEnv(SQWeakRef *e) { SetWeak(_env, e); }

SQNativeClosure *SQNativeClosure::Clone()
{
    SQNativeClosure *c = Create(_sharedstate, _function, 0);
    c->_outervalues = _outervalues;
    c->_nparamscheck = _nparamscheck;
    c->_typecheck = _typecheck;
    c->_name = _name;
    c->SetEnv(_env);
    return c;
}

void SQNativeClosure::Finalize()
{
    _outervalues.clear();
}

void SQNativeClosure::Mark(SQCollector &c)
{
    for (auto &o : _outervalues) c.Mark(o);
}

void SQGenerator::CloseOuters()
{
    // The list head is advanced before o can be destroyed. Each outer copies the value from the
    // slot it points to, then points at its own _value, and the generator's reference to it is
    // released.
    while (_openouters) {
        SQOuter *o = _openouters;
        _openouters = o->_next;
        o->_next = nullptr;
        o->_value = *o->_valptr;
        o->_valptr = &o->_value;
        if (--o->_uiRef == 0) sq_destroyrefcounted(o);
    }
}

void SQGenerator::Finalize()
{
    // The open outers point into _stack, so they have to be closed before _stack is cleared.
    CloseOuters();
    _stack.clear();
    _closure.Null();
    _ci._closure.Null();
    _state = eDead;
}

void SQGenerator::Mark(SQCollector &c)
{
    for (SQOuter *o = _openouters; o; o = o->_next) c.MarkRef(o);
    c.Mark(_closure);
    c.Mark(_ci._closure);
    for (auto &o : _stack) c.Mark(o);
}

void SQArray::Mark(SQCollector &c)
{
    for (auto &o : _values) c.Mark(o);
}

const size_t SQUserData::kDataOffset = (sizeof(SQUserData) + 15) & ~(size_t)15;

SQUserData *SQUserData::Create(SQSharedState *ss, SQInteger size)
{
    // The data area begins 16 bytes past a rounded offset inside a 16-byte-aligned block and
    // starts out zeroed.
    void *mem = ::operator new(kDataOffset + (size_t)size, std::align_val_t(16));
    SQUserData *ud = new (mem) SQUserData(ss);
    ud->_size = size;
    if (size) memset(ud->Data(), 0, (size_t)size);
    return ud;
}

void SQUserData::Release()
{
    // The release hook sees the data and its size before the destructor runs.
    if (_hook) _hook(Data(), _size);
    this->~SQUserData();
    ::operator delete((void *)this, std::align_val_t(16));
}

void SQUserData::Mark(SQCollector &c)
{
    if (_delegate) c.MarkRef(_delegate);
}
