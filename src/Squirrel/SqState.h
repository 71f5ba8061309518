/*
 * The shared state of a family of VMs (the root VM and every thread made
 * from it): interned strings, metamethod names, the registry and constant
 * tables, the default delegates of every type, host references, host
 * callbacks and the chain of collectable objects.
 */
#pragma once

#include "SqClass.h"
#include "SqString.h"

#include <unordered_map>
#include <vector>

struct SQVM;

struct SQSharedState {
    SQSharedState();
    ~SQSharedState();
    SQSharedState(const SQSharedState &) = delete;
    SQSharedState &operator=(const SQSharedState &) = delete;

    void Init();
    // Index of a metamethod name, -1 for other keys.
    SQInteger GetMetaMethodIdxByName(const SQObject &name) const;
    SQChar *GetScratchPad(SQInteger size);
    SQObjectPtr MakeString(const SQChar *s, SQInteger len = -1) { return SQString::Create(this, s, len); }

    // Host references (sq_addref / sq_release).
    void AddRef(const SQObject &o);
    bool ReleaseRef(const SQObject &o); // true when no host reference remains
    SQUnsignedInteger GetRefCount(const SQObject &o) const;

    SQStringTable *_stringtable = nullptr;
    SQCollectable *_gc_chain = nullptr;
    std::vector<SQObjectPtr> _metamethodnames;
    SQObjectPtr _metamethodsmap;
    SQObjectPtr _registry;
    SQObjectPtr _consts;
    SQObjectPtr _constructorname;
    SQObjectPtr _thisname;
    SQObjectPtr _vargvname;
    SQObjectPtr _root_vm;

    SQObjectPtr _table_default_delegate;
    SQObjectPtr _array_default_delegate;
    SQObjectPtr _string_default_delegate;
    SQObjectPtr _number_default_delegate;
    SQObjectPtr _closure_default_delegate;
    SQObjectPtr _generator_default_delegate;
    SQObjectPtr _thread_default_delegate;
    SQObjectPtr _class_default_delegate;
    SQObjectPtr _instance_default_delegate;
    SQObjectPtr _weakref_default_delegate;

    struct RefEntry {
        SQObjectPtr obj;
        SQUnsignedInteger count;
    };
    std::unordered_map<SQRefCounted *, RefEntry> _refs;

    SQPRINTFUNCTION _printfunc = nullptr;
    SQPRINTFUNCTION _errorfunc = nullptr;
    SQCOMPILERERROR _compilererrorhandler = nullptr;
    bool _debuginfo = false;
    bool _notifyallexceptions = false;
    SQUserPointer _foreignptr = nullptr;
    SQRELEASEHOOK _releasehook = nullptr;
    // Native re-entries (native calls, metamethods, nested executions)
    // currently on the C stack, across all VMs of this state.
    SQInteger _nativedepth = 0;
    // The host's interrupt hook: called about every _interruptinterval
    // backward jumps and calls; the countdown never runs out without one.
    SQINTERRUPTHOOK _interrupthook = nullptr;
    SQInteger _interruptinterval = 0;
    SQInteger _interruptcountdown = INT64_MAX;
    // An error the hook raised is unwinding: no trap catches it until the
    // outermost execution has returned to the host.
    bool _interrupted = false;
    bool _closing = false;

private:
    std::vector<SQChar> _scratchpad;
};

// Builds the default delegate tables; defined with the delegate functions.
SQTable *sq_createdefaultdelegate(SQSharedState *ss, const SQRegFunction *funcs);
extern const SQRegFunction sq_table_delegate_funcs[];
extern const SQRegFunction sq_array_delegate_funcs[];
extern const SQRegFunction sq_string_delegate_funcs[];
extern const SQRegFunction sq_number_delegate_funcs[];
extern const SQRegFunction sq_closure_delegate_funcs[];
extern const SQRegFunction sq_generator_delegate_funcs[];
extern const SQRegFunction sq_thread_delegate_funcs[];
extern const SQRegFunction sq_class_delegate_funcs[];
extern const SQRegFunction sq_instance_delegate_funcs[];
extern const SQRegFunction sq_weakref_delegate_funcs[];

// Registers the base library (print, array, ...) in the root table of v.
void sq_registerbaselib(SQVM *v);

// Parses a type mask ("n|s.", see sq_setparamscheck) into raw type masks.
bool sq_compiletypemask(std::vector<SQInteger> &res, const SQChar *typemask);
