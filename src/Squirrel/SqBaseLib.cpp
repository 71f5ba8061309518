/*
 * The built-in global functions and values every root table starts with
 * (print, array, type, compilestring, newthread, ...).
 */
#include "SqCompiler.h"
#include "SqGC.h"
#include "SqVM.h"

namespace {

// Does nothing and returns no value.
SQInteger base_dummy(HSQUIRRELVM) { return 0; }

SQInteger base_print(HSQUIRRELVM v)
{
    // Slot 1 holds the receiver, so the first script argument is at slot 2. Returning 0 means no
    // result value.
    SQObjectPtr o = stack_get(v, 2), s;
    if (!v->ToString(o, s)) return SQ_ERROR;
    // With no print function set, the converted text is dropped.
    if (_ss(v)->_printfunc) _ss(v)->_printfunc(v, "%s", _stringval(s));
    return 0;
}

SQInteger base_error(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 2), s;
    if (!v->ToString(o, s)) return SQ_ERROR;
    if (_ss(v)->_errorfunc) _ss(v)->_errorfunc(v, "%s", _stringval(s));
    return 0;
}

SQInteger base_assert(HSQUIRRELVM v)
{
    // Any value that is not false passes and returns no value.
    if (!sq_isfalse(stack_get(v, 2))) return 0;
    if (sq_gettop(v) > 2) {
        SQObjectPtr o = stack_get(v, 3), s;
        if (!v->ToString(o, s)) return SQ_ERROR;
        // An optional message, converted to a string, becomes the error value in place of the
        // default text.
        v->_lasterror = s;
        return SQ_ERROR;
    }
    return sq_throwerror(v, "assertion failed");
}

SQInteger base_array(HSQUIRRELVM v)
{
    // The ".n" type mask ensures a number, and floats are truncated by tointeger.
    SQInteger size = tointeger(stack_get(v, 2));
    if (size < 0) return sq_throwerror(v, "negative size");
    if (size > kMaxArraySize) return sq_throwerror(v, "array size too big");
    SQArray *a = SQArray::Create(_ss(v), size);
    // holder keeps the array referenced while it is filled, until it is pushed.
    SQObjectPtr holder(a);
    if (sq_gettop(v) > 2) {
        SQObjectPtr fill = stack_get(v, 3);
        // Without a fill argument, elements keep the default values from Create.
        for (SQInteger i = 0; i < size; i++) a->_values[(size_t)i] = fill;
    }
    v->Push(holder);
    return 1;
}

SQInteger base_type(HSQUIRRELVM v)
{
    v->Push(_ss(v)->MakeString(sq_typename(stack_get(v, 2))));
    return 1;
}

SQInteger base_callee(HSQUIRRELVM v)
{
    // The innermost frame is this native call, so the caller's closure is the frame below it.
    if (v->_callsstacksize > 1) {
        v->Push(v->_callsstack[v->_callsstacksize - 2]._closure);
        return 1;
    }
    return sq_throwerror(v, "no closure in the calls stack");
}

SQInteger base_compilestring(HSQUIRRELVM v)
{
    const SQChar *src = nullptr, *name = "unnamedbuffer";
    SQInteger size = 0;
    // Return codes are ignored here because the ".ss" type mask has already checked the argument
    // types.
    sq_getstringandsize(v, 2, &src, &size);
    if (sq_gettop(v) > 2) sq_getstring(v, 3, &name);
    if (SQ_SUCCEEDED(sq_compilebuffer(v, src, size, name, SQFalse))) return 1;
    return SQ_ERROR;
}

