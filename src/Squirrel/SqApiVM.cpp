/*
 * Embedding API: VM lifecycle and settings, compiling, stack manipulation,
 * pushing and reading values.
 */
#include "SqCompiler.h"
#include "SqVM.h"

#include <cstdlib>

namespace {

// A cursor over an in-memory source for the compiler. buf is the text, ptr is the next position to
// read, and size is the number of characters.
struct BufState {
    const SQChar *buf;
    SQInteger ptr;
    SQInteger size;
};

// The lexer calls this for each character. It returns the next one, widened through unsigned char
// so bytes above 127 stay positive, and 0 once ptr reaches size, which ends the input.
SQInteger BufLexFeed(SQUserPointer file)
{
    BufState *b = (BufState *)file;
    if (b->size == b->ptr) return 0;
    return (unsigned char)b->buf[b->ptr++];
}

// Raises "wrong argument type" with the expected name and the printed value at idx, and returns
// SQ_ERROR so callers can return it directly.
SQRESULT WrongType(HSQUIRRELVM v, SQInteger idx, const char *expected)
{
    v->Raise_Error("wrong argument type, expected '%s' got '%s'", expected,
                   v->PrintObjVal(stack_get(v, idx)).c_str());
    return SQ_ERROR;
}

} // namespace

// ---- lifecycle ------------------------------------------------------------

HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
    // The shared state is created and initialised first, because the VM is constructed against it.
    SQSharedState *ss = new SQSharedState();
    ss->Init();
    SQVM *v = new SQVM(ss);
    // The shared state keeps the root VM in an object pointer, so the VM stays referenced by it.
    ss->_root_vm = SQObjectPtr(v);
    // A null friend marks this VM as the root VM.
    v->Init(nullptr, initialstacksize);
    return v;
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
    SQVM *v = new SQVM(_ss(friendvm));
    // The holder keeps the new thread referenced while it is initialised. Pushing it onto friendvm
    // leaves it on that VM's stack.
    SQObjectPtr holder(v);
    // Passing friendvm ties the new thread to the same shared state.
    v->Init(friendvm, initialstacksize);
    friendvm->Push(holder);
    return v;
}

void sq_close(HSQUIRRELVM v)
{
    SQSharedState *ss = _ss(v);
    // The hook and its pointer are read before the shared state is deleted, because both are
    // stored in it. The hook then runs with size 0.
    SQRELEASEHOOK hook = ss->_releasehook;
    SQUserPointer p = ss->_foreignptr;
    delete ss;
    if (hook) hook(p, 0);
}

SQInteger sq_getversion(void) { return SQUIRREL_VERSION_NUMBER; }

void sq_seterrorhandler(HSQUIRRELVM v)
{
    SQObject o = stack_get(v, -1);
    // Only closures, native closures or null are accepted. Anything else stays on the stack and
    // leaves the handler unchanged.
    if (sq_type(o) == OT_CLOSURE || sq_type(o) == OT_NATIVECLOSURE || sq_type(o) == OT_NULL) {
        v->_errorhandler = o;
        v->Pop();
    }
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->_foreignptr = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->_foreignptr; }
void sq_setsharedforeignptr(HSQUIRRELVM v, SQUserPointer p) { _ss(v)->_foreignptr = p; }
SQUserPointer sq_getsharedforeignptr(HSQUIRRELVM v) { return _ss(v)->_foreignptr; }
void sq_setvmreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook) { v->_releasehook = hook; }
SQRELEASEHOOK sq_getvmreleasehook(HSQUIRRELVM v) { return v->_releasehook; }
void sq_setsharedreleasehook(HSQUIRRELVM v, SQRELEASEHOOK hook) { _ss(v)->_releasehook = hook; }
SQRELEASEHOOK sq_getsharedreleasehook(HSQUIRRELVM v) { return _ss(v)->_releasehook; }

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc, SQPRINTFUNCTION errfunc)
{
    _ss(v)->_printfunc = printfunc;
    _ss(v)->_errorfunc = errfunc;
}
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return _ss(v)->_printfunc; }
SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) { return _ss(v)->_errorfunc; }

