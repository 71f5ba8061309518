/*
 * Calls: entering script frames (argument checks, defaults, varargs,
 * bound environments), native calls with parameter checks, class
 * instantiation, metamethod calls, generators, waking suspended VMs and the
 * error and debug hooks.
 */
#include "SqVM.h"

#include <algorithm>
#include <utility>

// STK(a) is register a of the current frame, counted from _stackbase.
#define STK(a) _stack[_stackbase + (a)]

// More nested native re-entries than this fail with "Native stack overflow".
static const SQInteger kMaxNativeDepth = 100;

// Prepares a script frame for closure with nargs arguments already at stackbase, argument 0 being
// `this`. It checks the count, packs varargs, fills defaults and binds the environment, then
// enters the frame and points it at the function's code without executing any instructions.
// Generator functions do not run: their frame moves into a new generator, stored in genout or in
// the target register.
bool SQVM::StartCall(SQClosure *closure, SQInteger target, SQInteger nargs, SQInteger stackbase, bool tailcall,
                     SQObjectPtr *genout)
{
    SQFunctionProto *func = closure->_function;
    SQInteger paramssize = func->_nparameters;
    SQInteger newtop = stackbase + func->_stacksize;
    // The stack is grown before any register beyond the arguments is written below.
    if (!EnsureStack(newtop)) return false;
    // For a variadic function the last declared parameter receives the extra arguments. With 3
    // parameters (this, a and the varargs) and 5 arguments, paramssize becomes 2, the 3 extra
    // arguments are moved into a new array, and that array takes register 2.
    if (func->_varparams) {
        paramssize--;
        if (nargs < paramssize)
            return Raise_Error("wrong number of parameters (%d passed, at least %d required)", (int)nargs,
                               (int)paramssize);
        SQInteger nvargs = nargs - paramssize;
        SQArray *arr = SQArray::Create(_sharedstate, nvargs);
        for (SQInteger n = 0; n < nvargs; n++) arr->_values[(size_t)n] = std::move(_stack[stackbase + paramssize + n]);
        _stack[stackbase + paramssize] = arr;
    } else if (paramssize != nargs) {
        SQInteger ndef = (SQInteger)closure->_defaultparams.size();
        SQInteger diff = paramssize - nargs;
        // Defaults cover trailing parameters, so only the last diff of them are used. With 4
        // parameters, 2 defaults and 3 arguments, diff is 1 and only defaults[1] is appended; too
        // many arguments, or too few even with defaults, raise the error.
        if (ndef && nargs < paramssize && diff <= ndef) {
            for (SQInteger n = ndef - diff; n < ndef; n++)
                _stack[stackbase + nargs++] = closure->_defaultparams[(size_t)n];
        } else {
            return Raise_Error("wrong number of parameters (%d passed, %d required)", (int)nargs, (int)paramssize);
        }
    }
    // A bound environment replaces whatever `this` the caller passed; the weak reference's current
    // _obj is used.
    if (closure->_env) _stack[stackbase] = closure->_env->_obj;
    if (!EnterFrame(stackbase, newtop, tailcall)) return false;
    ci->_closure = SQObjectPtr(closure);
    ci->_literals = func->_literals.data();
    ci->_ip = func->_instructions.data();
    ci->_target = (SQInt32)target;
    // The generator takes the frame's registers, so the frame is left at once and the caller gets
    // the generator as the call's result.
    if (func->_bgenerator) {
        SQObjectPtr gen(SQGenerator::Create(_sharedstate, closure));
        YieldGenerator(_generator(gen));
        LeaveFrame();
        if (genout) *genout = gen;
        else if (target != -1) _stack[_stackbase + target] = gen;
        return true;
    }
    // The 'c' hook fires only for a real entry, after the frame points at the callee.
    if (_debughook) CallDebugHook('c');
    return true;
}

