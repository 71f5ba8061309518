/*
 * Callable objects: script closures (a prototype plus captured variables and
 * evaluated default parameters), native closures (a C function plus free
 * values and its argument checks), the shared captured-variable cells
 * ("outers") and generators.
 */
#pragma once

#include "SqCallInfo.h"
#include "SqFuncProto.h"

#include <vector>

struct SQClass;

// A captured variable. While open it points at a live stack register of the
// VM that owns it; when that scope ends the value moves into the cell.
struct SQOuter final : SQCollectable {
    static SQOuter *Create(SQSharedState *ss, SQObjectPtr *outer)
    {
        return new SQOuter(ss, outer);
    }
    void Release() override { delete this; }
    void Finalize() override { _value.Null(); }
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_OUTER; }

    SQObjectPtr *_valptr;
    SQInteger _idx = 0; // stack index while open
    SQObjectPtr _value;
    SQOuter *_next = nullptr; // open outers of a VM, highest index first

private:
    SQOuter(SQSharedState *ss, SQObjectPtr *outer) : SQCollectable(ss), _valptr(outer) {}
};

// A fixed run of values stored right after their owner in one allocation.
class SQInlineValues {
public:
    SQInlineValues() = default;
    SQInlineValues(SQObjectPtr *data, size_t size) : _data(data), _size(size) {}
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    SQObjectPtr &operator[](size_t i) { return _data[i]; }
    const SQObjectPtr &operator[](size_t i) const { return _data[i]; }
    SQObjectPtr *begin() { return _data; }
    SQObjectPtr *end() { return _data + _size; }
    // Drops the values (the slots stay, holding null).
    void clear()
    {
        for (size_t i = 0; i < _size; i++) _data[i].Null();
    }

private:
    SQObjectPtr *_data = nullptr;
    size_t _size = 0;
};

struct SQClosure final : SQCollectable {
    static SQClosure *Create(SQSharedState *ss, SQFunctionProto *func, SQWeakRef *root);
    void Release() override;
    void Finalize() override;
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_CLOSURE; }
    SQClosure *Clone();
    void SetRoot(SQWeakRef *r);
    void SetEnv(SQWeakRef *e);
    void SetBase(SQClass *b);

    SQFunctionProto *_function;
    SQWeakRef *_root = nullptr; // table for global fallback / `::` (held weakly)
    SQWeakRef *_env = nullptr;  // bound `this` (held weakly)
    SQClass *_base = nullptr;   // base class for `base` inside methods
    SQInlineValues _outervalues;   // one SQOuter per captured variable
    SQInlineValues _defaultparams; // evaluated default parameter values

private:
    SQClosure(SQSharedState *ss, SQFunctionProto *func);
    ~SQClosure() override;
};

struct SQNativeClosure final : SQCollectable {
    static SQNativeClosure *Create(SQSharedState *ss, SQFUNCTION func, SQInteger nouters);
    void Release() override { delete this; }
    void Finalize() override;
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_NATIVECLOSURE; }
    SQNativeClosure *Clone();
    void SetEnv(SQWeakRef *e);

    SQFUNCTION _function;
    SQInteger _nparamscheck = 0;
    std::vector<SQInteger> _typecheck; // raw type masks per parameter, -1 = any
    SQObjectPtr _name;
    SQWeakRef *_env = nullptr;
    std::vector<SQObjectPtr> _outervalues;

private:
    SQNativeClosure(SQSharedState *ss, SQFUNCTION func) : SQCollectable(ss), _function(func) {}
    ~SQNativeClosure() override;
};

struct SQGenerator final : SQCollectable {
    enum State { eRunning, eSuspended, eDead };
    static SQGenerator *Create(SQSharedState *ss, SQClosure *closure) { return new SQGenerator(ss, closure); }
    void Release() override { delete this; }
    void Finalize() override;
    // Closes the captured variables that point into the saved frame.
    void CloseOuters();
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_GENERATOR; }

    SQObjectPtr _closure;
    std::vector<SQObjectPtr> _stack; // frame registers while suspended
    CallInfo _ci;
    std::vector<SQExceptionTrap> _etraps; // stack bases relative to the frame
    // Captured variables of the suspended frame: still shared with the
    // closures that captured them, they point into _stack (indexes relative
    // to the frame) until the generator resumes.
    SQOuter *_openouters = nullptr;
    bool _thisweak = false; // _stack[0] (`this`) is held as a weak reference
    State _state = eSuspended;

private:
    SQGenerator(SQSharedState *ss, SQClosure *closure) : SQCollectable(ss) { _closure = SQObjectPtr(closure); }
    ~SQGenerator() override { CloseOuters(); }
};