SQRESULT sq_suspendvm(HSQUIRRELVM v)
{
    if (v->_suspended) return sq_throwerror(v, "cannot suspend an already suspended vm");
    // Only the outermost execution of this VM, calling this native directly.
    if (v->_nnativecalls != 2) return sq_throwerror(v, "cannot suspend through native calls/metamethods");
    // On success this returns the suspend flag rather than SQ_OK, and base_suspend returns it
    // unchanged from its native function.
    return SQ_SUSPEND_FLAG;
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool wakeupret, SQBool retval, SQBool raiseerror, SQBool throwerror)
{
    SQObjectPtr ret;
    if (!v->_suspended) return sq_throwerror(v, "cannot resume a vm that is not running any code");
    // WakeUp resumes the suspended code. ret receives its result, which is pushed only when retval
    // is set.
    if (!v->WakeUp(wakeupret, ret, raiseerror, throwerror != 0)) return SQ_ERROR;
    if (retval) v->Push(ret);
    return SQ_OK;
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
    // Suspended is checked first. Otherwise, any frame on the call stack means running, and an
    // empty call stack means idle.
    if (v->_suspended) return SQ_VMSTATE_SUSPENDED;
    if (v->_callsstacksize != 0) return SQ_VMSTATE_RUNNING;
    return SQ_VMSTATE_IDLE;
}

// ---- compiler -------------------------------------------------------------

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar *sourcename, SQBool raiseerror)
{
    SQObjectPtr o;
    if (!read) return sq_throwerror(v, "invalid read function");
    // Whether debug info is emitted follows the shared state flag. On failure nothing is pushed.
    if (!sq_compilesource(v, read, p, sourcename, o, raiseerror != 0, _ss(v)->_debuginfo)) return SQ_ERROR;
    // The closure gets a weak reference to the root table, or none when the root table is not a
    // table.
    SQWeakRef *root = sq_type(v->_roottable) == OT_TABLE ? _table(v->_roottable)->GetWeakRef(OT_TABLE) : nullptr;
    v->Push(SQObjectPtr(SQClosure::Create(_ss(v), _funcproto(o), root)));
    return SQ_OK;
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar *s, SQInteger size, const SQChar *sourcename,
                          SQBool raiseerror)
{
    // A null buffer or a negative size becomes empty input. For example, size -1 gives size 0, and
    // the first feed returns 0.
    BufState buf{s, 0, s ? (size < 0 ? 0 : size) : 0};
    // buf lives in this frame, which is valid because sq_compile reads it only before returning.
    return sq_compile(v, BufLexFeed, &buf, sourcename, raiseerror);
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { _ss(v)->_debuginfo = enable != 0; }
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) { _ss(v)->_notifyallexceptions = enable != 0; }
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { _ss(v)->_compilererrorhandler = f; }

// ---- stack ----------------------------------------------------------------

void sq_push(HSQUIRRELVM v, SQInteger idx) { v->Push(SQObjectPtr(stack_get(v, idx))); }

void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop)
{
    // avail is the number of values in the current frame. Larger requests are clamped, so popping
    // 10 from a frame of 3 pops 3.
    SQInteger avail = v->_top - v->_stackbase;
    if (nelemstopop > avail) nelemstopop = avail;
    if (nelemstopop > 0) v->Pop(nelemstopop);
}

void sq_poptop(HSQUIRRELVM v)
{
    // Does nothing when the current frame is empty.
    if (v->_top > v->_stackbase) v->Pop();
}

void sq_remove(HSQUIRRELVM v, SQInteger idx)
{
    // Positive indices count from the frame base starting at 1, and negative ones count from the
    // top. With 4 values, idx 2 and idx -3 both name the second slot.
    SQInteger pos = idx >= 0 ? v->_stackbase + idx - 1 : v->_top + idx;
    // Indices outside the frame, including 0, are ignored.
    if (pos < v->_stackbase || pos >= v->_top) return;
    // Each value above pos is moved down one place. The pop then discards the vacated top slot.
    for (SQInteger i = pos; i < v->_top - 1; i++) v->_stack[i] = std::move(v->_stack[i + 1]);
    v->Pop();
}

SQInteger sq_gettop(HSQUIRRELVM v) { return v->_top - v->_stackbase; }