// Leaves the current script frame, taking register a1 as the return value, or null when a0 is
// SQ_NOREG. For a root frame it returns true with the value in retval; otherwise it stores the
// value in the target register after LeaveFrame, relative to the new _stackbase, and returns false
// so execution carries on.
bool SQVM::Return(SQInteger a0, SQInteger a1, SQObjectPtr &retval)
{
    // Captured before LeaveFrame replaces the current frame.
    bool root = ci->_root;
    SQInteger target = ci->_target;
    if (_debughook) CallDebugHook('r');
    SQObjectPtr val;
    if (a0 != SQ_NOREG) val = _stack[_stackbase + a1];
    LeaveFrame();
    if (root) {
        retval = std::move(val);
        return true;
    }
    if (target != -1) _stack[_stackbase + target] = std::move(val);
    return false;
}

// Runs a native closure on a new frame at newbase with nargs arguments. The parameter count and
// per-argument type masks are checked first, and outer values are copied after the arguments. The
// return code decides the outcome: SQ_SUSPEND_FLAG suspends, negative is an error, positive takes
// the value on top of the stack as the result, and zero yields null.
bool SQVM::CallNative(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase, SQObjectPtr &retval,
                      SQInt32 target, bool &suspend, bool &tailcall)
{
    (void)tailcall;
    SQInteger nparamscheck = nclosure->_nparamscheck;
    SQInteger nouters = (SQInteger)nclosure->_outervalues.size();
    SQInteger newtop = newbase + nargs + nouters;
    if (_sharedstate->_nativedepth >= kMaxNativeDepth) return Raise_Error("Native stack overflow");
    // nparamscheck 0 skips the count check, a positive value requires exactly that many arguments
    // including `this`, and a negative value is a minimum: -2 accepts 2 or more.
    if (nparamscheck && ((nparamscheck > 0 && nparamscheck != nargs) || (nparamscheck < 0 && nargs < -nparamscheck)))
        return Raise_Error("wrong number of parameters");
    const std::vector<SQInteger> &tc = nclosure->_typecheck;
    if (!tc.empty()) {
        // Only as many arguments as there are masks are checked; mask -1 accepts any type.
        SQInteger n = nargs < (SQInteger)tc.size() ? nargs : (SQInteger)tc.size();
        for (SQInteger i = 0; i < n; i++) {
            SQInteger mask = tc[(size_t)i];
            SQObjectType t = sq_type(_stack[newbase + i]);
            if (mask != -1 && !(_RAW_TYPE(t) & mask)) return Raise_ParamTypeError(i, mask, t);
        }
    }
    if (!EnterFrame(newbase, newtop, false)) return false;
    ci->_closure = SQObjectPtr(nclosure);
    ci->_target = target;
    for (SQInteger i = 0; i < nouters; i++) _stack[newbase + nargs + i] = nclosure->_outervalues[(size_t)i];
    if (nclosure->_env) _stack[newbase] = nclosure->_env->_obj;
    // Cleared so a native that fails without setting an error leaves null, which CallFallback
    // reads as no match.
    _lasterror.Null();
    // The shared depth counts nested native calls across the shared state and is restored before
    // the return code is examined.
    _sharedstate->_nativedepth++;
    _nnativecalls++;
    SQInteger ret = nclosure->_function(this);
    _nnativecalls--;
    _sharedstate->_nativedepth--;
    // A suspending native may leave a value on top of its stack; it is handed back in retval.
    if (ret == SQ_SUSPEND_FLAG) {
        suspend = true;
        retval = _top > _stackbase ? _stack[_top - 1] : SQObjectPtr();
        LeaveFrame();
        return true;
    }
    if (ret < 0) {
        LeaveFrame();
        return false;
    }
    if (ret > 0 && _top > _stackbase) retval = _stack[_top - 1];
    else retval.Null();
    LeaveFrame();
    return true;
}