SQInteger base_newthread(HSQUIRRELVM v)
{
    SQObjectPtr func = stack_get(v, 2);
    if (sq_type(func) != OT_CLOSURE) return v->Raise_ParamTypeError(1, _RT_CLOSURE, sq_type(func)), SQ_ERROR;
    // The stack size is twice the function's stack size plus 2, with a minimum of 64. A stack size
    // of 20 gives 42, raised to 64; 40 gives 82.
    SQInteger stksize = (_closure(func)->_function->_stacksize << 1) + 2;
    HSQUIRRELVM newv = sq_newthread(v, stksize < 64 ? 64 : stksize);
    // Script threads reach the host through their creator's foreign pointer.
    newv->_foreignptr = v->_foreignptr;
    // The closure is copied onto the new thread's stack. sq_newthread already pushed the thread
    // onto v, and that thread is the result returned here.
    sq_move(newv, v, 2);
    return 1;
}

SQInteger base_suspend(HSQUIRRELVM v) { return sq_suspendvm(v); }

SQInteger base_getroottable(HSQUIRRELVM v)
{
    v->Push(v->_roottable);
    return 1;
}

SQInteger base_setroottable(HSQUIRRELVM v)
{
    // The previous root table is saved first and pushed as the result. On failure nothing is
    // pushed.
    SQObjectPtr o = v->_roottable;
    if (SQ_FAILED(sq_setroottable(v))) return SQ_ERROR;
    v->Push(o);
    return 1;
}

SQInteger base_getconsttable(HSQUIRRELVM v)
{
    v->Push(_ss(v)->_consts);
    return 1;
}

SQInteger base_setconsttable(HSQUIRRELVM v)
{
    // The previous constant table is saved first and returned as the result.
    SQObjectPtr o = _ss(v)->_consts;
    if (SQ_FAILED(sq_setconsttable(v))) return SQ_ERROR;
    v->Push(o);
    return 1;
}

SQInteger base_seterrorhandler(HSQUIRRELVM v)
{
    sq_seterrorhandler(v);
    return 0;
}

SQInteger base_setdebughook(HSQUIRRELVM v)
{
    sq_setdebughook(v);
    return 0;
}

SQInteger base_enabledebuginfo(HSQUIRRELVM v)
{
    // The argument's truthiness chooses whether debug info is on or off.
    sq_enabledebuginfo(v, sq_isfalse(stack_get(v, 2)) ? SQFalse : SQTrue);
    return 0;
}

} // namespace

// Shared with thread.getstackinfos: pushes the table for `level` of `v`
// onto `dest` (or null when the level does not exist).
SQInteger sq_pushstackinfos(HSQUIRRELVM dest, HSQUIRRELVM v, SQInteger level)
{
    SQStackInfos si;
    // An invalid level is not an error: the result is null.
    if (SQ_FAILED(sq_stackinfos(v, level, &si))) {
        sq_pushnull(dest);
        return 1;
    }
    const SQChar *fn = si.funcname ? si.funcname : "unknown";
    const SQChar *src = si.source ? si.source : "unknown";
    SQTable *t = SQTable::Create(_ss(dest), 0);
    SQObjectPtr res(t);
    SQSharedState *ss = _ss(dest);
    t->NewSlot(ss->MakeString("func"), ss->MakeString(fn));
    t->NewSlot(ss->MakeString("src"), ss->MakeString(src));
    t->NewSlot(ss->MakeString("line"), SQObjectPtr(si.line));
    SQTable *locals = SQTable::Create(ss, 0);
    SQObjectPtr lholder(locals);
    SQInteger seq = 0;
    const SQChar *name;
    // sq_getlocal pushes each local's value onto v and returns its name, or null when there are no
    // more. The value is read from the top and popped, so v's stack ends balanced.
    while ((name = sq_getlocal(v, (SQUnsignedInteger)level, (SQUnsignedInteger)seq))) {
        seq++;
        locals->NewSlot(ss->MakeString(name), v->Top());
        v->Pop();
    }
    t->NewSlot(ss->MakeString("locals"), lholder);
    dest->Push(res);
    return 1;
}

