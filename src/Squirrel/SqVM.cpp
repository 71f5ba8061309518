/*
 * VM construction, stack and frame management, captured variables and
 * error construction.
 */
#include "SqVM.h"

#include "SqGC.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

// Script recursion is limited only to keep a runaway script from taking
// all memory: 4M stack slots (64 MiB) and 512K frames.
static const SQInteger kMaxStackSize = (SQInteger)1 << 22;
static const SQInteger kMaxCallDepth = (SQInteger)1 << 19;

SQVM::SQVM(SQSharedState *ss) : SQCollectable(ss) {}

bool SQVM::Init(SQVM *friendvm, SQInteger stacksize)
{
    // Clamps the initial stack to between 64 and kMaxStackSize slots.
    if (stacksize < 64) stacksize = 64;
    if (stacksize > kMaxStackSize) stacksize = kMaxStackSize;
    _stack = new SQObjectPtr[(size_t)stacksize];
    _stacksize = stacksize;
    // The call stack starts with 8 entries and doubles in EnterFrame.
    _alloccallsstacksize = 8;
    _callsstack = new CallInfo[(size_t)_alloccallsstacksize];
    // A VM made from a friend shares that VM's root table, error handler and debug hooks. A VM
    // without one gets a fresh root table with the base library registered in it.
    if (friendvm) {
        _roottable = friendvm->_roottable;
        _errorhandler = friendvm->_errorhandler;
        _debughook = friendvm->_debughook;
        _debughook_native = friendvm->_debughook_native;
        _debughook_closure = friendvm->_debughook_closure;
    } else {
        _roottable = SQObjectPtr(SQTable::Create(_sharedstate, 0));
        sq_registerbaselib(this);
    }
    return true;
}

SQVM::~SQVM()
{
    // Runs while _stack is still allocated, because closing open outers copies their values out of
    // the stack. The release hook runs last, with size 0.
    Finalize();
    delete[] _stack;
    delete[] _callsstack;
    if (_releasehook) _releasehook(_foreignptr, 0);
}

void SQVM::Release()
{
    delete this;
}

void SQVM::Finalize()
{
    // Index 0 closes every open outer.
    CloseOuters(0);
    _roottable.Null();
    _lasterror.Null();
    _errorhandler.Null();
    _debughook_closure.Null();
    // Drops the script debug hook but keeps hooking active when a native hook is set.
    _debughook = _debughook_native != nullptr;
    temp_reg.Null();
    _etraps.clear();
    for (SQInteger i = 0; i < _callsstacksize; i++) {
        _callsstack[i]._closure.Null();
        SQGenerator *g = _callsstack[i]._generator;
        _callsstack[i]._generator = nullptr;
        // Each frame holds one counted reference to its generator. It is released here the same
        // way LeaveFrame does.
        if (g && --g->_uiRef == 0) sq_destroyrefcounted(g);
    }
    _callsstacksize = 0;
    ci = nullptr;
    for (SQInteger i = 0; i < _stacksize; i++) _stack[i].Null();
    _top = 0;
    _stackbase = 0;
    _suspended = false;
}

void SQVM::Mark(SQCollector &c)
{
    // Marks every slot up to _stacksize, not only those below _top.
    for (SQInteger i = 0; i < _stacksize; i++) c.Mark(_stack[i]);
    for (SQInteger i = 0; i < _callsstacksize; i++) {
        c.Mark(_callsstack[i]._closure);
        if (_callsstack[i]._generator) c.MarkRef(_callsstack[i]._generator);
    }
    c.Mark(_roottable);
    c.Mark(_lasterror);
    c.Mark(_errorhandler);
    c.Mark(_debughook_closure);
    c.Mark(temp_reg);
}