// Calls closurein with nparams arguments already at stackbase and stores the result in outres.
// Script closures run through Execute. Calling a class creates an instance, puts it in the `this`
// slot and runs the constructor, whose return value goes to temp, so outres stays the instance.
bool SQVM::Call(const SQObjectPtr &closurein, SQInteger nparams, SQInteger stackbase, SQObjectPtr &outres,
                SQBool raiseerror)
{
    SQObjectPtr closure = closurein;
    switch (sq_type(closure)) {
    case OT_CLOSURE: return Execute(closure, nparams, stackbase, outres, raiseerror);
    case OT_NATIVECLOSURE: {
        bool suspend = false, tailcall = false;
        return CallNative(_nativeclosure(closure), nparams, stackbase, outres, -1, suspend, tailcall);
    }
    case OT_CLASS: {
        SQObjectPtr constr, temp;
        if (!CreateClassInstance(_class(closure), outres, constr)) return false;
        if (sq_type(constr) != OT_NULL) {
            _stack[stackbase] = outres;
            return Call(constr, nparams, stackbase, temp, raiseerror);
        }
        return true;
    }
    default: return Raise_Error("attempt to call '%s'", sq_typename(closure));
    }
}

// Calls a metamethod whose nparams arguments the caller pushed on top of the stack, then pops them
// whether or not the call succeeded. raiseerror is SQFalse, and outres is assigned only on
// success, after the pop.
bool SQVM::CallMetaMethod(const SQObjectPtr &closure, SQInteger nparams, SQObjectPtr &outres)
{
    SQObjectPtr res;
    bool ok = Call(closure, nparams, _top - nparams, res, SQFalse);
    Pop(nparams);
    if (ok) outres = std::move(res);
    return ok;
}

// This always succeeds; a class without a constructor yields a null constructor, which callers
// test in order to skip the call.
bool SQVM::CreateClassInstance(SQClass *theclass, SQObjectPtr &inst, SQObjectPtr &constructor)
{
    inst = SQObjectPtr(theclass->CreateInstance());
    if (!theclass->GetConstructor(constructor)) constructor.Null();
    return true;
}

// Builds a class from an optional base register (-1 for none) and an optional attribute register
// (SQ_NOREG for none); a non-class base is an error. When the base has _inherited, it is called
// with the new class and the attributes, and if it fails, target is not written.
bool SQVM::CreateClass(SQInteger baseidx, SQInteger attridx, SQObjectPtr &target)
{
    SQClass *base = nullptr;
    if (baseidx != -1) {
        const SQObjectPtr &b = _stack[_stackbase + baseidx];
        if (sq_type(b) != OT_CLASS) return Raise_Error("trying to inherit from a %s", sq_typename(b));
        base = _class(b);
    }
    SQObjectPtr attrs;
    if (attridx != SQ_NOREG) attrs = _stack[_stackbase + attridx];
    SQObjectPtr cls(SQClass::Create(_sharedstate, base));
    _class(cls)->_attributes = attrs;
    if (base) {
        const SQObjectPtr *mm = base->GetMetaMethod(MT_INHERITED);
        if (mm) {
            SQObjectPtr closure = *mm, res;
            Push(cls);
            Push(attrs);
            if (!CallMetaMethod(closure, 2, res)) return false;
        }
    }
    target = cls;
    return true;
}

