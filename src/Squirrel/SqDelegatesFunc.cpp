/*
 * Default methods of functions, generators, threads, classes, instances
 * and weak references.
 */
#include "SqDelegatesCommon.h"

// ---- functions --------------------------------------------------------------

static SQInteger closure_call(HSQUIRRELVM v)
{
    // The closure sits at slot 1 and everything above it is passed as parameters, the first acting
    // as `this`; f.call(env, 1, 2) has top 4, so 3 parameters are passed. Returning 1 hands back
    // the value sq_call pushed.
    return SQ_SUCCEEDED(sq_call(v, sq_gettop(v) - 1, SQTrue, SQTrue)) ? 1 : SQ_ERROR;
}

static SQInteger closure_pcall(HSQUIRRELVM v)
{
    // Same parameter count as call, but raiseerror is false, so the VM error handler is not
    // invoked; a failed call still ends this native with SQ_ERROR.
    return SQ_SUCCEEDED(sq_call(v, sq_gettop(v) - 1, SQTrue, SQFalse)) ? 1 : SQ_ERROR;
}

static SQInteger closure_acall_impl(HSQUIRRELVM v, SQBool raiseerror)
{
    SQObjectPtr func = stack_get(v, 1);
    SQObjectPtr arr = stack_get(v, 2);
    // The array's elements, copied out here, become the parameters, with element 0 playing `this`;
    // f.acall([env, 1, 2]) pushes f and three values and passes 3.
    std::vector<SQObjectPtr> args = _array(arr)->_values;
    v->Push(func);
    for (auto &a : args) v->Push(a);
    return SQ_SUCCEEDED(sq_call(v, (SQInteger)args.size(), SQTrue, raiseerror)) ? 1 : SQ_ERROR;
}

static SQInteger closure_acall(HSQUIRRELVM v) { return closure_acall_impl(v, SQTrue); }
static SQInteger closure_pacall(HSQUIRRELVM v) { return closure_acall_impl(v, SQFalse); }

static SQInteger closure_bindenv(HSQUIRRELVM v)
{
    // Uses the environment at slot 2 and pushes a bound copy of the closure at slot 1, which
    // becomes the result.
    return SQ_SUCCEEDED(sq_bindenv(v, 1)) ? 1 : SQ_ERROR;
}

static SQInteger closure_getinfos(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    SQSharedState *ss = _ss(v);
    // The table is wrapped in `res` straight away so it holds a reference while slots are added;
    // the arrays below get holders for the same reason.
    SQTable *t = SQTable::Create(ss, 0);
    SQObjectPtr res(t);
    // Anything that is not a script closure is read as a native closure; the "c" typemask admits
    // only these two kinds.
    if (sq_type(o) == OT_CLOSURE) {
        SQFunctionProto *f = _closure(o)->_function;
        SQArray *params = SQArray::Create(ss, 0);
        SQObjectPtr pholder(params);
        for (auto &p : f->_parameters) params->Append(p);
        // A variadic function gets a trailing "..." entry after its declared parameter names.
        if (f->_varparams) params->Append(ss->MakeString("..."));
        SQArray *defs = SQArray::Create(ss, 0);
        SQObjectPtr dholder(defs);
        for (auto &d : _closure(o)->_defaultparams) defs->Append(d);
        t->NewSlot(ss->MakeString("native"), SQObjectPtr::Bool(false));
        t->NewSlot(ss->MakeString("name"), f->_name);
        t->NewSlot(ss->MakeString("src"), f->_sourcename);
        t->NewSlot(ss->MakeString("parameters"), pholder);
        // Stored as the integer 1 or 0, whereas "native" is a bool.
        t->NewSlot(ss->MakeString("varargs"), SQObjectPtr((SQInteger)(f->_varparams ? 1 : 0)));
        t->NewSlot(ss->MakeString("defparams"), dholder);
    } else {
        SQNativeClosure *nc = _nativeclosure(o);
        t->NewSlot(ss->MakeString("native"), SQObjectPtr::Bool(true));
        t->NewSlot(ss->MakeString("name"), nc->_name);
        t->NewSlot(ss->MakeString("paramscheck"), SQObjectPtr(nc->_nparamscheck));
        SQObjectPtr typecheck;
        // With no per-parameter type masks, "typecheck" stays null; otherwise it is an array of
        // the integer masks.
        if (!nc->_typecheck.empty()) {
            SQArray *tc = SQArray::Create(ss, 0);
            typecheck = SQObjectPtr(tc);
            for (SQInteger m : nc->_typecheck) tc->Append(SQObjectPtr(m));
        }
        t->NewSlot(ss->MakeString("typecheck"), typecheck);
    }
    v->Push(res);
    return 1;
}