bool SQVM::GrowStack(SQInteger needed)
{
    // Doubles the stack, but to at least needed + 16: a 64-slot stack needing 200 becomes 216.
    // Open outers point into the old array, so RelocateOuters re-points them. Any other raw
    // pointer into _stack is stale after this call.
    SQInteger newsize = _stacksize * 2;
    if (newsize < needed + SQ_MIN_STACK_OVERHEAD) newsize = needed + SQ_MIN_STACK_OVERHEAD;
    SQObjectPtr *ns = new SQObjectPtr[(size_t)newsize];
    for (SQInteger i = 0; i < _stacksize; i++) ns[i] = std::move(_stack[i]);
    delete[] _stack;
    _stack = ns;
    _stacksize = newsize;
    RelocateOuters();
    return true;
}

bool SQVM::EnsureStack(SQInteger newtop)
{
    if (newtop + SQ_MIN_STACK_OVERHEAD > _stacksize) {
        // The limit is checked before growing, so a deeper frame raises "stack overflow" instead
        // of growing past kMaxStackSize.
        if (newtop + SQ_MIN_STACK_OVERHEAD > kMaxStackSize) return Raise_Error("stack overflow");
        GrowStack(newtop + SQ_MIN_STACK_OVERHEAD);
    }
    return true;
}

bool SQVM::EnterFrame(SQInteger newbase, SQInteger newtop, bool tailcall)
{
    if (!EnsureStack(newtop)) return false;
    // A tail call reuses the current CallInfo and only counts the call in _ncalls. An ordinary
    // call pushes a CallInfo that saves the caller's base and top for LeaveFrame to restore.
    if (!tailcall) {
        if (_callsstacksize == _alloccallsstacksize) {
            // Doubling from 8 reaches 2^19 entries exactly. The next push past that raises instead
            // of growing.
            if (_alloccallsstacksize >= kMaxCallDepth) return Raise_Error("stack overflow");
            SQInteger newsize = _alloccallsstacksize * 2;
            CallInfo *ncs = new CallInfo[(size_t)newsize];
            for (SQInteger i = 0; i < _callsstacksize; i++) ncs[i] = std::move(_callsstack[i]);
            delete[] _callsstack;
            _callsstack = ncs;
            _alloccallsstacksize = newsize;
        }
        ci = &_callsstack[_callsstacksize++];
        ci->_prevstkbase = (SQInt32)_stackbase;
        ci->_prevtop = (SQInt32)_top;
        ci->_target = -1;
        ci->_etraps = 0;
        ci->_ncalls = 1;
        ci->_generator = nullptr;
        ci->_root = false;
    } else {
        ci->_ncalls++;
    }
    _stackbase = newbase;
    _top = newtop;
    return true;
}

void SQVM::LeaveFrame()
{
    SQInteger last_top = _top;
    SQInteger last_stackbase = _stackbase;
    SQInteger css = --_callsstacksize;
    // Drops the exception traps this frame pushed from the VM's shared trap list.
    if (ci->_etraps > 0) _etraps.resize(_etraps.size() - (size_t)ci->_etraps);
    _stackbase = ci->_prevstkbase;
    _top = ci->_prevtop;
    // The closure and generator are taken out before ci moves to the caller, and are released only
    // after the caller's state is restored.
    SQObjectPtr closure = std::move(ci->_closure);
    SQGenerator *gen = ci->_generator;
    ci->_generator = nullptr;
    ci = css ? &_callsstack[css - 1] : nullptr;
    // Outers for this frame's slots are closed before those slots are nulled, so closures keep the
    // captured values.
    if (_openouters) CloseOuters(last_stackbase);
    for (SQInteger i = last_stackbase; i < last_top; i++) _stack[i].Null();
    if (gen && --gen->_uiRef == 0) sq_destroyrefcounted(gen);
}

void SQVM::RelocateOuters()
{
    // Each open outer caches a pointer into _stack; it is rebuilt from the outer's stored index.
    for (SQOuter *o = _openouters; o; o = o->_next) o->_valptr = &_stack[o->_idx];
}

void SQVM::CloseOuters(SQInteger stackidx)
{
    // The open list is kept in descending index order by FindOuter, so closing stops at the first
    // outer below stackidx.
    while (_openouters && _openouters->_idx >= stackidx) {
        SQOuter *o = _openouters;
        // The value moves into the outer itself and _valptr follows it. The open list then gives
        // up its reference.
        o->_value = *o->_valptr;
        o->_valptr = &o->_value;
        _openouters = o->_next;
        o->_next = nullptr;
        if (--o->_uiRef == 0) sq_destroyrefcounted(o);
    }
}