// Creates a closure for func in the current frame's context. Its root is a weak reference to the
// VM root table, captured variables come from the current frame's locals through FindOuter or from
// the enclosing closure's outers by index, default values are read from the registers listed in
// the prototype, and an optional environment is bound weakly.
bool SQVM::MakeClosure(SQObjectPtr &target, SQFunctionProto *func, SQInteger envreg)
{
    SQObjectPtr env;
    if (envreg != SQ_NOREG) {
        env = _stack[_stackbase + envreg];
        switch (sq_type(env)) {
        case OT_TABLE:
        case OT_CLASS:
        case OT_INSTANCE:
        case OT_ARRAY: break;
        default: return Raise_Error("cannot bind a %s as environment object", sq_typename(env));
        }
    }
    SQWeakRef *root = sq_type(_roottable) == OT_TABLE ? _table(_roottable)->GetWeakRef(OT_TABLE) : nullptr;
    // Outer variables that are not otLOCAL index into the enclosing closure's outer list.
    SQClosure *parent = _closure(ci->_closure);
    SQClosure *nc = SQClosure::Create(_sharedstate, func, root);
    SQObjectPtr holder(nc);
    for (size_t i = 0; i < func->_outervalues.size(); i++) {
        const SQOuterVar &v = func->_outervalues[i];
        if (v._type == otLOCAL) nc->_outervalues[i] = SQObjectPtr(FindOuter(_stackbase + v._src));
        else nc->_outervalues[i] = parent->_outervalues[(size_t)v._src];
    }
    for (size_t i = 0; i < func->_defaultparams.size(); i++)
        nc->_defaultparams[i] = _stack[_stackbase + func->_defaultparams[i]];
    if (sq_type(env) != OT_NULL) nc->SetEnv(_refcounted(env)->GetWeakRef(sq_type(env)));
    target = std::move(holder);
    return true;
}

// Calls other than a plain script call with exact arguments: varargs,
// defaults, bound environments, generators, tail calls, natives, class
// construction and _call.
SQVM::CallOutcome SQVM::CallSlow(const SQInstruction &i, SQObjectPtr &outres)
{
    // a0 is the result register, with SQ_NOREG mapped to -1 to discard the result; a1 holds the
    // callee, a2 is the first argument register (`this`) and a3 the argument count.
    SQInteger target = i.a0 == SQ_NOREG ? -1 : i.a0;
    SQObjectPtr clo = STK(i.a1);
    switch (sq_type(clo)) {
    case OT_CLOSURE: {
        SQClosure *c = _closure(clo);
        // A tail call reuses the current frame only when nothing depends on it: the callee is not
        // a generator, the current frame is not a generator frame, and it has no active exception
        // trap. Otherwise this becomes an ordinary call.
        if (i.op == OP_TAILCALL && !c->_function->_bgenerator && !ci->_generator && ci->_etraps == 0) {
            SQInteger nargs = i.a3;
            SQInteger argbase = _stackbase + i.a2;
            // Captured locals are closed before the frame's registers are overwritten, so closures
            // keep their values.
            if (_openouters) CloseOuters(_stackbase);
            // Arguments move down to the frame base and the rest of the frame is nulled. StartCall
            // then gets the current frame's own target, so the callee's result goes straight to
            // this frame's caller.
            for (SQInteger n = 0; n < nargs; n++) _stack[_stackbase + n] = std::move(_stack[argbase + n]);
            for (SQInteger n = _stackbase + nargs; n < _top; n++) _stack[n].Null();
            if (!StartCall(c, ci->_target, nargs, _stackbase, true, nullptr)) return CALL_ERROR;
            return CALL_OK;
        }
        if (!StartCall(c, target, i.a3, _stackbase + i.a2, false, nullptr)) return CALL_ERROR;
        return CALL_OK;
    }
    case OT_NATIVECLOSURE: {
        bool suspend = false, tailcall = false;
        SQObjectPtr ret;
        if (!CallNative(_nativeclosure(clo), i.a3, _stackbase + i.a2, ret, (SQInt32)target, suspend,
                        tailcall))
            return CALL_ERROR;
        // A suspending native stops execution; the target is remembered so WakeUp can store the
        // resumed value there.
        if (suspend) {
            _suspended = true;
            _suspended_target = target;
            outres = ret;
            return CALL_SUSPENDED;
        }
        if (target != -1) STK(target) = std::move(ret);
        return CALL_OK;
    }
    case OT_CLASS: {
        SQObjectPtr inst, ctor;
        if (!CreateClassInstance(_class(clo), inst, ctor)) return CALL_ERROR;
        // The instance is stored first because a constructor started as its own frame has target
        // -1, so its return value never overwrites the result.
        if (target != -1) STK(target) = inst;
        if (sq_type(ctor) == OT_NULL) return CALL_OK;
        STK(i.a2) = inst;
        // With arguments starting at register 4 and the target at 5, the target lies inside the
        // constructor's frame and could be overwritten, so the constructor runs to completion
        // through Call and the instance is stored afterwards.
        if (target >= i.a2) {
            // The result register is inside the constructor's frame: run the
            // constructor to completion, then store the instance.
            SQObjectPtr ignored;
            if (!Call(ctor, i.a3, _stackbase + i.a2, ignored, SQFalse)) return CALL_ERROR;
            STK(target) = inst;
            return CALL_OK;
        }
        if (sq_type(ctor) == OT_CLOSURE) {
            if (!StartCall(_closure(ctor), -1, i.a3, _stackbase + i.a2, false, nullptr))
                return CALL_ERROR;
            return CALL_OK;
        }
        if (sq_type(ctor) == OT_NATIVECLOSURE) {
            bool suspend = false, tailcall = false;
            SQObjectPtr ret;
            if (!CallNative(_nativeclosure(ctor), i.a3, _stackbase + i.a2, ret, -1, suspend, tailcall))
                return CALL_ERROR;
            return CALL_OK;
        }
        Raise_Error("attempt to call '%s'", sq_typename(ctor));
        return CALL_ERROR;
    }
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr closure;
        // _call receives the object itself followed by the original arguments, `this` included,
        // hence nargs + 1 parameters.
        if (GetMetaMethod(clo, MT_CALL, closure)) {
            SQInteger nargs = i.a3;
            Push(clo);
            for (SQInteger n = 0; n < nargs; n++) {
                SQObjectPtr a = STK(i.a2 + n);
                Push(a);
            }
            SQObjectPtr ret;
            if (!CallMetaMethod(closure, nargs + 1, ret)) return CALL_ERROR;
            if (target != -1) STK(target) = std::move(ret);
            return CALL_OK;
        }
        break;
    }
    default: break;
    }
    Raise_Error("attempt to call '%s'", sq_typename(clo));
    return CALL_ERROR;
}

