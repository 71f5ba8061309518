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

static const SQInteger kMaxNativeDepth = 100;

#define STK(a) _stack[_stackbase + (a)]
#define LIT(a) ci->_literals[(a)]

namespace {

struct NestGuard {
    explicit NestGuard(SQVM *vm) : v(vm)
    {
        v->_sharedstate->_nativedepth++;
        v->_nnativecalls++;
    }
    ~NestGuard()
    {
        v->_sharedstate->_nativedepth--;
        v->_nnativecalls--;
    }
    NestGuard(const NestGuard &) = delete;
    NestGuard &operator=(const NestGuard &) = delete;
    SQVM *v;
};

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

// Reads a member of an instance through its class member map.
inline bool InstanceMember(SQInstance *inst, const SQString *key, SQObjectPtr &dest)
{
    SQTable::HashNode *n = inst->_class->_members->GetStr(key);
    if (!n) return false;
    SQInteger idx = _member_idx(n->val);
    dest = sq_realval(_isfield(n->val) ? inst->_values[idx] : inst->_class->_methods[(size_t)idx].val);
    return true;
}

} // namespace

bool SQVM::Execute(const SQObjectPtr &closurein, SQInteger nargs, SQInteger stackbase, SQObjectPtr &outres,
                   SQBool raiseerror, ExecutionType et)
{
    if (_sharedstate->_nativedepth >= kMaxNativeDepth) return Raise_Error("Native stack overflow");
    NestGuard guard(this);
    SQInteger rootcss = _callsstacksize;
    switch (et) {
    case ET_CALL: {
        SQObjectPtr closure = closurein;
        if (!StartCall(_closure(closure), -1, nargs, stackbase, false, &outres)) {
            if (raiseerror && !_errornotified) CallErrorHandler(_lasterror);
            return false;
        }
        if (_callsstacksize == rootcss) return true; // a generator function: outres is the generator
        ci->_root = true;
        break;
    }
    case ET_RESUME_GENERATOR:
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
        if (et == ET_RESUME_THROW_VM) {
            _errornotified = false;
            goto exception_trap;
        }
        break;
    }

exception_restore:
    for (;;) {
        const SQInstruction &_i_ = *ci->_ip++;
        switch (_i_.op) {
        case OP_LINE:
            if (_debughook) CallDebugHook('l', _i_.a1);
            continue;
        case OP_LOAD: STK(_i_.a0) = LIT(_i_.a1); continue;
        case OP_LOADINT: STK(_i_.a0) = (SQInteger)_i_.a1; continue;
        case OP_LOADFLOAT: {
            SQFloat f;
            memcpy(&f, &_i_.a1, sizeof(f));
            STK(_i_.a0) = f;
            continue;
        }
        case OP_DLOAD:
            STK(_i_.a0) = LIT(_i_.a1);
            STK(_i_.a2) = LIT(_i_.a3);
            continue;
        case OP_LOADNULLS:
            for (int32_t n = 0; n < _i_.a1; n++) STK(_i_.a0 + n).Null();
            continue;
        case OP_LOADBOOL: STK(_i_.a0).SetBool(_i_.a1 != 0); continue;
        case OP_LOADROOT: {
            SQObjectPtr root = GetClosureRoot();
            STK(_i_.a0) = root;
            continue;
        }
        case OP_MOVE: STK(_i_.a0) = STK(_i_.a1); continue;
        case OP_DMOVE:
            STK(_i_.a0) = STK(_i_.a1);
            STK(_i_.a2) = STK(_i_.a3);
            continue;
        case OP_TAILCALL:
        case OP_CALL: {
            SQObjectPtr clo = STK(_i_.a1);
            SQInteger target = _i_.a0 == SQ_NOREG ? -1 : _i_.a0;
            switch (sq_type(clo)) {
            case OT_CLOSURE: {
                SQClosure *c = _closure(clo);
                if (_i_.op == OP_TAILCALL && !c->_function->_bgenerator && !ci->_generator && ci->_etraps == 0) {
                    SQInteger nargs = _i_.a3;
                    SQInteger argbase = _stackbase + _i_.a2;
                    if (_openouters) CloseOuters(_stackbase);
                    for (SQInteger n = 0; n < nargs; n++) _stack[_stackbase + n] = std::move(_stack[argbase + n]);
                    for (SQInteger n = _stackbase + nargs; n < _top; n++) _stack[n].Null();
                    if (!StartCall(c, ci->_target, nargs, _stackbase, true, nullptr)) goto exception_trap;
                    continue;
                }
                if (!StartCall(c, target, _i_.a3, _stackbase + _i_.a2, false, nullptr)) goto exception_trap;
                continue;
            }
            case OT_NATIVECLOSURE: {
                bool suspend = false, tailcall = false;
                SQObjectPtr ret;
                if (!CallNative(_nativeclosure(clo), _i_.a3, _stackbase + _i_.a2, ret, (SQInt32)target, suspend,
                                tailcall))
                    goto exception_trap;
                if (suspend) {
                    _suspended = true;
                    _suspended_target = target;
                    outres = ret;
                    return true;
                }
                if (target != -1) STK(target) = std::move(ret);
                continue;
            }
            case OT_CLASS: {
                SQObjectPtr inst, ctor;
                if (!CreateClassInstance(_class(clo), inst, ctor)) goto exception_trap;
                if (target != -1) STK(target) = inst;
                if (sq_type(ctor) == OT_NULL) continue;
                STK(_i_.a2) = inst;
                if (sq_type(ctor) == OT_CLOSURE) {
                    if (!StartCall(_closure(ctor), -1, _i_.a3, _stackbase + _i_.a2, false, nullptr))
                        goto exception_trap;
                    continue;
                }
                if (sq_type(ctor) == OT_NATIVECLOSURE) {
                    bool suspend = false, tailcall = false;
                    SQObjectPtr ret;
                    if (!CallNative(_nativeclosure(ctor), _i_.a3, _stackbase + _i_.a2, ret, -1, suspend, tailcall))
                        goto exception_trap;
                    continue;
                }
                Raise_Error("attempt to call '%s'", sq_typename(ctor));
                goto exception_trap;
            }
            case OT_TABLE:
            case OT_USERDATA:
            case OT_INSTANCE: {
                SQObjectPtr closure;
                if (GetMetaMethod(clo, MT_CALL, closure)) {
                    SQInteger nargs = _i_.a3;
                    Push(clo);
                    for (SQInteger n = 0; n < nargs; n++) {
                        SQObjectPtr a = STK(_i_.a2 + n);
                        Push(a);
                    }
                    SQObjectPtr ret;
                    if (!CallMetaMethod(closure, nargs + 1, ret)) goto exception_trap;
                    if (target != -1) STK(target) = std::move(ret);
                    continue;
                }
                break;
            }
            default: break;
            }
            Raise_Error("attempt to call '%s'", sq_typename(clo));
            goto exception_trap;
        }
        case OP_PREPCALL:
        case OP_PREPCALLK: {
            const SQObjectPtr &key = _i_.op == OP_PREPCALLK ? LIT(_i_.a1) : STK(_i_.a1);
            const SQObjectPtr &o = STK(_i_.a2);
            if (sq_type(key) == OT_STRING) {
                if (sq_type(o) == OT_TABLE) {
                    SQTable::HashNode *n = _table(o)->GetStr(_string(key));
                    if (n) {
                        SQObjectPtr tmp = sq_realval(n->val);
                        STK(_i_.a3) = STK(_i_.a2);
                        STK(_i_.a0) = std::move(tmp);
                        continue;
                    }
                } else if (sq_type(o) == OT_INSTANCE) {
                    SQObjectPtr tmp;
                    if (InstanceMember(_instance(o), _string(key), tmp)) {
                        STK(_i_.a3) = STK(_i_.a2);
                        STK(_i_.a0) = std::move(tmp);
                        continue;
                    }
                }
            }
            SQObjectPtr self = o, k = key, tmp;
            if (!Get(self, k, tmp, 0, _i_.a2)) goto exception_trap;
            STK(_i_.a3) = self;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_GETK: {
            const SQObjectPtr &key = LIT(_i_.a1);
            const SQObjectPtr &o = STK(_i_.a2);
            if (sq_type(key) == OT_STRING) {
                if (sq_type(o) == OT_TABLE) {
                    SQTable::HashNode *n = _table(o)->GetStr(_string(key));
                    if (n) {
                        STK(_i_.a0) = sq_realval(n->val);
                        continue;
                    }
                } else if (sq_type(o) == OT_INSTANCE) {
                    SQObjectPtr tmp;
                    if (InstanceMember(_instance(o), _string(key), tmp)) {
                        STK(_i_.a0) = std::move(tmp);
                        continue;
                    }
                }
            }
            SQObjectPtr self = o, k = key, tmp;
            if (!Get(self, k, tmp, 0, _i_.a2)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_GET: {
            const SQObjectPtr &o = STK(_i_.a1);
            const SQObjectPtr &key = STK(_i_.a2);
            if (sq_type(o) == OT_TABLE) {
                if (sq_type(key) != OT_NULL) {
                    SQTable::HashNode *n = _table(o)->GetNode(key);
                    if (n) {
                        STK(_i_.a0) = sq_realval(n->val);
                        continue;
                    }
                }
            } else if (sq_type(o) == OT_ARRAY && sq_type(key) == OT_INTEGER) {
                SQInteger idx = _integer(key);
                SQArray *a = _array(o);
                if (idx >= 0 && idx < a->Size()) {
                    STK(_i_.a0) = sq_realval(a->_values[(size_t)idx]);
                    continue;
                }
            }
            SQObjectPtr self = o, k = key, tmp;
            if (!Get(self, k, tmp, 0, _i_.a1)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_SET: {
            const SQObjectPtr &o = STK(_i_.a1);
            const SQObjectPtr &key = STK(_i_.a2);
            bool done = false;
            if (sq_type(o) == OT_TABLE) {
                if (sq_type(key) != OT_NULL) {
                    SQTable::HashNode *n = _table(o)->GetNode(key);
                    if (n) {
                        n->val = STK(_i_.a3);
                        done = true;
                    }
                }
            } else if (sq_type(o) == OT_ARRAY && sq_type(key) == OT_INTEGER) {
                SQInteger idx = _integer(key);
                SQArray *a = _array(o);
                if (idx >= 0 && idx < a->Size()) {
                    a->_values[(size_t)idx] = STK(_i_.a3);
                    done = true;
                }
            }
            if (!done) {
                SQObjectPtr self = o, k = key, val = STK(_i_.a3);
                if (!Set(self, k, val, _i_.a1)) goto exception_trap;
            }
            if (_i_.a0 != SQ_NOREG) STK(_i_.a0) = STK(_i_.a3);
            continue;
        }
        case OP_NEWSLOT: {
            SQObjectPtr self = STK(_i_.a1), key = STK(_i_.a2), val = STK(_i_.a3);
            if (!NewSlot(self, key, val, false)) goto exception_trap;
            if (_i_.a0 != SQ_NOREG) STK(_i_.a0) = val;
            continue;
        }
        case OP_NEWSLOTA: {
            SQObjectPtr self = STK(_i_.a1), key = STK(_i_.a2), val = STK(_i_.a3), attrs;
            if (_i_.a0 & NEW_SLOT_ATTRIBUTES_FLAG) attrs = STK(_i_.a2 - 1);
            if (!NewSlotA(self, key, val, attrs, (_i_.a0 & NEW_SLOT_STATIC_FLAG) != 0, false)) goto exception_trap;
            continue;
        }
        case OP_DELETE: {
            SQObjectPtr self = STK(_i_.a1), key = STK(_i_.a2), res;
            if (!DeleteSlot(self, key, res)) goto exception_trap;
            STK(_i_.a0) = std::move(res);
            continue;
        }
        case OP_EQ:
        case OP_NE: {
            bool r = IsEqual(STK(_i_.a2), _i_.a3 ? LIT(_i_.a1) : STK(_i_.a1));
            STK(_i_.a0).SetBool(_i_.op == OP_EQ ? r : !r);
            continue;
        }
        case OP_ADD: {
            const SQObjectPtr &o1 = STK(_i_.a2), &o2 = STK(_i_.a1);
            SQInteger tmask = _RAW_TYPE(o1._type) | _RAW_TYPE(o2._type);
            if (tmask == _RT_INTEGER) {
                SQInteger r = (SQInteger)((SQUnsignedInteger)_integer(o1) + (SQUnsignedInteger)_integer(o2));
                STK(_i_.a0) = r;
                continue;
            }
            if (tmask == _RT_FLOAT || tmask == (_RT_FLOAT | _RT_INTEGER)) {
                SQFloat r = tofloat(o1) + tofloat(o2);
                STK(_i_.a0) = r;
                continue;
            }
            SQObjectPtr tmp;
            if (!ArithOp('+', tmp, o1, o2)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_SUB: {
            const SQObjectPtr &o1 = STK(_i_.a2), &o2 = STK(_i_.a1);
            SQInteger tmask = _RAW_TYPE(o1._type) | _RAW_TYPE(o2._type);
            if (tmask == _RT_INTEGER) {
                SQInteger r = (SQInteger)((SQUnsignedInteger)_integer(o1) - (SQUnsignedInteger)_integer(o2));
                STK(_i_.a0) = r;
                continue;
            }
            if (tmask == _RT_FLOAT || tmask == (_RT_FLOAT | _RT_INTEGER)) {
                SQFloat r = tofloat(o1) - tofloat(o2);
                STK(_i_.a0) = r;
                continue;
            }
            SQObjectPtr tmp;
            if (!ArithOp('-', tmp, o1, o2)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_MUL: {
            const SQObjectPtr &o1 = STK(_i_.a2), &o2 = STK(_i_.a1);
            SQInteger tmask = _RAW_TYPE(o1._type) | _RAW_TYPE(o2._type);
            if (tmask == _RT_INTEGER) {
                SQInteger r = (SQInteger)((SQUnsignedInteger)_integer(o1) * (SQUnsignedInteger)_integer(o2));
                STK(_i_.a0) = r;
                continue;
            }
            if (tmask == _RT_FLOAT || tmask == (_RT_FLOAT | _RT_INTEGER)) {
                SQFloat r = tofloat(o1) * tofloat(o2);
                STK(_i_.a0) = r;
                continue;
            }
            SQObjectPtr tmp;
            if (!ArithOp('*', tmp, o1, o2)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_DIV:
        case OP_MOD: {
            SQObjectPtr tmp;
            if (!ArithOp(_i_.op == OP_DIV ? '/' : '%', tmp, STK(_i_.a2), STK(_i_.a1))) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_BITW: {
            SQObjectPtr tmp;
            if (!BitwiseOp(_i_.a3, tmp, STK(_i_.a2), STK(_i_.a1))) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_CMP: {
            const SQObjectPtr &o1 = STK(_i_.a2), &o2 = STK(_i_.a1);
            if (_i_.a3 == CMP_3W) {
                SQInteger r;
                if (!ObjCmp(o1, o2, r)) goto exception_trap;
                STK(_i_.a0) = r;
                continue;
            }
            bool r;
            if (!CmpOp(_i_.a3, o1, o2, r)) goto exception_trap;
            STK(_i_.a0).SetBool(r);
            continue;
        }
        case OP_JCMP: {
            const SQObjectPtr &o1 = STK(_i_.a2), &o2 = STK(_i_.a0);
            bool r;
            if (sq_type(o1) == OT_INTEGER && sq_type(o2) == OT_INTEGER) {
                SQInteger i1 = _integer(o1), i2 = _integer(o2);
                switch (_i_.a3) {
                case CMP_G: r = i1 > i2; break;
                case CMP_GE: r = i1 >= i2; break;
                case CMP_L: r = i1 < i2; break;
                default: r = i1 <= i2; break;
                }
            } else if (!CmpOp(_i_.a3, o1, o2, r)) {
                goto exception_trap;
            }
            if (!r) ci->_ip += _i_.a1;
            continue;
        }
        case OP_RETURN:
            if (ci->_generator) KillGenerator(ci->_generator);
            if (Return(_i_.a0, _i_.a1, outres)) return true;
            continue;
        case OP_JMP: ci->_ip += _i_.a1; continue;
        case OP_JZ:
            if (sq_isfalse(STK(_i_.a0))) ci->_ip += _i_.a1;
            continue;
        case OP_JNZ:
            if (!sq_isfalse(STK(_i_.a0))) ci->_ip += _i_.a1;
            continue;
        case OP_AND:
            if (sq_isfalse(STK(_i_.a2))) {
                if (_i_.a0 != _i_.a2) STK(_i_.a0) = STK(_i_.a2);
                ci->_ip += _i_.a1;
            }
            continue;
        case OP_OR:
            if (!sq_isfalse(STK(_i_.a2))) {
                if (_i_.a0 != _i_.a2) STK(_i_.a0) = STK(_i_.a2);
                ci->_ip += _i_.a1;
            }
            continue;
        case OP_NEG: {
            const SQObjectPtr &o = STK(_i_.a1);
            if (sq_type(o) == OT_INTEGER) {
                STK(_i_.a0) = (SQInteger)(0 - (SQUnsignedInteger)_integer(o));
                continue;
            }
            if (sq_type(o) == OT_FLOAT) {
                STK(_i_.a0) = -_float(o);
                continue;
            }
            SQObjectPtr tmp;
            if (!NegOp(tmp, o)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_NOT: STK(_i_.a0).SetBool(sq_isfalse(STK(_i_.a1))); continue;
        case OP_BWNOT: {
            const SQObjectPtr &o = STK(_i_.a1);
            if (sq_type(o) != OT_INTEGER) {
                Raise_Error("attempt to perform a bitwise op on a %s", sq_typename(o));
                goto exception_trap;
            }
            STK(_i_.a0) = (SQInteger)(~_integer(o));
            continue;
        }
        case OP_GETOUTER: {
            SQOuter *o = _outer(_closure(ci->_closure)->_outervalues[(size_t)_i_.a1]);
            STK(_i_.a0) = *o->_valptr;
            continue;
        }
        case OP_SETOUTER: {
            SQOuter *o = _outer(_closure(ci->_closure)->_outervalues[(size_t)_i_.a1]);
            *o->_valptr = STK(_i_.a2);
            if (_i_.a0 != SQ_NOREG) STK(_i_.a0) = STK(_i_.a2);
            continue;
        }
        case OP_NEWOBJ:
            switch (_i_.a3) {
            case NOT_TABLE: STK(_i_.a0) = SQObjectPtr(SQTable::Create(_sharedstate, _i_.a1)); continue;
            case NOT_ARRAY: {
                SQArray *a = SQArray::Create(_sharedstate, 0);
                a->_values.reserve((size_t)_i_.a1);
                STK(_i_.a0) = SQObjectPtr(a);
                continue;
            }
            default: {
                SQObjectPtr tmp;
                if (!CreateClass(_i_.a1, _i_.a2, tmp)) goto exception_trap;
                STK(_i_.a0) = std::move(tmp);
                continue;
            }
            }
        case OP_APPENDARRAY: {
            SQObjectPtr val;
            switch (_i_.a2) {
            case AAT_STACK: val = STK(_i_.a1); break;
            case AAT_LITERAL: val = LIT(_i_.a1); break;
            case AAT_INT: val = (SQInteger)_i_.a1; break;
            case AAT_FLOAT: {
                SQFloat f;
                memcpy(&f, &_i_.a1, sizeof(f));
                val = f;
                break;
            }
            default: val.SetBool(_i_.a1 != 0); break;
            }
            _array(STK(_i_.a0))->Append(val);
            continue;
        }
        case OP_COMPARITH: {
            SQInteger selfidx = (SQInteger)(((uint32_t)_i_.a1) >> 16);
            SQObjectPtr self = STK(selfidx), key = STK(_i_.a1 & 0xFFFF), val = STK(_i_.a2), cur, res;
            if (!Get(self, key, cur, 0, selfidx)) goto exception_trap;
            if (!ArithOp(_i_.a3, res, cur, val)) goto exception_trap;
            if (!Set(self, key, res, selfidx)) goto exception_trap;
            STK(_i_.a0) = std::move(res);
            continue;
        }
        case OP_INC:
        case OP_PINC: {
            SQObjectPtr tmp, incr((SQInteger)(int8_t)_i_.a3);
            if (!DerefInc('+', tmp, STK(_i_.a1), STK(_i_.a2), incr, _i_.op == OP_PINC, _i_.a1)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_INCL:
        case OP_PINCL: {
            SQObjectPtr &a = STK(_i_.a1);
            SQInteger d = (int8_t)_i_.a3;
            if (sq_type(a) == OT_INTEGER) {
                SQInteger old = _integer(a);
                _integer(a) = (SQInteger)((SQUnsignedInteger)old + (SQUnsignedInteger)d);
                if (_i_.op == OP_PINCL) STK(_i_.a0) = old;
                else if (_i_.a0 != _i_.a1) STK(_i_.a0) = _integer(a);
                continue;
            }
            SQObjectPtr old = a, res, incr(d);
            if (!ArithOp('+', res, old, incr)) goto exception_trap;
            STK(_i_.a1) = res;
            STK(_i_.a0) = _i_.op == OP_PINCL ? old : res;
            continue;
        }
        case OP_EXISTS: STK(_i_.a0).SetBool(ObjExists(STK(_i_.a1), STK(_i_.a2))); continue;
        case OP_INSTANCEOF: {
            bool r;
            if (!InstanceOf(STK(_i_.a1), STK(_i_.a2), r)) goto exception_trap;
            STK(_i_.a0).SetBool(r);
            continue;
        }
        case OP_CLOSURE: {
            SQClosure *c = _closure(ci->_closure);
            SQFunctionProto *fp = _funcproto(c->_function->_functions[(size_t)_i_.a1]);
            SQObjectPtr tmp;
            if (!MakeClosure(tmp, fp, _i_.a2)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_YIELD: {
            SQGenerator *g = ci->_generator;
            if (!g) {
                Raise_Error("trying to yield outside a generator");
                goto exception_trap;
            }
            SQObjectPtr val;
            if (_i_.a0 != SQ_NOREG) val = STK(_i_.a1);
            bool root = ci->_root;
            SQInteger target = ci->_target;
            YieldGenerator(g);
            LeaveFrame();
            if (root) {
                outres = std::move(val);
                return true;
            }
            if (target != -1) STK(target) = std::move(val);
            continue;
        }
        case OP_RESUME: {
            SQObjectPtr o = STK(_i_.a1);
            if (sq_type(o) != OT_GENERATOR) {
                Raise_Error("trying to resume a '%s',only genenerator can be resumed", sq_typename(o));
                goto exception_trap;
            }
            if (!ResumeGenerator(_generator(o), _i_.a0)) goto exception_trap;
            continue;
        }
        case OP_FOREACH: {
            int jump = 0;
            if (!FOREACH_OP(_i_.a0, _i_.a2, _i_.a1, jump)) goto exception_trap;
            ci->_ip += jump;
            continue;
        }
        case OP_POSTFOREACH: {
            const SQObjectPtr &c = STK(_i_.a0);
            if (sq_type(c) == OT_GENERATOR && _generator(c)->_state == SQGenerator::eDead) ci->_ip += _i_.a1;
            continue;
        }
        case OP_CLONE: {
            SQObjectPtr tmp;
            if (!Clone(STK(_i_.a1), tmp)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_TYPEOF: {
            SQObjectPtr tmp;
            if (!TypeOf(STK(_i_.a1), tmp)) goto exception_trap;
            STK(_i_.a0) = std::move(tmp);
            continue;
        }
        case OP_PUSHTRAP: {
            SQExceptionTrap t;
            t._stackbase = _stackbase;
            t._stacksize = _top;
            t._ip = ci->_ip + _i_.a1;
            t._extarget = _i_.a0;
            _etraps.push_back(t);
            ci->_etraps++;
            continue;
        }
        case OP_POPTRAP:
            for (int n = 0; n < _i_.a0 && ci->_etraps > 0; n++) {
                _etraps.pop_back();
                ci->_etraps--;
            }
            continue;
        case OP_THROW:
            _lasterror = STK(_i_.a0);
            _errornotified = false;
            goto exception_trap;
        case OP_GETBASE: {
            SQClass *b = _closure(ci->_closure)->_base;
            if (b) STK(_i_.a0) = SQObjectPtr(b);
            else STK(_i_.a0).Null();
            continue;
        }
        case OP_CLOSE:
            if (_openouters) CloseOuters(_stackbase + _i_.a1);
            continue;
        default:
            Raise_Error("invalid instruction");
            goto exception_trap;
        }
    }

exception_trap : {
    SQObjectPtr currerror = _lasterror;
    bool handled = false;
    for (SQInteger i = _callsstacksize - 1; i >= rootcss && i >= 0; i--) {
        const CallInfo &c = _callsstack[i];
        if (c._etraps > 0) {
            handled = true;
            break;
        }
        if (c._root) break;
    }
    if (!_errornotified && ((!handled && raiseerror) || _sharedstate->_notifyallexceptions))
        CallErrorHandler(currerror);
    while (ci && _callsstacksize > rootcss) {
        if (ci->_etraps > 0) {
            SQExceptionTrap t = _etraps.back();
            _etraps.pop_back();
            ci->_etraps--;
            ci->_ip = t._ip;
            SQInteger last_top = _top;
            _top = t._stacksize;
            _stackbase = t._stackbase;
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
    _lasterror = currerror;
    return false;
}
}