void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
    SQInteger top = sq_gettop(v);
    // A negative target is clamped to 0, which empties the frame. Growing pads the frame with
    // nulls.
    if (newtop < 0) newtop = 0;
    if (top > newtop) sq_pop(v, top - newtop);
    else
        while (top++ < newtop) sq_pushnull(v);
}

SQRESULT sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
    // A negative request is treated as nothing to reserve and succeeds.
    if (nsize < 0) return SQ_OK;
    // The stack must hold nsize more slots above the current top.
    if (!v->EnsureStack(v->_top + nsize)) return SQ_ERROR;
    return SQ_OK;
}

SQInteger sq_cmp(HSQUIRRELVM v)
{
    SQInteger res = 0;
    // Compares the top value against the one below it. The return value of ObjCmp is ignored, and
    // only res is returned.
    v->ObjCmp(stack_get(v, -1), stack_get(v, -2), res);
    return res;
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
    // The value is copied from src onto dest, and src's stack is left unchanged.
    dest->Push(SQObjectPtr(stack_get(src, idx)));
}

// ---- pushing values ---------------------------------------------------------

void sq_pushnull(HSQUIRRELVM v) { v->PushNull(); }

void sq_pushstring(HSQUIRRELVM v, const SQChar *s, SQInteger len)
{
    // A null s pushes null instead of a string. len is passed to SQString::Create as given.
    if (s) v->Push(SQObjectPtr(SQString::Create(_ss(v), s, len)));
    else v->PushNull();
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { v->Push(SQObjectPtr(n)); }
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->PushBool(b != 0); }
void sq_pushfloat(HSQUIRRELVM v, SQFloat n) { v->Push(SQObjectPtr(n)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { v->Push(SQObjectPtr(p)); }
void sq_pushthread(HSQUIRRELVM v, HSQUIRRELVM thread) { v->Push(SQObjectPtr(thread)); }

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
    // The new userdata stays on the stack. The returned pointer addresses its data block.
    SQUserData *ud = SQUserData::Create(_ss(v), (SQInteger)size);
    v->Push(SQObjectPtr(ud));
    return ud->Data();
}

void sq_newtable(HSQUIRRELVM v) { v->Push(SQObjectPtr(SQTable::Create(_ss(v), 0))); }

void sq_newtableex(HSQUIRRELVM v, SQInteger initialcapacity)
{
    // The capacity is clamped to the range 0 to kMaxArraySize, so -5 becomes 0.
    if (initialcapacity < 0) initialcapacity = 0;
    if (initialcapacity > kMaxArraySize) initialcapacity = kMaxArraySize;
    v->Push(SQObjectPtr(SQTable::Create(_ss(v), initialcapacity)));
}

void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
    if (size < 0) size = 0;
    // The size is clamped to the same range as in sq_newtableex.
    if (size > kMaxArraySize) size = kMaxArraySize;
    v->Push(SQObjectPtr(SQArray::Create(_ss(v), size)));
}

void sq_pushroottable(HSQUIRRELVM v) { v->Push(v->_roottable); }
void sq_pushregistrytable(HSQUIRRELVM v) { v->Push(_ss(v)->_registry); }
void sq_pushconsttable(HSQUIRRELVM v) { v->Push(_ss(v)->_consts); }

SQRESULT sq_setroottable(HSQUIRRELVM v)
{
    SQObject o = stack_get(v, -1);
    // The root table may be a table or null. Any other type stays on the stack and raises an
    // error.
    if (sq_type(o) == OT_TABLE || sq_type(o) == OT_NULL) {
        v->_roottable = o;
        v->Pop();
        return SQ_OK;
    }
    return sq_throwerror(v, "invalid type");
}

SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
    SQObject o = stack_get(v, -1);
    // Unlike the root table, the constant table must be a table; null is rejected.
    if (sq_type(o) == OT_TABLE) {
        _ss(v)->_consts = o;
        v->Pop();
        return SQ_OK;
    }
    return sq_throwerror(v, "invalid type, expected table");
}

// ---- reading values -------------------------------------------------------

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return sq_type(stack_get(v, idx)); }

SQRESULT sq_typeof(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx), res;
    if (!v->TypeOf(o, res)) return SQ_ERROR;
    v->Push(res);
    return SQ_OK;
}

SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx), res;
    if (!v->ToString(o, res)) return SQ_ERROR;
    v->Push(res);
    return SQ_OK;
}

// Writes SQFalse for any value that sq_isfalse reports as false and SQTrue for everything else.
// There is no failure case.
void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool *b)
{
    *b = sq_isfalse(stack_get(v, idx)) ? SQFalse : SQTrue;
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger *i)
{
    const SQObjectPtr &o = stack_get(v, idx);
    // Numbers are converted with tointeger, so a float such as 3.9 becomes 3.
    if (sq_isnumeric(o)) {
        *i = tointeger(o);
        return SQ_OK;
    }
    // Booleans are also accepted here and yield 1 or 0. sq_getfloat does not accept them.
    if (sq_type(o) == OT_BOOL) {
        *i = _integer(o) ? 1 : 0;
        return SQ_OK;
    }
    // Other types fail without raising an error, and *i is left unwritten.
    return SQ_ERROR;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat *f)
{
    const SQObjectPtr &o = stack_get(v, idx);
    if (sq_isnumeric(o)) {
        *f = tofloat(o);
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool *b)
{
    const SQObjectPtr &o = stack_get(v, idx);
    // Only real booleans succeed; numbers and other values return SQ_ERROR.
    if (sq_type(o) == OT_BOOL) {
        *b = _integer(o) ? SQTrue : SQFalse;
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getstringandsize(HSQUIRRELVM v, SQInteger idx, const SQChar **c, SQInteger *size)
{
    const SQObjectPtr &o = stack_get(v, idx);
    // *c points at the string object's own characters, so it stays usable only while the string is
    // referenced.
    if (sq_type(o) != OT_STRING) return WrongType(v, idx, "string");
    *c = _stringval(o);
    *size = _string(o)->_len;
    return SQ_OK;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar **c)
{
    const SQObjectPtr &o = stack_get(v, idx);
    if (sq_type(o) != OT_STRING) return WrongType(v, idx, "string");
    *c = _stringval(o);
    return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM *thread)
{
    const SQObjectPtr &o = stack_get(v, idx);
    if (sq_type(o) != OT_THREAD) return WrongType(v, idx, "thread");
    *thread = _thread(o);
    return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p)
{
    const SQObjectPtr &o = stack_get(v, idx);
    if (sq_type(o) != OT_USERPOINTER) return WrongType(v, idx, "userdata");
    *p = _userpointer(o);
    return SQ_OK;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer *typetag)
{
    const SQObjectPtr &o = stack_get(v, idx);
    if (sq_type(o) != OT_USERDATA) return WrongType(v, idx, "userdata");
    *p = _userdata(o)->Data();
    // typetag is optional, and a null pointer skips it.
    if (typetag) *typetag = _userdata(o)->_typetag;
    return SQ_OK;
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
    const SQObjectPtr &o = stack_get(v, idx);
    switch (sq_type(o)) {
    case OT_STRING: return _string(o)->_len;
    // Tables report the number of used slots, not their capacity.
    case OT_TABLE: return _table(o)->CountUsed();
    case OT_ARRAY: return _array(o)->Size();
    case OT_USERDATA: return _userdata(o)->_size;
    // Instances report _memsize, and classes report _udsize.
    case OT_INSTANCE: return _instance(o)->_memsize;
    case OT_CLASS: return _class(o)->_udsize;
    default: return sq_throwerror(v, (std::string("unexpected type ") + sq_typename(o)).c_str());
    }
}

SQHash sq_gethash(HSQUIRRELVM v, SQInteger idx)
{
    return sq_hashobj(stack_get(v, idx));
}

SQChar *sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize)
{
    return _ss(v)->GetScratchPad(minsize);
}

// ---- memory -----------------------------------------------------------------

void *sq_malloc(SQUnsignedInteger size) { return malloc((size_t)size); }
// The old size is ignored; the C library tracks the block size itself.
void *sq_realloc(void *p, SQUnsignedInteger, SQUnsignedInteger newsize) { return realloc(p, (size_t)newsize); }
// The size argument is ignored; free needs only the pointer.
void sq_free(void *p, SQUnsignedInteger) { free(p); }
