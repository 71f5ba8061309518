/*
 * Embedding API: calls, errors, host references, garbage collection and
 * debugging information.
 */
#include "SqGC.h"
#include "SqVM.h"

// The closure sits below its params values on the stack: a closure plus two values gives params 2
// and needs a top of at least 3.
SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
    if (params < 0 || params + 1 > sq_gettop(v)) return sq_throwerror(v, "not enough params in the stack");
    SQObjectPtr res;
    SQObjectPtr closure = v->GetUp(-(params + 1));
    // Arguments begin at _top - params. On failure only the arguments are popped; the closure is
    // left for the caller to remove.
    if (!v->Call(closure, params, v->_top - params, res, raiseerror)) {
        v->Pop(params);
        return SQ_ERROR;
    }
    // A call that suspended the VM keeps its arguments in place; otherwise they go, and the
    // closure below them stays either way.
    if (!v->_suspended) v->Pop(params);
    if (retval) v->Push(res);
    return SQ_OK;
}

SQRESULT sq_tailcall(HSQUIRRELVM v, SQInteger nparams)
{
    // Needs at least one parameter, where sq_call accepts zero.
    if (nparams < 1 || nparams + 1 > sq_gettop(v)) return sq_throwerror(v, "not enough params in the stack");
    SQObjectPtr &res = v->GetUp(-(nparams + 1));
    if (sq_type(res) != OT_CLOSURE) return sq_throwerror(v, "only closure can be tail called");
    if (_closure(res)->_function->_bgenerator) return sq_throwerror(v, "generators cannot be tail called");
    // Run the callee now; its result becomes the native's result.
    if (SQ_FAILED(sq_call(v, nparams, SQTrue, SQFalse))) return SQ_ERROR;
    // Returning 1 makes the native report one value, the callee's result that sq_call has just
    // pushed.
    return 1;
}

SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
    // The generator stays on the stack; res goes above it only when retval is set.
    SQObjectPtr gen = stack_get(v, -1);
    if (sq_type(gen) != OT_GENERATOR) return sq_throwerror(v, "only generators can be resumed");
    SQObjectPtr res;
    if (!v->Execute(gen, 0, v->_top, res, raiseerror, SQVM::ET_RESUME_GENERATOR)) return SQ_ERROR;
    if (retval) v->Push(res);
    return SQ_OK;
}

SQRESULT sq_getcallee(HSQUIRRELVM v)
{
    // Needs at least two frames: the topmost is skipped and the closure of the frame below it is
    // pushed.
    if (v->_callsstacksize > 1) {
        v->Push(v->_callsstack[v->_callsstacksize - 2]._closure);
        return SQ_OK;
    }
    return sq_throwerror(v, "no closure in the calls stack");
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar *err)
{
    // A null message leaves a null error; _errornotified is cleared so the new error counts as not
    // yet notified.
    v->_lasterror = err ? _ss(v)->MakeString(err) : SQObjectPtr();
    v->_errornotified = false;
    return SQ_ERROR;
}

SQRESULT sq_throwobject(HSQUIRRELVM v)
{
    // Any object on top becomes the error and is popped, so the stack shrinks by one even though
    // the call fails.
    v->_lasterror = v->GetUp(-1);
    v->_errornotified = false;
    v->Pop();
    return SQ_ERROR;
}

void sq_reseterror(HSQUIRRELVM v) { v->_lasterror.Null(); }
// Pushes the error without clearing it; sq_reseterror does that.
void sq_getlasterror(HSQUIRRELVM v) { v->Push(v->_lasterror); }

// ---- references -------------------------------------------------------------

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT *po)
{
    *po = stack_get(v, idx);
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { v->Push(SQObjectPtr(obj)); }

void sq_addref(HSQUIRRELVM v, HSQOBJECT *po) { _ss(v)->AddRef(*po); }

SQBool sq_release(HSQUIRRELVM v, HSQOBJECT *po)
{
    return _ss(v)->ReleaseRef(*po) ? SQTrue : SQFalse;
}

SQUnsignedInteger sq_getrefcount(HSQUIRRELVM v, HSQOBJECT *po) { return _ss(v)->GetRefCount(*po); }

// Reads the object's own counter rather than the shared state's table; types without a counter,
// such as integers, report 0.
SQUnsignedInteger sq_getvmrefcount(HSQUIRRELVM, const HSQOBJECT *po)
{
    if (!ISREFCOUNTED(sq_type(*po))) return 0;
    return po->_unVal.pRefCounted->_uiRef;
}

void sq_resetobject(HSQOBJECT *po)
{
    // The whole raw payload is zeroed, so no old pointer stays in the handle.
    po->_unVal.raw = 0;
    po->_type = OT_NULL;
}

const SQChar *sq_objtostring(const HSQOBJECT *o)
{
    // The converters give a neutral value on a type mismatch instead of failing: null here, 0 for
    // the numeric ones, false for bool.
    return sq_type(*o) == OT_STRING ? _stringval(*o) : nullptr;
}

SQInteger sq_objtointeger(const HSQOBJECT *o)
{
    return sq_isnumeric(*o) ? tointeger(*o) : 0;
}

SQFloat sq_objtofloat(const HSQOBJECT *o)
{
    return sq_isnumeric(*o) ? tofloat(*o) : 0;
}

SQBool sq_objtobool(const HSQOBJECT *o)
{
    // Only a boolean can give SQTrue; an integer 1 gives SQFalse.
    return sq_type(*o) == OT_BOOL && _integer(*o) ? SQTrue : SQFalse;
}

SQUserPointer sq_objtouserpointer(const HSQOBJECT *o)
{
    return sq_type(*o) == OT_USERPOINTER ? _userpointer(*o) : nullptr;
}

// ---- garbage collection ---------------------------------------------------

SQInteger sq_collectgarbage(HSQUIRRELVM v) { return sq_collect(v, nullptr); }

SQRESULT sq_resurrectunreachable(HSQUIRRELVM v)
{
    // Pushes whatever sq_collect leaves in res and reports success either way.
    SQObjectPtr res;
    sq_collect(v, &res);
    v->Push(res);
    return SQ_OK;
}

// ---- debugging ------------------------------------------------------------

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos *si)
{
    SQInteger cssize = v->_callsstacksize;
    if (level < 0 || level >= cssize) return SQ_ERROR;
    // Level 0 is the innermost frame: with 3 frames, level 0 reads index 2, level 2 reads index 0
    // and level 3 fails.
    CallInfo &ci = v->_callsstack[cssize - level - 1];
    si->funcname = nullptr;
    si->source = "NATIVE";
    // These defaults stay for frames without a script function; a native closure fills in only its
    // name.
    si->line = -1;
    switch (sq_type(ci._closure)) {
    case OT_CLOSURE: {
        SQFunctionProto *fp = _closure(ci._closure)->_function;
        if (sq_type(fp->_name) == OT_STRING) si->funcname = _stringval(fp->_name);
        if (sq_type(fp->_sourcename) == OT_STRING) si->source = _stringval(fp->_sourcename);
        // _ip points past the instruction being run, hence the -1 before the line is looked up.
        si->line = fp->GetLine(ci._ip - fp->_instructions.data() - 1);
        break;
    }
    case OT_NATIVECLOSURE: {
        SQNativeClosure *nc = _nativeclosure(ci._closure);
        if (sq_type(nc->_name) == OT_STRING) si->funcname = _stringval(nc->_name);
        break;
    }
    default: break;
    }
    return SQ_OK;
}

SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo *fi)
{
    SQInteger cssize = v->_callsstacksize;
    if (level < 0 || level >= cssize) return sq_throwerror(v, "the level doesn't exist");
    CallInfo &ci = v->_callsstack[cssize - level - 1];
    if (sq_type(ci._closure) != OT_CLOSURE) return sq_throwerror(v, "the object is not a closure");
    SQFunctionProto *fp = _closure(ci._closure)->_function;
    fi->funcid = fp;
    fi->name = sq_type(fp->_name) == OT_STRING ? _stringval(fp->_name) : "unknown";
    fi->source = sq_type(fp->_sourcename) == OT_STRING ? _stringval(fp->_sourcename) : "unknown";
    // The line of the first line-info entry, or 0 when the function has none.
    fi->line = fp->_lineinfos.empty() ? 0 : fp->_lineinfos[0]._line;
    return SQ_OK;
}

const SQChar *sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
    SQInteger cssize = v->_callsstacksize;
    if ((SQInteger)level >= cssize) return nullptr;
    SQInteger lvl = cssize - (SQInteger)level - 1;
    CallInfo &ci = v->_callsstack[lvl];
    if (sq_type(ci._closure) != OT_CLOSURE) return nullptr;
    // a frame's base is recorded by the frame above it
    SQInteger stackbase = lvl + 1 < cssize ? v->_callsstack[lvl + 1]._prevstkbase : v->_stackbase;
    SQClosure *c = _closure(ci._closure);
    SQFunctionProto *fp = c->_function;
    // Indices first cover the closure's free variables, then the locals live at the current
    // instruction: with 2 free variables, idx 3 names the second live local.
    if (idx < c->_outervalues.size()) {
        v->Push(*_outer(c->_outervalues[idx])->_valptr);
        return _stringval(fp->_outervalues[idx]._name);
    }
    idx -= c->_outervalues.size();
    SQUnsignedInteger nop = (SQUnsignedInteger)(ci._ip - fp->_instructions.data() - 1);
    for (const SQLocalVarInfo &lvi : fp->_localvarinfos) {
        // A local counts only while its range includes the current instruction, so the same idx
        // can name different locals as execution moves.
        if (lvi._start_op <= nop && lvi._end_op >= nop) {
            if (idx == 0) {
                v->Push(v->_stack[stackbase + (SQInteger)lvi._pos]);
                return _stringval(lvi._name);
            }
            idx--;
        }
    }
    return nullptr;
}

void sq_setdebughook(HSQUIRRELVM v)
{
    SQObject o = stack_get(v, -1);
    // Any other type is ignored and left on the stack; a null turns the hook off.
    if (sq_type(o) == OT_CLOSURE || sq_type(o) == OT_NATIVECLOSURE || sq_type(o) == OT_NULL) {
        v->_debughook_closure = o;
        // Closure hook and native hook exclude each other: setting one clears the other, as
        // sq_setnativedebughook does the other way.
        v->_debughook_native = nullptr;
        v->_debughook = sq_type(o) != OT_NULL;
        v->Pop();
    }
}

void sq_setinterrupthook(HSQUIRRELVM v, SQINTERRUPTHOOK hook, SQInteger interval)
{
    SQSharedState *ss = _ss(v);
    // Both a hook and a positive interval are needed; e.g. interval 1000 starts the countdown at
    // 1000, while an off hook parks it at INT64_MAX with interval 0.
    bool on = hook != nullptr && interval > 0;
    ss->_interrupthook = on ? hook : nullptr;
    ss->_interruptinterval = on ? interval : 0;
    ss->_interruptcountdown = on ? interval : INT64_MAX;
}

void sq_setnativedebughook(HSQUIRRELVM v, SQDEBUGHOOK hook)
{
    v->_debughook_native = hook;
    v->_debughook_closure.Null();
    v->_debughook = hook != nullptr;
}
