/*
 * The interpreter loop. Each opcode handles the common cases (integers,
 * floats, string keys on tables and instances) inline and defers
 * everything else to the general operations, copying operands first since
 * anything that may run script code can move the stack. A failing
 * operation jumps to the exception handler, which unwinds this VM's frames
 * to the nearest trap of the current execution or returns false.
 */
#include "SqVM.h"

#include <utility>

// Limit on nested Execute calls across the whole shared state. It is checked before the guard
// increments the depth, so at most 100 executions can be active at once. With 100 already running,
// the next call raises "Native stack overflow" and leaves both counters unchanged.
static const SQInteger kMaxNativeDepth = 100;

// Register a of the current frame, counted from _stackbase. A reference taken through it stays
// valid only until something grows or rebases the stack.
#define STK(a) _stack[_stackbase + (a)]
// Constant a of the running function, read through the literal pointer stored in the current
// CallInfo, so it follows ci on every call and return.
#define LIT(a) ci->_literals[(a)]
// Where loops and recursion pass: backward jumps and calls count down to the interrupt hook.
#define SQ_INTERRUPT_POINT()                                                                                           \
    if (--_sharedstate->_interruptcountdown <= 0 && !Interrupt()) goto exception_trap

namespace {

// Scoped counter for Execute. It adds one to the shared nesting depth and to this VM's native call
// count, and its destructor undoes both. Every exit from Execute therefore balances them,
// including error returns and suspension.
struct NestGuard {
    explicit NestGuard(SQVM *vm) : v(vm)
    {
        v->_sharedstate->_nativedepth++;
        v->_nnativecalls++;
    }
    // The shared depth is decremented first, so only the outermost guard sees zero and clears the
    // interrupted flag.
    ~NestGuard()
    {
        // Back at the host: an interrupt has finished unwinding.
        if (--v->_sharedstate->_nativedepth == 0) v->_sharedstate->_interrupted = false;
        v->_nnativecalls--;
    }
    NestGuard(const NestGuard &) = delete;
    // Copying is deleted so that each increment is undone exactly once.
    NestGuard &operator=(const NestGuard &) = delete;
    SQVM *v;
};

// Implements the membership test without delegates or metamethods. Tables, instances and classes
// look the key up directly; instances and classes use the class member map, so both fields and
// methods count. A null key is always absent. Arrays accept numeric keys in [0, size). Strings
// also accept negative keys counted from the end: for "abc", -1 becomes 2 and is present, while -4
// becomes -1 and is absent. Every other type answers false.
bool ObjExists(const SQObject &obj, const SQObject &key)
{
    switch (sq_type(obj)) {
    case OT_TABLE: return sq_type(key) != OT_NULL && _table(obj)->GetNode(key) != nullptr;
    case OT_INSTANCE: return sq_type(key) != OT_NULL && _instance(obj)->_class->_members->GetNode(key) != nullptr;
    case OT_CLASS: return sq_type(key) != OT_NULL && _class(obj)->_members->GetNode(key) != nullptr;
    case OT_ARRAY:
        if (sq_isnumeric(key)) {
            SQInteger n = tointeger(key);
            return n >= 0 && n < _array(obj)->Size();
        }
        return false;
    case OT_STRING:
        if (sq_isnumeric(key)) {
            SQInteger n = tointeger(key), len = _string(obj)->_len;
            if (n < 0) n += len;
            return n >= 0 && n < len;
        }
        return false;
    default: return false;
    }
}

// A member of an instance through its class member map, or null.
inline const SQObject *InstanceMember(SQInstance *inst, const SQString *key)
{
    // The lookup uses the class member map, shared by all instances of the class.
    SQTable::HashNode *n = inst->_class->_members->GetStr(key);
    if (!n) return nullptr;
    // The member value encodes a slot index plus a field-or-method tag. Fields index this
    // instance's own _values; methods index the class's _methods table.
    SQInteger idx = _member_idx(n->val);
    return &sq_realval(_isfield(n->val) ? inst->_values[idx] : inst->_class->_methods[(size_t)idx].val);
}

} // namespace