static SQInteger closure_getroot(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_getclosureroot(v, 1)) ? 1 : SQ_ERROR;
}

static SQInteger closure_setroot(HSQUIRRELVM v)
{
    // On success the receiver closure is pushed back so setroot returns it.
    if (SQ_FAILED(sq_setclosureroot(v, 1))) return SQ_ERROR;
    sq_push(v, 1);
    return 1;
}

// Each entry gives name, native, parameter count and typemask: a negative count means at least
// that many, a positive one exactly that many, 0 no check.
const SQRegFunction sq_closure_delegate_funcs[] = {
    {"call", closure_call, -1, "c"},
    {"pcall", closure_pcall, -1, "c"},
    {"acall", closure_acall, 2, "ca"},
    {"pacall", closure_pacall, 2, "ca"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {"tostring", sq_default_tostring, 1, "."},
    {"bindenv", closure_bindenv, 2, "c x|y|t"},
    {"getinfos", closure_getinfos, 1, "c"},
    {"getroot", closure_getroot, 1, "c"},
    {"setroot", closure_setroot, 2, "ct"},
    {nullptr, nullptr, 0, nullptr},
};

// ---- generators -------------------------------------------------------------

static SQInteger generator_getstatus(HSQUIRRELVM v)
{
    SQGenerator *g = _generator(stack_get(v, 1));
    // Any state other than suspended or running is reported as "dead".
    const char *s = g->_state == SQGenerator::eSuspended ? "suspended"
                    : g->_state == SQGenerator::eRunning ? "running"
                                                         : "dead";
    v->Push(_ss(v)->MakeString(s));
    return 1;
}

const SQRegFunction sq_generator_delegate_funcs[] = {
    {"getstatus", generator_getstatus, 1, "g"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {"tostring", sq_default_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- threads ----------------------------------------------------------------

// Moves the outcome of running thread t back to v.
static SQInteger ThreadResult(HSQUIRRELVM v, HSQUIRRELVM t, SQRESULT r)
{
    // On success the thread's top value is moved to v and popped from t; only an idle (finished)
    // thread is trimmed back to slot 1, keeping the function for a later call, while a suspended
    // one keeps its pending frame.
    if (SQ_SUCCEEDED(r)) {
        sq_move(v, t, -1);
        sq_pop(t, 1);
        if (sq_getvmstate(t) == SQ_VMSTATE_IDLE) sq_settop(t, 1);
        return 1;
    }
    // Any failure leaves the thread holding just its function and copies its error into v.
    sq_settop(t, 1);
    v->_lasterror = t->_lasterror;
    v->_errornotified = t->_errornotified; // the thread's handler already saw it
    return SQ_ERROR;
}

static SQInteger thread_call(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    HSQUIRRELVM t = _thread(o);
    // Only an idle thread may be called; the suspended flag picks which message explains a
    // non-idle one.
    if (sq_getvmstate(t) != SQ_VMSTATE_IDLE) {
        if (t->_suspended) return sq_throwerror(v, "cannot call a suspended thread");
        return sq_throwerror(v, "cannot call a running thread");
    }
    // Slot 1 of the thread must hold the function it runs.
    if (sq_gettop(t) < 1) return sq_throwerror(v, "the thread has no function");
    SQInteger nparams = sq_gettop(v);
    // The thread's root table is pushed as `this`, then arguments 2..top of v are copied over;
    // t.call(1, 2) gives nparams 3, root plus two values.
    t->Push(t->_roottable);
    for (SQInteger i = 2; i <= nparams; i++) sq_move(t, v, i);
    return ThreadResult(v, t, sq_call(t, nparams, SQTrue, SQTrue));
}

static SQInteger thread_wakeup_impl(HSQUIRRELVM v, bool throwerror)
{
    SQObjectPtr o = stack_get(v, 1);
    HSQUIRRELVM t = _thread(o);
    SQInteger state = sq_getvmstate(t);
    // Only a suspended thread can be resumed; idle and running are told apart in the message.
    if (state != SQ_VMSTATE_SUSPENDED) {
        if (state == SQ_VMSTATE_IDLE) return sq_throwerror(v, "cannot wakeup a idle thread");
        return sq_throwerror(v, "cannot wakeup a running thread");
    }
    SQBool wakeupret = SQFalse;
    if (throwerror) {
        // wakeupthrow stores the value at slot 2 as the error to raise inside the thread instead
        // of a resume value.
        t->_lasterror = stack_get(v, 2);
    } else if (sq_gettop(v) > 1) {
        // For wakeup, an optional slot-2 value is copied to the thread and wakeupret tells the VM
        // to use it as the result of the suspend.
        sq_move(t, v, 2);
        wakeupret = SQTrue;
    }
    SQRESULT r = sq_wakeupvm(t, wakeupret, SQTrue, SQTrue, throwerror ? SQTrue : SQFalse);
    if (throwerror && SQ_FAILED(r)) {
        bool rethrow = true;
        // A third argument that is false makes a failed wakeupthrow swallow the error: the thread
        // is trimmed and null is returned; with no third argument the error propagates.
        if (sq_gettop(v) > 2) rethrow = !sq_isfalse(stack_get(v, 3));
        if (!rethrow) {
            sq_settop(t, 1);
            v->PushNull();
            return 1;
        }
    }
    return ThreadResult(v, t, r);
}

static SQInteger thread_wakeup(HSQUIRRELVM v) { return thread_wakeup_impl(v, false); }
static SQInteger thread_wakeupthrow(HSQUIRRELVM v) { return thread_wakeup_impl(v, true); }

static SQInteger thread_getstatus(HSQUIRRELVM v)
{
    HSQUIRRELVM t = _thread(stack_get(v, 1));
    SQInteger state = sq_getvmstate(t);
    // Any state other than idle or running is reported as "suspended".
    const char *s = state == SQ_VMSTATE_IDLE ? "idle" : state == SQ_VMSTATE_RUNNING ? "running" : "suspended";
    v->Push(_ss(v)->MakeString(s));
    return 1;
}

static SQInteger thread_getstackinfos(HSQUIRRELVM v)
{
    HSQUIRRELVM t = _thread(stack_get(v, 1));
    // The level argument may be integer or float ("vn") and is converted with tointeger before the
    // lookup in thread t.
    SQInteger level = tointeger(stack_get(v, 2));
    return sq_pushstackinfos(v, t, level);
}

const SQRegFunction sq_thread_delegate_funcs[] = {
    {"call", thread_call, -1, "v"},
    {"wakeup", thread_wakeup, -1, "v"},
    {"wakeupthrow", thread_wakeupthrow, -2, "v.b"},
    {"getstatus", thread_getstatus, 1, "v"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {"getstackinfos", thread_getstackinfos, 2, "vn"},
    {"tostring", sq_default_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- classes ----------------------------------------------------------------

static SQInteger class_getattributes(HSQUIRRELVM v)
{
    // With the class at -2 and the member key on top; per the Squirrel API a null key selects the
    // class's own attributes.
    return SQ_SUCCEEDED(sq_getattributes(v, -2)) ? 1 : SQ_ERROR;
}

static SQInteger class_setattributes(HSQUIRRELVM v)
{
    // Class at -3, key and new value above it; the previous attribute value is what gets pushed
    // and returned.
    return SQ_SUCCEEDED(sq_setattributes(v, -3)) ? 1 : SQ_ERROR;
}

static SQInteger class_rawget(HSQUIRRELVM v)
{
    SQObjectPtr res;
    // Looks the key up directly in the class with Get; an absent key raises an error instead of
    // returning null.
    if (!_class(stack_get(v, 1))->Get(stack_get(v, 2), res)) return sq_throwerror(v, "the index doesn't exist");
    v->Push(res);
    return 1;
}

static SQInteger class_rawset(HSQUIRRELVM v)
{
    SQObjectPtr self = stack_get(v, 1), key = stack_get(v, 2), val = stack_get(v, 3);
    // Null keys are rejected before touching the class; on success the class itself is returned.
    if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null key");
    _class(self)->NewSlot(_ss(v), key, val, false);
    v->Push(self);
    return 1;
}

static SQInteger class_rawin(HSQUIRRELVM v)
{
    const SQObjectPtr &key = stack_get(v, 2);
    // A null key yields false without a lookup; only the class's member table is consulted.
    bool r = sq_type(key) != OT_NULL && _class(stack_get(v, 1))->_members->GetNode(key) != nullptr;
    v->PushBool(r);
    return 1;
}

static SQInteger class_instance(HSQUIRRELVM v)
{
    // Per the Squirrel API the instance is created without running the constructor.
    return SQ_SUCCEEDED(sq_createinstance(v, 1)) ? 1 : SQ_ERROR;
}

static SQInteger class_getbase(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_getbase(v, 1)) ? 1 : SQ_ERROR;
}

static SQInteger class_newmember_impl(HSQUIRRELVM v, bool raw)
{
    SQInteger top = sq_gettop(v);
    SQObjectPtr self = stack_get(v, 1), key = stack_get(v, 2), val = stack_get(v, 3), attrs;
    bool bstatic = false;
    // Optional slot 4 holds member attributes and optional slot 5 the static flag, where any
    // non-false value counts as static.
    if (top > 3) attrs = stack_get(v, 4);
    if (top > 4) bstatic = !sq_isfalse(stack_get(v, 5));
    if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null key");
    if (!v->NewSlotA(self, key, val, attrs, bstatic, raw)) return SQ_ERROR;
    // Returning 0 pushes no result, so the script sees null.
    return 0;
}

static SQInteger class_newmember(HSQUIRRELVM v) { return class_newmember_impl(v, false); }
static SQInteger class_rawnewmember(HSQUIRRELVM v) { return class_newmember_impl(v, true); }

const SQRegFunction sq_class_delegate_funcs[] = {
    {"getattributes", class_getattributes, 2, "y."},
    {"setattributes", class_setattributes, 3, "y.."},
    {"rawget", class_rawget, 2, "y"},
    {"rawset", class_rawset, 3, "y"},
    {"rawin", class_rawin, 2, "y"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {"tostring", sq_default_tostring, 1, "."},
    {"instance", class_instance, 1, "y"},
    {"getbase", class_getbase, 1, "y"},
    {"newmember", class_newmember, -3, "y"},
    {"rawnewmember", class_rawnewmember, -3, "y"},
    {nullptr, nullptr, 0, nullptr},
};

// ---- instances --------------------------------------------------------------

static SQInteger instance_getclass(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_getclass(v, 1)) ? 1 : SQ_ERROR;
}

static SQInteger instance_rawget(HSQUIRRELVM v)
{
    SQObjectPtr res;
    if (!_instance(stack_get(v, 1))->Get(stack_get(v, 2), res)) return sq_throwerror(v, "the index doesn't exist");
    v->Push(res);
    return 1;
}

static SQInteger instance_rawset(HSQUIRRELVM v)
{
    SQObjectPtr self = stack_get(v, 1), key = stack_get(v, 2), val = stack_get(v, 3);
    // Set fails when the key is not already a member, and an index error naming the key is raised;
    // instances gain no new slots here.
    if (!_instance(self)->Set(key, val)) return v->Raise_IdxError(key), SQ_ERROR;
    v->Push(self);
    return 1;
}

static SQInteger instance_rawin(HSQUIRRELVM v)
{
    const SQObjectPtr &key = stack_get(v, 2);
    // Membership is checked in the instance's class member table, not in per-instance values.
    bool r = sq_type(key) != OT_NULL && _instance(stack_get(v, 1))->_class->_members->GetNode(key) != nullptr;
    v->PushBool(r);
    return 1;
}

const SQRegFunction sq_instance_delegate_funcs[] = {
    {"getclass", instance_getclass, 1, "x"},
    {"rawget", instance_rawget, 2, "x"},
    {"rawset", instance_rawset, 3, "x"},
    {"rawin", instance_rawin, 2, "x"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {"tostring", sq_default_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- weak references --------------------------------------------------------

static SQInteger weakref_ref(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_getweakrefval(v, 1)) ? 1 : SQ_ERROR;
}

const SQRegFunction sq_weakref_delegate_funcs[] = {
    {"ref", weakref_ref, 1, "r"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {"tostring", sq_default_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};