namespace {

SQInteger base_getstackinfos(HSQUIRRELVM v)
{
    SQInteger level = tointeger(stack_get(v, 2));
    return sq_pushstackinfos(v, v, level);
}

SQInteger base_collectgarbage(HSQUIRRELVM v)
{
    sq_pushinteger(v, sq_collectgarbage(v));
    return 1;
}

SQInteger base_resurrectunreachable(HSQUIRRELVM v)
{
    sq_resurrectunreachable(v);
    return 1;
}

// Each entry holds a name, a function, a parameter count that includes the receiver slot, and an
// optional type mask. The null-name entry ends the table for the registration loop.
const SQRegFunction kBaseFuncs[] = {
    {"seterrorhandler", base_seterrorhandler, 2, nullptr},
    {"setdebughook", base_setdebughook, 2, nullptr},
    {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
    {"getstackinfos", base_getstackinfos, 2, ".n"},
    {"getroottable", base_getroottable, 1, nullptr},
    {"setroottable", base_setroottable, 2, nullptr},
    {"getconsttable", base_getconsttable, 1, nullptr},
    {"setconsttable", base_setconsttable, 2, nullptr},
    {"assert", base_assert, -2, nullptr},
    {"print", base_print, 2, nullptr},
    {"error", base_error, 2, nullptr},
    {"compilestring", base_compilestring, -2, ".ss"},
    {"newthread", base_newthread, 2, ".c"},
    {"suspend", base_suspend, -1, nullptr},
    {"array", base_array, -2, ".n"},
    {"type", base_type, 2, nullptr},
    {"callee", base_callee, 0, nullptr},
    {"dummy", base_dummy, 0, nullptr},
    {"collectgarbage", base_collectgarbage, 0, nullptr},
    {"resurrectunreachable", base_resurrectunreachable, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

void sq_registerbaselib(SQVM *v)
{
    SQSharedState *ss = _ss(v);
    SQTable *root = _table(v->_roottable);
    for (const SQRegFunction *f = kBaseFuncs; f->name; f++) {
        // The holder keeps the native closure referenced while its fields are set and until the
        // slot stores it.
        SQNativeClosure *nc = SQNativeClosure::Create(ss, f->f, 0);
        SQObjectPtr holder(nc);
        nc->_nparamscheck = f->nparamscheck;
        nc->_name = ss->MakeString(f->name);
        // Entries without a mask get no type checking.
        if (f->typemask) sq_compiletypemask(nc->_typecheck, f->typemask);
        root->NewSlot(nc->_name, holder);
    }
    // Version and size constants are added to the root table after the functions.
    root->NewSlot(ss->MakeString("_versionnumber_"), SQObjectPtr((SQInteger)SQUIRREL_VERSION_NUMBER));
    root->NewSlot(ss->MakeString("_version_"), ss->MakeString(SQUIRREL_VERSION));
    root->NewSlot(ss->MakeString("_charsize_"), SQObjectPtr((SQInteger)sizeof(SQChar)));
    root->NewSlot(ss->MakeString("_intsize_"), SQObjectPtr((SQInteger)sizeof(SQInteger)));
    root->NewSlot(ss->MakeString("_floatsize_"), SQObjectPtr((SQInteger)sizeof(SQFloat)));
}

// Builds native closures the same way as sq_registerbaselib, but into a new table that is returned
// instead of the root table.
SQTable *sq_createdefaultdelegate(SQSharedState *ss, const SQRegFunction *funcs)
{
    SQTable *t = SQTable::Create(ss, 0);
    for (const SQRegFunction *f = funcs; f->name; f++) {
        SQNativeClosure *nc = SQNativeClosure::Create(ss, f->f, 0);
        SQObjectPtr holder(nc);
        nc->_nparamscheck = f->nparamscheck;
        nc->_name = ss->MakeString(f->name);
        if (f->typemask) sq_compiletypemask(nc->_typecheck, f->typemask);
        t->NewSlot(nc->_name, holder);
    }
    return t;
}