// Runs script code until the entry frame returns or yields, the VM suspends, or an error escapes.
// rootcss marks the call-stack depth this execution owns; unwinding and returns never go below it.
// It returns true with outres set on a normal finish or a yield. It also returns true on
// suspension, leaving frames in place for an ET_RESUME_VM call. It returns false with _lasterror
// holding the error.
bool SQVM::Execute(const SQObjectPtr &closurein, SQInteger nargs, SQInteger stackbase, SQObjectPtr &outres,
                   SQBool raiseerror, ExecutionType et)
{
    // The depth check comes before the guard exists, so a refused call changes no counters.
    if (_sharedstate->_nativedepth >= kMaxNativeDepth) return Raise_Error("Native stack overflow");
    NestGuard guard(this);
    // Call frames at index rootcss or above belong to this execution.
    SQInteger rootcss = _callsstacksize;
    switch (et) {
    case ET_CALL: {
        // This local holds its own reference to the closure while StartCall runs, however
        // closurein is stored.
        SQObjectPtr closure = closurein;
        // The error handler runs only when the caller asked for errors to be raised and nobody has
        // reported this error yet.
        if (!StartCall(_closure(closure), -1, nargs, stackbase, false, &outres)) {
            if (raiseerror && !_errornotified) CallErrorHandler(_lasterror);
            return false;
        }
        if (_callsstacksize == rootcss) return true; // a generator function: outres is the generator
        // Marks the entry frame. A return or yield from it leaves Execute, and unwinding stops
        // there.
        ci->_root = true;
        break;
    }
    case ET_RESUME_GENERATOR:
        // Pushes the generator's saved frame back onto the call stack with no result register
        // (-1).
        if (!ResumeGenerator(_generator(closurein), -1)) {
            if (raiseerror && !_errornotified) CallErrorHandler(_lasterror);
            return false;
        }
        ci->_root = true;
        break;
    case ET_RESUME_VM:
    case ET_RESUME_THROW_VM:
        // every frame of a suspended VM belongs to the execution being resumed
        rootcss = 0;
        for (SQInteger i = _callsstacksize - 1; i >= 0; i--) {
            if (_callsstack[i]._root) {
                rootcss = i;
                break;
            }
        }
        _suspended = false;
        // Resuming with a throw skips the dispatch loop and goes straight to the handler with the
        // current _lasterror. _errornotified is cleared so the error handler can be told about it.
        if (et == ET_RESUME_THROW_VM) {
            _errornotified = false;
            goto exception_trap;
        }
        break;
    }

    // Threaded dispatch: simple handlers jump straight to the next one.
    // Handlers owning SQObjectPtr locals use `continue` instead, since a
    // computed goto out of a scope would skip their destructors.
    static const void *const kDispatch[OP_COUNT] = {
#define SQ_OPCODE_LABEL(name) &&L_##name,
        SQ_OPCODES(SQ_OPCODE_LABEL)
#undef SQ_OPCODE_LABEL
    };
// Fetches the instruction at ci->_ip and advances ip before the handler runs. Relative jump
// offsets therefore count from the next instruction: at instruction k, an offset of 3 resumes at
// k+4.
#define SQ_DISPATCH()                                                                                                  \
    do {                                                                                                               \
        _i_ = ci->_ip++;                                                                                               \
        goto *kDispatch[_i_->op];                                                                                      \
    } while (0)
    // The instruction being executed. It stays valid while its handler runs, even after a call
    // changes ci.
    const SQInstruction *_i_;

// Re-entry point after a trap catches an error, with ci->_ip already set to the handler's code.
exception_restore:
    // Handlers that `continue` come back here and perform the same fetch-and-jump as SQ_DISPATCH,
    // after their scoped objects are destroyed.
    for (;;) {
        _i_ = ci->_ip++;
        goto *kDispatch[_i_->op];
        switch (_i_->op) {
        L_OP_LINE:
        case OP_LINE:
            // Operand a1 carries the source line number for the 'l' hook event.
            if (_debughook) CallDebugHook('l', _i_->a1);
            SQ_DISPATCH();
        L_OP_LOAD:
        case OP_LOAD: STK(_i_->a0) = LIT(_i_->a1); SQ_DISPATCH();
        L_OP_LOADINT:
        case OP_LOADINT: STK(_i_->a0) = (SQInteger)_i_->a1; SQ_DISPATCH();
        L_OP_LOADFLOAT:
        case OP_LOADFLOAT: {
            SQFloat f;
            // The float's bits sit in operand a1 itself. memcpy copies them out instead of
            // reinterpreting the operand through a pointer cast.
            memcpy(&f, &_i_->a1, sizeof(f));
            STK(_i_->a0) = f;
            SQ_DISPATCH();
        }
        L_OP_DLOAD:
        case OP_DLOAD:
            STK(_i_->a0) = LIT(_i_->a1);
            STK(_i_->a2) = LIT(_i_->a3);
            SQ_DISPATCH();
        L_OP_LOADNULLS:
        case OP_LOADNULLS:
            // Nulls a1 consecutive registers starting at a0. A count of 0 writes nothing.
            for (int32_t n = 0; n < _i_->a1; n++) STK(_i_->a0 + n).Null();
            SQ_DISPATCH();
        L_OP_LOADBOOL:
        case OP_LOADBOOL: STK(_i_->a0).SetBool(_i_->a1 != 0); SQ_DISPATCH();
        L_OP_LOADROOT:
        case OP_LOADROOT: {
            // The root is held in a local SQObjectPtr, so this handler leaves through `continue`.
            SQObjectPtr root = GetClosureRoot();
            STK(_i_->a0) = root;
            continue;
        }
        L_OP_MOVE:
        case OP_MOVE: STK(_i_->a0) = STK(_i_->a1); SQ_DISPATCH();
        L_OP_DMOVE:
        case OP_DMOVE:
            STK(_i_->a0) = STK(_i_->a1);
            STK(_i_->a2) = STK(_i_->a3);
            SQ_DISPATCH();
        L_OP_TAILCALL:
        case OP_TAILCALL:
        L_OP_CALL:
        case OP_CALL: {
            SQ_INTERRUPT_POINT();
            // SQ_NOREG becomes -1, meaning the callee's result is discarded.
            SQInteger target = _i_->a0 == SQ_NOREG ? -1 : _i_->a0;
            // Only OP_CALL on a script closure may use the inline path. Tail calls, native
            // functions, classes and other callables always go through CallSlow.
            if (_i_->op == OP_CALL && sq_type(STK(_i_->a1)) == OT_CLOSURE) {
                SQClosure *c = _closure(STK(_i_->a1));
                SQFunctionProto *f = c->_function;
                // The callee's frame starts at the caller's register a2 and spans its declared
                // stack size. With _stackbase 10, a2 4 and a stack size of 6, the new frame covers
                // slots 14 to 19 and _top becomes 20.
                SQInteger newbase = _stackbase + _i_->a2;
                SQInteger newtop = newbase + f->_stacksize;
                // Every condition must hold for the inline path. The argument count must equal a3
                // exactly, with no varargs, no generator, no bound environment and no debug hook.
                // There must also be room for the frame plus overhead and an already allocated
                // CallInfo slot. Otherwise CallSlow sets up the call.
                if (f->_nparameters == _i_->a3 && !f->_varparams && !f->_bgenerator && !c->_env && !_debughook &&
                    newtop + SQ_MIN_STACK_OVERHEAD <= _stacksize && _callsstacksize < _alloccallsstacksize) {
                    // Plain call with exact arguments: enter the frame inline.
                    CallInfo *nci = &_callsstack[_callsstacksize++];
                    // The caller's base, top and result register are saved so a return can restore
                    // them. Zero traps and _root false mean errors and returns pass straight back
                    // to this caller.
                    nci->_prevstkbase = (SQInt32)_stackbase;
                    nci->_prevtop = (SQInt32)_top;
                    nci->_target = (SQInt32)target;
                    nci->_etraps = 0;
                    nci->_ncalls = 1;
                    nci->_generator = nullptr;
                    nci->_root = false;
                    // The frame keeps a reference to the closure while it runs. The fast return
                    // path drops it through done->_closure.
                    nci->_closure = STK(_i_->a1);
                    nci->_literals = f->_literals.data();
                    nci->_ip = f->_instructions.data();
                    ci = nci;
                    _stackbase = newbase;
                    _top = newtop;
                    SQ_DISPATCH();
                }
            }
            // CALL_SUSPENDED returns to the host with all frames left in place. ET_RESUME_VM later
            // finds their root frame again.
            switch (CallSlow(*_i_, outres)) {
            case CALL_OK: continue;
            case CALL_SUSPENDED: return true;
            default: goto exception_trap;
            }
        }
        L_OP_PREPCALL:
        case OP_PREPCALL:
        L_OP_PREPCALLK:
        case OP_PREPCALLK: {
            // The method key comes from literal a1 for PREPCALLK and from register a1 for
            // PREPCALL.
            const SQObjectPtr &key = _i_->op == OP_PREPCALLK ? LIT(_i_->a1) : STK(_i_->a1);
            const SQObjectPtr &o = STK(_i_->a2);
            // The inline lookup covers string keys on tables and instances. It reads the slot
            // directly, with no delegate or metamethod. A missing key, or any other object type,
            // falls through to the general Get.
            if (sq_type(key) == OT_STRING) {
                const SQObject *val = nullptr;
                if (sq_type(o) == OT_TABLE) {
                    SQTable::HashNode *n = _table(o)->GetStr(_string(key));
                    if (n) val = &sq_realval(n->val);
                } else if (sq_type(o) == OT_INSTANCE) {
                    val = InstanceMember(_instance(o), _string(key));
                }
                if (val) {
                    // `this` first: the callee register may be the object's
                    STK(_i_->a3) = STK(_i_->a2);
                    STK(_i_->a0) = *val;
                    SQ_DISPATCH();
                }
            }
            SQObjectPtr self = o, k = key, tmp;
            if (!Get(self, k, tmp, 0, _i_->a2)) goto exception_trap;
            // The receiver goes into register a3 and the looked-up value into a0, matching the
            // inline path above.
            STK(_i_->a3) = self;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_GETK:
        // This is the same string-key lookup as PREPCALLK, but it stores only the value.
        case OP_GETK: {
            const SQObjectPtr &key = LIT(_i_->a1);
            const SQObjectPtr &o = STK(_i_->a2);
            if (sq_type(key) == OT_STRING) {
                const SQObject *val = nullptr;
                if (sq_type(o) == OT_TABLE) {
                    SQTable::HashNode *n = _table(o)->GetStr(_string(key));
                    if (n) val = &sq_realval(n->val);
                } else if (sq_type(o) == OT_INSTANCE) {
                    val = InstanceMember(_instance(o), _string(key));
                }
                if (val) {
                    STK(_i_->a0) = *val;
                    SQ_DISPATCH();
                }
            }
            SQObjectPtr self = o, k = key, tmp;
            if (!Get(self, k, tmp, 0, _i_->a2)) goto exception_trap;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_GET:
        case OP_GET: {
            const SQObjectPtr &o = STK(_i_->a1);
            const SQObjectPtr &key = STK(_i_->a2);
            // Inline reads cover a present non-null key in a table and an integer index in range
            // for an array. With an array of size 3, key 3 or key -1 goes to Get, which decides
            // between a delegate, a metamethod or an error.
            if (sq_type(o) == OT_TABLE) {
                if (sq_type(key) != OT_NULL) {
                    SQTable::HashNode *n = _table(o)->GetNode(key);
                    if (n) {
                        STK(_i_->a0) = sq_realval(n->val);
                        SQ_DISPATCH();
                    }
                }
            } else if (sq_type(o) == OT_ARRAY && sq_type(key) == OT_INTEGER) {
                SQInteger idx = _integer(key);
                SQArray *a = _array(o);
                if (idx >= 0 && idx < a->Size()) {
                    STK(_i_->a0) = sq_realval(a->_values[(size_t)idx]);
                    SQ_DISPATCH();
                }
            }
            SQObjectPtr self = o, k = key, tmp;
            if (!Get(self, k, tmp, 0, _i_->a1)) goto exception_trap;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_SET:
        case OP_SET: {
            const SQObjectPtr &o = STK(_i_->a1);
            const SQObjectPtr &key = STK(_i_->a2);
            // Only existing table slots and in-range array elements are written inline. Anything
            // else, such as a missing table key or a float index, is left to Set.
            bool done = false;
            if (sq_type(o) == OT_TABLE) {
                if (sq_type(key) != OT_NULL) {
                    SQTable::HashNode *n = _table(o)->GetNode(key);
                    if (n) {
                        n->val = STK(_i_->a3);
                        done = true;
                    }
                }
            } else if (sq_type(o) == OT_ARRAY && sq_type(key) == OT_INTEGER) {
                SQInteger idx = _integer(key);
                SQArray *a = _array(o);
                if (idx >= 0 && idx < a->Size()) {
                    a->_values[(size_t)idx] = STK(_i_->a3);
                    done = true;
                }
            }
            if (!done) {
                SQObjectPtr self = o, k = key, val = STK(_i_->a3);
                if (!Set(self, k, val, _i_->a1)) goto exception_trap;
            }
            // The optional result register receives the stored value, read again from register a3.
            if (_i_->a0 != SQ_NOREG) STK(_i_->a0) = STK(_i_->a3);
            continue;
        }
        L_OP_SETK:
        case OP_SETK: {
            const SQObjectPtr &o = STK(_i_->a2);
            const SQObjectPtr &key = LIT(_i_->a1);
            // Inline writes cover an existing string key in a table, or an instance member tagged
            // as a field. Methods live in the class, so they are never written here.
            if (sq_type(key) == OT_STRING) {
                SQObjectPtr *slot = nullptr;
                if (sq_type(o) == OT_TABLE) {
                    SQTable::HashNode *n = _table(o)->GetStr(_string(key));
                    if (n) slot = &n->val;
                } else if (sq_type(o) == OT_INSTANCE) {
                    SQTable::HashNode *n = _instance(o)->_class->_members->GetStr(_string(key));
                    if (n && _isfield(n->val)) slot = &_instance(o)->_values[_member_idx(n->val)];
                }
                if (slot) {
                    *slot = STK(_i_->a3);
                    if (_i_->a0 != SQ_NOREG) STK(_i_->a0) = STK(_i_->a3);
                    SQ_DISPATCH();
                }
            }
            {
                SQObjectPtr self = o, k = key, val = STK(_i_->a3);
                if (!Set(self, k, val, _i_->a2)) goto exception_trap;
            }
            if (_i_->a0 != SQ_NOREG) STK(_i_->a0) = STK(_i_->a3);
            continue;
        }
        L_OP_NEWSLOT:
        case OP_NEWSLOT: {
            // The inline new slot requires a table with no delegate, a non-null key and a used
            // count below kMaxArraySize. Classes, delegated tables and the refused cases go to
            // NewSlot.
            if (sq_type(STK(_i_->a1)) == OT_TABLE && !_table(STK(_i_->a1))->_delegate &&
                sq_type(STK(_i_->a2)) != OT_NULL && _table(STK(_i_->a1))->CountUsed() < kMaxArraySize) {
                _table(STK(_i_->a1))->NewSlot(STK(_i_->a2), STK(_i_->a3));
                if (_i_->a0 != SQ_NOREG) STK(_i_->a0) = STK(_i_->a3);
                SQ_DISPATCH();
            }
            SQObjectPtr self = STK(_i_->a1), key = STK(_i_->a2), val = STK(_i_->a3);
            if (!NewSlot(self, key, val, false)) goto exception_trap;
            if (_i_->a0 != SQ_NOREG) STK(_i_->a0) = val;
            continue;
        }
        L_OP_NEWSLOTA:
        case OP_NEWSLOTA: {
            SQObjectPtr self = STK(_i_->a1), key = STK(_i_->a2), val = STK(_i_->a3), attrs;
            // With the attributes flag set, the attribute object sits in the register just below
            // the key (a2 - 1). Otherwise attrs stays null.
            if (_i_->a0 & NEW_SLOT_ATTRIBUTES_FLAG) attrs = STK(_i_->a2 - 1);
            if (!NewSlotA(self, key, val, attrs, (_i_->a0 & NEW_SLOT_STATIC_FLAG) != 0, false)) goto exception_trap;
            continue;
        }
        L_OP_DELETE:
        case OP_DELETE: {
            // DeleteSlot puts its result in res, and that result is stored in register a0.
            SQObjectPtr self = STK(_i_->a1), key = STK(_i_->a2), res;
            if (!DeleteSlot(self, key, res)) goto exception_trap;
            STK(_i_->a0) = std::move(res);
            continue;
        }
        L_OP_EQ:
        case OP_EQ:
        L_OP_NE:
        case OP_NE: {
            // For both opcodes, a3 chooses whether the second operand is literal a1 or register
            // a1. The first operand is always register a2.
            bool r = IsEqual(STK(_i_->a2), _i_->a3 ? LIT(_i_->a1) : STK(_i_->a1));
            STK(_i_->a0).SetBool(_i_->op == OP_EQ ? r : !r);
            continue;
        }
// Shared body for +, - and *. A nonzero a3 means a1 is an immediate integer rather than a
// register. Integer results are computed in unsigned arithmetic, so overflow wraps: the largest
// SQInteger plus 1 yields the smallest. Raw type bits are ORed together, so the mask equals
// _RT_INTEGER only when both operands are integers. Mixed integer and float operands are computed
// as floats. Everything else goes to ArithOp.
#define SQ_ARITH_CASE(OPC, OPCHAR, IOP, FOP)                                                                   \
    L_##OPC:                                                                                                           \
    case OPC: {                                                                                                        \
        const SQObjectPtr &o1 = STK(_i_->a2);                                                                           \
        if (_i_->a3) {                                                                                                  \
            SQInteger i2 = _i_->a1;                                                                                     \
            if (sq_type(o1) == OT_INTEGER) {                                                                           \
                SQInteger r = (SQInteger)((SQUnsignedInteger)_integer(o1) IOP(SQUnsignedInteger) i2);                  \
                STK(_i_->a0) = r;                                                                                       \
                SQ_DISPATCH();                                                                                         \
            }                                                                                                          \
            if (sq_type(o1) == OT_FLOAT) {                                                                             \
                SQFloat r = _float(o1) FOP(SQFloat) i2;                                                                \
                STK(_i_->a0) = r;                                                                                       \
                SQ_DISPATCH();                                                                                         \
            }                                                                                                          \
            SQObjectPtr imm(i2), tmp;                                                                                  \
            if (!ArithOp(OPCHAR, tmp, o1, imm)) goto exception_trap;                                                   \
            STK(_i_->a0) = std::move(tmp);                                                                              \
            continue;                                                                                                  \
        }                                                                                                              \
        const SQObjectPtr &o2 = STK(_i_->a1);                                                                           \
        SQInteger tmask = _RAW_TYPE(o1._type) | _RAW_TYPE(o2._type);                                                   \
        if (tmask == _RT_INTEGER) {                                                                                    \
            SQInteger r = (SQInteger)((SQUnsignedInteger)_integer(o1) IOP(SQUnsignedInteger) _integer(o2));            \
            STK(_i_->a0) = r;                                                                                           \
            SQ_DISPATCH();                                                                                             \
        }                                                                                                              \
        if (tmask == _RT_FLOAT || tmask == (_RT_FLOAT | _RT_INTEGER)) {                                                \
            SQFloat r = tofloat(o1) FOP tofloat(o2);                                                                   \
            STK(_i_->a0) = r;                                                                                           \
            SQ_DISPATCH();                                                                                             \
        }                                                                                                              \
        SQObjectPtr tmp;                                                                                               \
        if (!ArithOp(OPCHAR, tmp, o1, o2)) goto exception_trap;                                                        \
        STK(_i_->a0) = std::move(tmp);                                                                                  \
        continue;                                                                                                      \
    }
            SQ_ARITH_CASE(OP_ADD, '+', +, +)
            SQ_ARITH_CASE(OP_SUB, '-', -, -)
            SQ_ARITH_CASE(OP_MUL, '*', *, *)
#undef SQ_ARITH_CASE
        L_OP_DIV:
        // Division and modulo are inline only when the divisor is a positive integer. Zero and
        // negative divisors, including the smallest integer divided by -1, go to ArithOp. C++
        // truncates toward zero, so -7 / 2 gives -3 and -7 % 2 gives -1.
        case OP_DIV:
        L_OP_MOD:
        case OP_MOD: {
            const SQObjectPtr &o1 = STK(_i_->a2);
            bool isdiv = _i_->op == OP_DIV;
            if (_i_->a3) {
                SQInteger i2 = _i_->a1;
                if (sq_type(o1) == OT_INTEGER && i2 > 0) {
                    STK(_i_->a0) = isdiv ? _integer(o1) / i2 : _integer(o1) % i2;
                    SQ_DISPATCH();
                }
                SQObjectPtr imm(i2), tmp;
                if (!ArithOp(isdiv ? '/' : '%', tmp, o1, imm)) goto exception_trap;
                STK(_i_->a0) = std::move(tmp);
                continue;
            }
            const SQObjectPtr &o2 = STK(_i_->a1);
            if (sq_type(o1) == OT_INTEGER && sq_type(o2) == OT_INTEGER && _integer(o2) > 0) {
                STK(_i_->a0) = isdiv ? _integer(o1) / _integer(o2) : _integer(o1) % _integer(o2);
                SQ_DISPATCH();
            }
            SQObjectPtr tmp;
            if (!ArithOp(isdiv ? '/' : '%', tmp, o1, o2)) goto exception_trap;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_BITW:
        case OP_BITW: {
            SQObjectPtr tmp;
            // a3 selects the bitwise operation; the operands are register a2 then register a1.
            if (!BitwiseOp(_i_->a3, tmp, STK(_i_->a2), STK(_i_->a1))) goto exception_trap;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_CMP:
        case OP_CMP: {
            const SQObjectPtr &o1 = STK(_i_->a2);
            // a3 packs the comparison kind together with a flag marking a1 as an immediate
            // integer.
            SQInteger cmpop = _i_->a3 & ~SQ_IMMEDIATE_FLAG;
            if (_i_->a3 & SQ_IMMEDIATE_FLAG) {
                SQInteger i2 = _i_->a1;
                bool r;
                if (sq_type(o1) == OT_INTEGER) {
                    SQInteger i1 = _integer(o1);
                    // Any kind other than G, GE or L is treated as LE. With o1 = 3, a1 = 5 and
                    // kind L, the result is true.
                    r = cmpop == CMP_G ? i1 > i2 : cmpop == CMP_GE ? i1 >= i2 : cmpop == CMP_L ? i1 < i2 : i1 <= i2;
                } else {
                    SQObjectPtr imm(i2);
                    if (!CmpOp(cmpop, o1, imm, r)) goto exception_trap;
                }
                STK(_i_->a0).SetBool(r);
                continue;
            }
            const SQObjectPtr &o2 = STK(_i_->a1);
            // When both operands are integers, a three-way compare stores an integer -1, 0 or 1
            // and the other kinds store a bool. For 2 against 5, the three-way result is -1.
            if (sq_type(o1) == OT_INTEGER && sq_type(o2) == OT_INTEGER) {
                SQInteger i1 = _integer(o1), i2 = _integer(o2);
                bool r = cmpop == CMP_G ? i1 > i2 : cmpop == CMP_GE ? i1 >= i2 : cmpop == CMP_L ? i1 < i2 : i1 <= i2;
                if (cmpop == CMP_3W) STK(_i_->a0) = (SQInteger)(i1 < i2 ? -1 : (i1 == i2 ? 0 : 1));
                else STK(_i_->a0).SetBool(r);
                continue;
            }
            // Other operand types use ObjCmp for the three-way form and CmpOp for the rest, either
            // of which may fail and trap.
            if (_i_->a3 == CMP_3W) {
                SQInteger r;
                if (!ObjCmp(o1, o2, r)) goto exception_trap;
                STK(_i_->a0) = r;
                continue;
            }
            bool r;
            if (!CmpOp(_i_->a3, o1, o2, r)) goto exception_trap;
            STK(_i_->a0).SetBool(r);
            continue;
        }
        L_OP_JCMP:
        case OP_JCMP: {
            const SQObjectPtr &o1 = STK(_i_->a2);
            // a1 is the jump offset here, so the second operand is named by a0: a literal when the
            // immediate flag is set, otherwise a register.
            const SQObjectPtr &o2 = (_i_->a3 & SQ_IMMEDIATE_FLAG) ? LIT(_i_->a0) : STK(_i_->a0);
            SQInteger cmpop = _i_->a3 & SQ_CMPOP_MASK;
            bool r;
            if (sq_type(o1) == OT_INTEGER && sq_type(o2) == OT_INTEGER) {
                SQInteger i1 = _integer(o1), i2 = _integer(o2);
                switch (cmpop) {
                case CMP_G: r = i1 > i2; break;
                case CMP_GE: r = i1 >= i2; break;
                case CMP_L: r = i1 < i2; break;
                default: r = i1 <= i2; break;
                }
            } else if (!CmpOp(cmpop, o1, o2, r)) {
                goto exception_trap;
            }
            // The jump is taken when the result matches the jump-if-true flag. With the flag set
            // it jumps on true, with it clear on false. Backward jumps are interrupt points.
            if (r == ((_i_->a3 & SQ_JUMPIFTRUE_FLAG) != 0)) {
                ci->_ip += _i_->a1;
                if (_i_->a1 < 0) SQ_INTERRUPT_POINT();
            }
            SQ_DISPATCH();
        }
        L_OP_RETURN:
        case OP_RETURN:
            // The inline return requires a non-root, non-generator frame with no debug hook and no
            // active traps. The first open outer must also lie below this frame's base. Anything
            // else goes through Return.
            if (!ci->_root && !ci->_generator && !_debughook && ci->_etraps == 0 &&
                (!_openouters || _openouters->_idx < _stackbase)) {
                // Plain return into a script caller. The result is moved out
                // as a raw value: the result register may lie inside the
                // frame being released.
                SQInteger lastbase = _stackbase, lasttop = _top;
                SQInteger callerbase = ci->_prevstkbase;
                SQInteger target = ci->_target;
                // A raw null, so a SQ_NOREG return stores null into the caller's target.
                SQObject val;
                val._type = OT_NULL;
                val._unVal.raw = 0;
                if (_i_->a0 != SQ_NOREG) {
                    // The reference moves into val and the slot is cleared raw. The loop below
                    // then skips it, so the count is never touched.
                    SQObjectPtr &src = _stack[lastbase + _i_->a1];
                    val = src;
                    src._type = OT_NULL;
                    src._unVal.raw = 0;
                }
                _stackbase = callerbase;
                _top = ci->_prevtop;
                CallInfo *done = ci;
                // Pops the frame. The frame was not a root frame, so a caller frame lies below it
                // and becomes ci.
                ci = &_callsstack[--_callsstacksize - 1];
                // Only references need releasing: registers are always
                // written before they are read.
                for (SQObjectPtr *r = _stack + lastbase, *end = _stack + lasttop; r < end; r++)
                    if (ISREFCOUNTED(r->_type)) r->Null();
                // dst takes over val's reference directly. Its previous contents are released only
                // after the new value is in place.
                if (target != -1) {
                    SQObjectPtr &dst = _stack[callerbase + target];
                    SQObjectType ot = dst._type;
                    SQObjectValue ov = dst._unVal;
                    dst._type = val._type;
                    dst._unVal = val._unVal;
                    sq_releaseobj(ot, ov);
                } else {
                    // With no target register, the moved result is released here.
                    sq_releaseobj(val._type, val._unVal);
                }
                // done still points at the popped CallInfo slot. This drops that slot's reference
                // to the closure.
                done->_closure.Null();
                SQ_DISPATCH();
            }
            if (ci->_generator) KillGenerator(ci->_generator);
            // True means the root frame has returned with outres filled, so control goes back to
            // the host.
            if (Return(_i_->a0, _i_->a1, outres)) return true;
            continue;
        L_OP_JMP:
        case OP_JMP:
            // Backward jumps are loop back edges and count toward the interrupt hook. Forward
            // jumps do not.
            ci->_ip += _i_->a1;
            if (_i_->a1 < 0) SQ_INTERRUPT_POINT();
            SQ_DISPATCH();
        L_OP_JZ:
        case OP_JZ:
            if (sq_isfalse(STK(_i_->a0))) ci->_ip += _i_->a1;
            SQ_DISPATCH();
        L_OP_JNZ:
        case OP_JNZ:
            if (!sq_isfalse(STK(_i_->a0))) {
                ci->_ip += _i_->a1;
                if (_i_->a1 < 0) SQ_INTERRUPT_POINT();
            }
            SQ_DISPATCH();
        L_OP_AND:
        case OP_AND:
            // AND short-circuits: a false left value is copied to a0 and the right operand's code
            // is skipped. Otherwise execution falls into that code. OR mirrors this for true
            // values.
            if (sq_isfalse(STK(_i_->a2))) {
                if (_i_->a0 != _i_->a2) STK(_i_->a0) = STK(_i_->a2);
                ci->_ip += _i_->a1;
            }
            SQ_DISPATCH();
        L_OP_OR:
        case OP_OR:
            if (!sq_isfalse(STK(_i_->a2))) {
                if (_i_->a0 != _i_->a2) STK(_i_->a0) = STK(_i_->a2);
                ci->_ip += _i_->a1;
            }
            SQ_DISPATCH();
        L_OP_NEG:
        case OP_NEG: {
            const SQObjectPtr &o = STK(_i_->a1);
            if (sq_type(o) == OT_INTEGER) {
                // Negating through unsigned arithmetic makes the smallest integer negate to itself
                // instead of overflowing.
                STK(_i_->a0) = (SQInteger)(0 - (SQUnsignedInteger)_integer(o));
                continue;
            }
            if (sq_type(o) == OT_FLOAT) {
                STK(_i_->a0) = -_float(o);
                continue;
            }
            SQObjectPtr tmp;
            if (!NegOp(tmp, o)) goto exception_trap;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_NOT:
        case OP_NOT: STK(_i_->a0).SetBool(sq_isfalse(STK(_i_->a1))); SQ_DISPATCH();
        L_OP_BWNOT:
        case OP_BWNOT: {
            const SQObjectPtr &o = STK(_i_->a1);
            // Bitwise not accepts only integers; any other type raises an error with no metamethod
            // attempt.
            if (sq_type(o) != OT_INTEGER) {
                Raise_Error("attempt to perform a bitwise op on a %s", sq_typename(o));
                goto exception_trap;
            }
            STK(_i_->a0) = (SQInteger)(~_integer(o));
            SQ_DISPATCH();
        }
        L_OP_GETOUTER:
        case OP_GETOUTER: {
            // Outer variable a1 of the running closure, read and written through the outer's value
            // pointer.
            SQOuter *o = _outer(_closure(ci->_closure)->_outervalues[(size_t)_i_->a1]);
            STK(_i_->a0) = *o->_valptr;
            SQ_DISPATCH();
        }
        L_OP_SETOUTER:
        case OP_SETOUTER: {
            SQOuter *o = _outer(_closure(ci->_closure)->_outervalues[(size_t)_i_->a1]);
            *o->_valptr = STK(_i_->a2);
            if (_i_->a0 != SQ_NOREG) STK(_i_->a0) = STK(_i_->a2);
            SQ_DISPATCH();
        }
        L_OP_NEWOBJ:
        case OP_NEWOBJ:
            switch (_i_->a3) {
            // For tables, a1 is passed to Create. For arrays, a1 reserves capacity in an empty
            // array that APPENDARRAY then fills. Every other kind goes to CreateClass with a1 and
            // a2.
            case NOT_TABLE: STK(_i_->a0) = SQObjectPtr(SQTable::Create(_sharedstate, _i_->a1)); continue;
            case NOT_ARRAY: {
                SQArray *a = SQArray::Create(_sharedstate, 0);
                a->_values.reserve((size_t)_i_->a1);
                STK(_i_->a0) = SQObjectPtr(a);
                continue;
            }
            default: {
                SQObjectPtr tmp;
                if (!CreateClass(_i_->a1, _i_->a2, tmp)) goto exception_trap;
                STK(_i_->a0) = std::move(tmp);
                continue;
            }
            }
        L_OP_APPENDARRAY:
        case OP_APPENDARRAY: {
            SQObjectPtr val;
            // a2 says how a1 encodes the element: a register, a literal, an inline integer, inline
            // float bits, or by default a bool.
            switch (_i_->a2) {
            case AAT_STACK: val = STK(_i_->a1); break;
            case AAT_LITERAL: val = LIT(_i_->a1); break;
            case AAT_INT: val = (SQInteger)_i_->a1; break;
            case AAT_FLOAT: {
                SQFloat f;
                memcpy(&f, &_i_->a1, sizeof(f));
                val = f;
                break;
            }
            default: val.SetBool(_i_->a1 != 0); break;
            }
            // The target array is the register a0 object built by NEWOBJ.
            _array(STK(_i_->a0))->Append(val);
            continue;
        }
        L_OP_COMPARITH:
        case OP_COMPARITH: {
            // a1 packs two registers: the object in the high 16 bits and the key in the low 16.
            // For example, 0x00030005 means object register 3 and key register 5. The sequence is
            // Get, ArithOp with operator a3, then Set. A failing Set leaves the computed value
            // unstored.
            SQInteger selfidx = (SQInteger)(((uint32_t)_i_->a1) >> 16);
            SQObjectPtr self = STK(selfidx), key = STK(_i_->a1 & 0xFFFF), val = STK(_i_->a2), cur, res;
            if (!Get(self, key, cur, 0, selfidx)) goto exception_trap;
            if (!ArithOp(_i_->a3, res, cur, val)) goto exception_trap;
            if (!Set(self, key, res, selfidx)) goto exception_trap;
            STK(_i_->a0) = std::move(res);
            continue;
        }
        L_OP_INC:
        case OP_INC:
        L_OP_PINC:
        case OP_PINC: {
            // a3 holds a signed 8-bit step, so 0xFF means -1. The final flag makes DerefInc yield
            // the old value for the postfix form.
            SQObjectPtr tmp, incr((SQInteger)(int8_t)_i_->a3);
            if (!DerefInc('+', tmp, STK(_i_->a1), STK(_i_->a2), incr, _i_->op == OP_PINC, _i_->a1)) goto exception_trap;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_INCL:
        case OP_INCL:
        L_OP_PINCL:
        case OP_PINCL: {
            // The local variable in register a1 is updated in place. An integer changes with
            // wraparound: PINCL yields the old value, and INCL yields the new one unless a0 is the
            // same register.
            SQObjectPtr &a = STK(_i_->a1);
            SQInteger d = (int8_t)_i_->a3;
            if (sq_type(a) == OT_INTEGER) {
                SQInteger old = _integer(a);
                _integer(a) = (SQInteger)((SQUnsignedInteger)old + (SQUnsignedInteger)d);
                if (_i_->op == OP_PINCL) STK(_i_->a0) = old;
                else if (_i_->a0 != _i_->a1) STK(_i_->a0) = _integer(a);
                SQ_DISPATCH();
            }
            // Non-integers fall back to ArithOp '+', writing the sum into a1 and the old value or
            // the sum into a0.
            SQObjectPtr old = a, res, incr(d);
            if (!ArithOp('+', res, old, incr)) goto exception_trap;
            STK(_i_->a1) = res;
            STK(_i_->a0) = _i_->op == OP_PINCL ? old : res;
            continue;
        }
        L_OP_EXISTS:
        case OP_EXISTS: STK(_i_->a0).SetBool(ObjExists(STK(_i_->a1), STK(_i_->a2))); SQ_DISPATCH();
        L_OP_INSTANCEOF:
        case OP_INSTANCEOF: {
            bool r;
            if (!InstanceOf(STK(_i_->a1), STK(_i_->a2), r)) goto exception_trap;
            STK(_i_->a0).SetBool(r);
            SQ_DISPATCH();
        }
        L_OP_CLOSURE:
        case OP_CLOSURE: {
            SQClosure *c = _closure(ci->_closure);
            // The nested prototype a1 of the running function. a2 is passed on to MakeClosure.
            SQFunctionProto *fp = _funcproto(c->_function->_functions[(size_t)_i_->a1]);
            SQObjectPtr tmp;
            if (!MakeClosure(tmp, fp, _i_->a2)) goto exception_trap;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_YIELD:
        case OP_YIELD: {
            // Only frames running a generator may yield. The value is copied before YieldGenerator
            // and LeaveFrame change the stack.
            SQGenerator *g = ci->_generator;
            if (!g) {
                Raise_Error("trying to yield outside a generator");
                goto exception_trap;
            }
            SQObjectPtr val;
            if (_i_->a0 != SQ_NOREG) val = STK(_i_->a1);
            bool root = ci->_root;
            SQInteger target = ci->_target;
            YieldGenerator(g);
            LeaveFrame();
            // A generator resumed by the host through ET_RESUME_GENERATOR hands its value back
            // here. One resumed by OP_RESUME stores it into the resumer's target register, which
            // STK addresses once LeaveFrame has restored that frame.
            if (root) {
                outres = std::move(val);
                return true;
            }
            if (target != -1) STK(target) = std::move(val);
            continue;
        }
        L_OP_RESUME:
        case OP_RESUME: {
            // Held as a copy. ResumeGenerator gets a0 as the register that will receive the
            // yielded value.
            SQObjectPtr o = STK(_i_->a1);
            if (sq_type(o) != OT_GENERATOR) {
                Raise_Error("trying to resume a '%s',only genenerator can be resumed", sq_typename(o));
                goto exception_trap;
            }
            if (!ResumeGenerator(_generator(o), _i_->a0)) goto exception_trap;
            continue;
        }
        L_OP_FOREACH:
        case OP_FOREACH: {
            int jump = 0;
            // jump starts at 0, and the offset FOREACH_OP leaves in it is added to ip.
            if (!FOREACH_OP(_i_->a0, _i_->a2, _i_->a1, jump)) goto exception_trap;
            ci->_ip += jump;
            SQ_DISPATCH();
        }
        L_OP_POSTFOREACH:
        case OP_POSTFOREACH: {
            const SQObjectPtr &c = STK(_i_->a0);
            // Leaves the loop by offset a1 once the generator being iterated is dead.
            if (sq_type(c) == OT_GENERATOR && _generator(c)->_state == SQGenerator::eDead) ci->_ip += _i_->a1;
            SQ_DISPATCH();
        }
        L_OP_CLONE:
        case OP_CLONE: {
            SQObjectPtr tmp;
            if (!Clone(STK(_i_->a1), tmp)) goto exception_trap;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_TYPEOF:
        case OP_TYPEOF: {
            SQObjectPtr tmp;
            if (!TypeOf(STK(_i_->a1), tmp)) goto exception_trap;
            STK(_i_->a0) = std::move(tmp);
            continue;
        }
        L_OP_PUSHTRAP:
        case OP_PUSHTRAP: {
            // Each trap saves the base, the top, the handler address relative to the next
            // instruction, and the register for the caught error. Traps live on one VM-wide stack,
            // and the per-frame count tells unwinding how many belong to each frame.
            SQExceptionTrap t;
            t._stackbase = _stackbase;
            t._stacksize = _top;
            t._ip = ci->_ip + _i_->a1;
            t._extarget = _i_->a0;
            _etraps.push_back(t);
            ci->_etraps++;
            SQ_DISPATCH();
        }
        L_OP_POPTRAP:
        case OP_POPTRAP:
            // Pops up to a0 traps, but never more than this frame owns.
            for (int n = 0; n < _i_->a0 && ci->_etraps > 0; n++) {
                _etraps.pop_back();
                ci->_etraps--;
            }
            SQ_DISPATCH();
        L_OP_THROW:
        case OP_THROW:
            // The thrown value becomes _lasterror. Clearing _errornotified lets the handler below
            // report it.
            _lasterror = STK(_i_->a0);
            _errornotified = false;
            goto exception_trap;
        L_OP_GETBASE:
        case OP_GETBASE: {
            // The closure's base class, or null when it has none.
            SQClass *b = _closure(ci->_closure)->_base;
            if (b) STK(_i_->a0) = SQObjectPtr(b);
            else STK(_i_->a0).Null();
            SQ_DISPATCH();
        }
        L_OP_CLOSE:
        case OP_CLOSE:
            // Closes open outers from register a1 of this frame upward. This is skipped when none
            // are open.
            if (_openouters) CloseOuters(_stackbase + _i_->a1);
            SQ_DISPATCH();
        default:
            Raise_Error("invalid instruction");
            goto exception_trap;
        }
    }

// First a scan checks whether any frame of this execution, down to the root frame or rootcss,
// holds a trap. While an interrupt is active the error is uncatchable and the scan is skipped. The
// handler is called once per error: when nothing catches it and errors are raised, or for every
// exception when notify-all is set.
exception_trap : {
    SQObjectPtr currerror = _lasterror;
    bool handled = false;
    const bool uncatchable = _sharedstate->_interrupted;
    for (SQInteger i = _callsstacksize - 1; !uncatchable && i >= rootcss && i >= 0; i--) {
        const CallInfo &c = _callsstack[i];
        if (c._etraps > 0) {
            handled = true;
            break;
        }
        if (c._root) break;
    }
    if (!_errornotified && ((!handled && raiseerror) || _sharedstate->_notifyallexceptions))
        CallErrorHandler(currerror);
    // Unwinds from the top frame. A frame with traps resumes at its newest one: base and top are
    // restored, the error goes into the trap register, and dispatch restarts. Frames without traps
    // are left, killing any generator first. Unwinding stops after the root frame or at rootcss.
    while (ci && _callsstacksize > rootcss) {
        if (ci->_etraps > 0 && !uncatchable) {
            SQExceptionTrap t = _etraps.back();
            _etraps.pop_back();
            ci->_etraps--;
            ci->_ip = t._ip;
            SQInteger last_top = _top;
            _top = t._stacksize;
            _stackbase = t._stackbase;
            // Slots between the restored top and the old top are nulled, dropping the references
            // they held.
            for (SQInteger n = _top; n < last_top; n++) _stack[n].Null();
            _stack[_stackbase + t._extarget] = currerror;
            _errornotified = false;
            goto exception_restore;
        }
        if (ci->_generator) KillGenerator(ci->_generator);
        bool exitafter = ci->_root;
        LeaveFrame();
        if (exitafter) break;
    }
    // _lasterror is set back to the caught error, so the host sees it after a false return.
    _lasterror = currerror;
    return false;
}
}