// ---- generators ---------------------------------------------------------

void SQVM::YieldGenerator(SQGenerator *g)
{
    // Moves the current frame into g: its _stacksize registers, open captured variables, exception
    // traps and instruction pointer. The VM frame itself is left by the caller, as StartCall does
    // right after this.
    SQFunctionProto *func = _closure(g->_closure)->_function;
    SQInteger size = func->_stacksize;
    g->_stack.resize((size_t)size);
    for (SQInteger i = 0; i < size; i++) g->_stack[(size_t)i] = std::move(_stack[_stackbase + i]);
    // A suspended generator does not keep its `this` alive.
    SQObjectPtr &self = g->_stack[0];
    g->_thisweak = ISREFCOUNTED(sq_type(self));
    if (g->_thisweak) self = SQObjectPtr(_refcounted(self)->GetWeakRef(sq_type(self)));
    // Captured locals stay shared: they follow the frame into the generator.
    while (_openouters && _openouters->_idx >= _stackbase) {
        SQOuter *o = _openouters;
        _openouters = o->_next;
        // Indices become relative to the generator's stack: a local at absolute 42 with base 40
        // becomes 2, and the value pointer now targets the generator's copy.
        o->_idx -= _stackbase;
        o->_valptr = &g->_stack[(size_t)o->_idx];
        o->_next = g->_openouters;
        g->_openouters = o;
    }
    g->_ci._ip = ci->_ip;
    g->_ci._literals = ci->_literals;
    g->_ci._closure = ci->_closure;
    g->_etraps.clear();
    SQInteger ntraps = ci->_etraps;
    // The frame's traps are the last ntraps entries of the VM's trap list; they are stored
    // relative to the frame base and removed from the VM list.
    for (SQInteger i = (SQInteger)_etraps.size() - ntraps; i < (SQInteger)_etraps.size(); i++) {
        SQExceptionTrap t = _etraps[(size_t)i];
        t._stackbase -= _stackbase;
        t._stacksize -= _stackbase;
        g->_etraps.push_back(t);
    }
    _etraps.resize(_etraps.size() - (size_t)ntraps);
    ci->_etraps = 0;
    g->_state = SQGenerator::eSuspended;
}