SQOuter *SQVM::FindOuter(SQInteger stackidx)
{
    SQOuter **pp = &_openouters;
    // Reuses an existing outer for the slot, so closures capturing the same local share it.
    // Otherwise the new outer is inserted where the descending order requires.
    while (*pp && (*pp)->_idx >= stackidx) {
        if ((*pp)->_idx == stackidx) return *pp;
        pp = &(*pp)->_next;
    }
    SQOuter *o = SQOuter::Create(_sharedstate, &_stack[stackidx]);
    o->_idx = stackidx;
    o->_next = *pp;
    o->_uiRef++; // held by the open list until closed
    *pp = o;
    return o;
}

// ---- errors -------------------------------------------------------------

bool SQVM::Raise_Error(const SQChar *fmt, ...)
{
    char buf[256];
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the full length even when the buffer is too small. Longer messages are
    // formatted again into an exactly sized string, restarting va_list because the first pass
    // consumed it. A negative result gives an empty message.
    int n = vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    if (n >= (int)sizeof(buf)) {
        std::string big((size_t)n + 1, '\0');
        va_start(args, fmt);
        vsnprintf(&big[0], big.size(), fmt, args);
        va_end(args);
        _lasterror = _sharedstate->MakeString(big.c_str(), n);
    } else {
        _lasterror = _sharedstate->MakeString(buf, n < 0 ? 0 : n);
    }
    // Cleared so the error handler is told about this new error.
    _errornotified = false;
    // Always false, so callers can write return Raise_Error(...).
    return false;
}

bool SQVM::Raise_ErrorObj(const SQObjectPtr &desc)
{
    _lasterror = desc;
    _errornotified = false;
    return false;
}

std::string SQVM::PrintObjVal(const SQObject &o)
{
    char buf[64];
    switch (sq_type(o)) {
    case OT_STRING: {
        // strnlen stops at the first zero byte, so a string with embedded zeros is shown only up
        // to it.
        size_t len = strnlen(_stringval(o), (size_t)_string(o)->_len);
        if (len > 50) len = 50;
        return std::string(_stringval(o), len);
    }
    case OT_INTEGER: snprintf(buf, sizeof(buf), "%lld", (long long)_integer(o)); return buf;
    case OT_FLOAT: snprintf(buf, sizeof(buf), "%.14g", (double)_float(o)); return buf;
    default: return sq_typename(o);
    }
}

bool SQVM::Raise_IdxError(const SQObject &o)
{
    return Raise_Error("the index '%s' does not exist", PrintObjVal(o).c_str());
}

bool SQVM::Raise_CompareError(const SQObject &o1, const SQObject &o2)
{
    return Raise_Error("comparison between '%s' and '%s'", PrintObjVal(o1).c_str(), PrintObjVal(o2).c_str());
}

std::string sq_typemasknames(SQInteger typemask)
{
    static const char *const names[] = {"null", "integer", "float", "bool", "string", "table",
                                        "array", "userdata", "function", "function", "generator", "userdata",
                                        "thread", "function", "class", "instance"};
    std::string s;
    // Only the low 16 bits are read. Each set bit i adds names[i], joined by "|", and several bits
    // share a name.
    for (int i = 0; i < 16; i++) {
        if (typemask & ((SQInteger)1 << i)) {
            if (!s.empty()) s += "|";
            s += names[i];
        }
    }
    return s;
}

bool SQVM::Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type)
{
    return Raise_Error("parameter %d has an invalid type '%s' ; expected: '%s'", (int)nparam,
                       sq_typename((SQObjectType)type), sq_typemasknames(typemask).c_str());
}

void sq_floattostr(SQFloat f, char *buf, size_t size)
{
    // %g keeps 6 significant digits, fewer than the %.14g that PrintObjVal uses.
    snprintf(buf, size, "%g", (double)f);
}