void SQVM::KillGenerator(SQGenerator *g)
{
    // Captured variables are closed before the stack is cleared, so closures keep their values.
    g->CloseOuters();
    g->_state = SQGenerator::eDead;
    g->_stack.clear();
    g->_etraps.clear();
}

// Rebuilds g's frame on top of the VM stack at _top, with target as the register for yielded
// values; dead and running generators are refused. Traps and open outers are rebased from
// generator-relative to absolute positions, and a weakly held `this` becomes a strong reference
// again.
bool SQVM::ResumeGenerator(SQGenerator *g, SQInteger target)
{
    if (g->_state == SQGenerator::eDead) return Raise_Error("resuming dead generator");
    if (g->_state == SQGenerator::eRunning) return Raise_Error("resuming active generator");
    SQInteger size = (SQInteger)g->_stack.size();
    SQInteger newbase = _top;
    if (!EnterFrame(newbase, newbase + size, false)) return false;
    ci->_ip = g->_ci._ip;
    ci->_literals = g->_ci._literals;
    ci->_closure = g->_ci._closure;
    ci->_generator = g;
    g->_uiRef++; // the running frame keeps its generator alive
    ci->_target = (SQInt32)target;
    for (SQExceptionTrap t : g->_etraps) {
        t._stackbase += newbase;
        t._stacksize += newbase;
        _etraps.push_back(t);
    }
    ci->_etraps = (SQInt32)g->_etraps.size();
    g->_etraps.clear();
    for (SQInteger i = 0; i < size; i++) _stack[newbase + i] = std::move(g->_stack[(size_t)i]);
    if (g->_thisweak) {
        SQObjectPtr w = std::move(_stack[newbase]);
        // The strong reference is whatever the weak reference currently points to.
        _stack[newbase] = _weakref(w)->_obj;
        g->_thisweak = false;
    }
    // The frame sits above every other frame, so its captured variables go
    // to the front of the open list (highest index first).
    std::vector<SQOuter *> outers;
    for (SQOuter *o = g->_openouters; o; o = o->_next) outers.push_back(o);
    g->_openouters = nullptr;
    // Sorting ascending and pushing each entry to the front leaves the highest index first.
    // Indices 3, 1, 2 are pushed as 1, 2, 3, so the list reads 3, 2, 1 ahead of the older entries.
    std::sort(outers.begin(), outers.end(), [](SQOuter *a, SQOuter *b) { return a->_idx < b->_idx; });
    for (SQOuter *o : outers) {
        o->_idx += newbase;
        o->_valptr = &_stack[o->_idx];
        o->_next = _openouters;
        _openouters = o;
    }
    g->_state = SQGenerator::eRunning;
    if (_debughook) CallDebugHook('c');
    return true;
}

// ---- suspended VMs --------------------------------------------------------

bool SQVM::WakeUp(SQBool wakeupret, SQObjectPtr &outres, SQBool raiseerror, bool throwerror)
{
    // Resumes a VM suspended by a native. With wakeupret, the value on top of the stack is popped
    // and becomes the suspended call's result; otherwise the result register is nulled. Execution
    // continues from the saved frame, and throwerror selects ET_RESUME_THROW_VM instead of
    // ET_RESUME_VM.
    if (!_suspended) return Raise_Error("cannot resume a vm that is not running any code");
    SQInteger target = _suspended_target;
    if (wakeupret) {
        SQObjectPtr v = _stack[_top - 1];
        Pop();
        if (target != -1) _stack[_stackbase + target] = v;
    } else if (target != -1) {
        _stack[_stackbase + target].Null();
    }
    SQObjectPtr dummy;
    return Execute(dummy, -1, -1, outres, raiseerror, throwerror ? ET_RESUME_THROW_VM : ET_RESUME_VM);
}

// ---- hooks ----------------------------------------------------------------

void SQVM::CallErrorHandler(const SQObjectPtr &error)
{
    // The error counts as notified even when no handler runs. The handler is called with the root
    // table and the error, never re-entered while running, and its own failure is ignored;
    // _lasterror is restored so the original error survives.
    _errornotified = true;
    if (_inerrorhandler) return;
    SQObjectType t = sq_type(_errorhandler);
    if (t != OT_CLOSURE && t != OT_NATIVECLOSURE) return;
    _inerrorhandler = true;
    SQObjectPtr handler = _errorhandler, out, e = error, saved = _lasterror;
    Push(_roottable);
    Push(e);
    Call(handler, 2, _top - 2, out, SQFalse);
    Pop(2);
    _lasterror = saved;
    _inerrorhandler = false;
}

bool SQVM::Interrupt()
{
    // Runs the interrupt hook when the countdown expires. Without a hook the countdown becomes
    // INT64_MAX, so it practically never expires again; a failing hook sets _interrupted and
    // returns false.
    SQSharedState *ss = _sharedstate;
    // Reset before the call, so an interval the hook sets for itself holds.
    ss->_interruptcountdown = ss->_interrupthook ? ss->_interruptinterval : INT64_MAX;
    if (!ss->_interrupthook || SQ_SUCCEEDED(ss->_interrupthook(this))) return true;
    ss->_interrupted = true;
    return false;
}

void SQVM::CallDebugHook(SQInteger type, SQInteger forcedline)
{
    // Reports an event ('c' on calls, 'r' on returns) with source, line and function name;
    // re-entry is blocked by _indebughook. A non-zero forcedline overrides the computed line. The
    // native hook takes priority over a closure hook, and _lasterror is restored afterwards.
    if (_indebughook || !ci) return;
    _indebughook = true;
    const SQChar *src = "unknown";
    const SQChar *fname = nullptr;
    SQInteger line = forcedline;
    SQObjectPtr func = ci->_closure;
    if (sq_type(func) == OT_CLOSURE) {
        SQFunctionProto *fp = _closure(func)->_function;
        if (sq_type(fp->_sourcename) == OT_STRING) src = _stringval(fp->_sourcename);
        if (sq_type(fp->_name) == OT_STRING) fname = _stringval(fp->_name);
        // The -1 turns the instruction pointer into the index of the instruction before it.
        if (!forcedline && ci->_ip) line = fp->GetLine(ci->_ip - fp->_instructions.data() - 1);
    }
    SQObjectPtr saved = _lasterror;
    if (_debughook_native) {
        _debughook_native(this, type, src, line, fname);
    } else if (sq_type(_debughook_closure) != OT_NULL) {
        SQObjectPtr hook = _debughook_closure, out;
        Push(_roottable);
        Push(SQObjectPtr(type));
        Push(_sharedstate->MakeString(src));
        Push(SQObjectPtr(line));
        if (fname) Push(_sharedstate->MakeString(fname));
        else PushNull();
        Call(hook, 5, _top - 5, out, SQFalse);
        Pop(5);
    }
    _lasterror = saved;
    _indebughook = false;
}

SQInteger SQFunctionProto::GetLine(SQInteger op) const
{
    SQInteger line = _lineinfos.empty() ? 0 : _lineinfos[0]._line;
    size_t lo = 0, hi = _lineinfos.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (_lineinfos[mid]._op <= op) {
            line = _lineinfos[mid]._line;
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return line;
}
