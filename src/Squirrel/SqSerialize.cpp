/*
 * Serialization of compiled functions (sq_writeclosure / sq_readclosure).
 * Loaded bytecode is untrusted: every operand is checked against the
 * function it belongs to before the function can run.
 */
#include "SqVM.h"

namespace {

// Markers that frame the stream: one before the header, one before each function prototype and one
// at the very end. The reader rejects the stream when any marker differs from these values.
const uint32_t kTagHead = 0x52495153; // "SQIR"
const uint32_t kTagPart = 0x54524150; // "PART"
const uint32_t kTagTail = 0x4C494154; // "TAIL"
// Upper bound for every count and string length read from a stream, 1 << 24 = 16,777,216. Count
// rejects negative or larger values, so a corrupt length never sizes a buffer beyond this many
// elements.
const SQInteger kMaxCount = (SQInteger)1 << 24;

// Writer sends a prototype tree to the host write callback. ok latches to false on the first short
// write or unsupported value, and every later write is then skipped, so callers check ok once at
// the end.
struct Writer {
    HSQUIRRELVM v;
    SQWRITEFUNC w;
    SQUserPointer up;
    bool ok = true;

    void Bytes(const void *p, SQInteger n)
    {
        // A write fails unless the callback reports exactly n bytes. Zero-length writes never
        // reach the callback.
        if (ok && n > 0 && w(up, (SQUserPointer)p, n) != n) ok = false;
    }
    // Values go out in host byte order with no conversion. The stream header records the sizes of
    // SQChar, SQInteger and SQFloat, so a reader built with different sizes refuses the stream.
    void U32(uint32_t x) { Bytes(&x, 4); }
    void I64(SQInteger x) { Bytes(&x, 8); }
    // Each value is a 32-bit type tag followed by its payload: strings as a length and then raw
    // chars, integers and bools as 8 bytes, floats as 4 bytes, and null as nothing. Any other type
    // fails the stream.
    void Object(const SQObject &o)
    {
        U32((uint32_t)sq_type(o));
        switch (sq_type(o)) {
        case OT_STRING:
            I64(_string(o)->_len);
            Bytes(_stringval(o), _string(o)->_len);
            break;
        case OT_INTEGER:
        case OT_BOOL: I64(_integer(o)); break;
        case OT_FLOAT: Bytes(&_float(o), 4); break;
        case OT_NULL: break;
        default: ok = false; break;
        }
    }
    // Fields are written in exactly the order Reader::Proto consumes them: the marker, the two
    // names, all eight counts, then each section, the raw instructions, nested prototypes, and
    // last the stack size and flags. A change here needs the same change in Reader::Proto.
    void Proto(const SQFunctionProto *f)
    {
        U32(kTagPart);
        Object(f->_sourcename);
        Object(f->_name);
        // All counts come before the sections, so the reader knows each loop length before it
        // reads that section.
        I64((SQInteger)f->_literals.size());
        I64((SQInteger)f->_parameters.size());
        I64((SQInteger)f->_outervalues.size());
        I64((SQInteger)f->_localvarinfos.size());
        I64((SQInteger)f->_lineinfos.size());
        I64((SQInteger)f->_defaultparams.size());
        I64((SQInteger)f->_instructions.size());
        I64((SQInteger)f->_functions.size());
        for (auto &l : f->_literals) Object(l);
        for (auto &p : f->_parameters) Object(p);
        for (auto &o : f->_outervalues) {
            U32((uint32_t)o._type);
            Object(o._name);
            I64(o._src);
        }
        for (auto &l : f->_localvarinfos) {
            Object(l._name);
            I64((SQInteger)l._pos);
            I64((SQInteger)l._start_op);
            I64((SQInteger)l._end_op);
        }
        for (auto &l : f->_lineinfos) {
            I64(l._line);
            I64(l._op);
        }
        for (SQInteger d : f->_defaultparams) I64(d);
        // Instructions are dumped as raw 8-byte structs, so the field layout of SQInstruction is
        // part of the stream format.
        Bytes(f->_instructions.data(), (SQInteger)(f->_instructions.size() * sizeof(SQInstruction)));
        // Nested prototypes are written depth first, inside the parent and before the parent's
        // stack size and flags.
        for (auto &fn : f->_functions) Proto(_funcproto(fn));
        I64(f->_stacksize);
        I64(f->_bgenerator ? 1 : 0);
        I64(f->_varparams ? 1 : 0);
    }
};

// Reader mirrors Writer. Once ok is false every further read yields zeros, so parsing continues
// without per-read checks and the caller tests ok at the end.
struct Reader {
    HSQUIRRELVM v;
    SQREADFUNC r;
    SQUserPointer up;
    bool ok = true;

    void Bytes(void *p, SQInteger n)
    {
        if (ok && n > 0 && r(up, p, n) != n) ok = false;
        // The destination is zero-filled after a failure, so a truncated U32 or I64 returns 0
        // rather than leftover bytes.
        if (!ok && n > 0) memset(p, 0, (size_t)n);
    }
    uint32_t U32()
    {
        uint32_t x = 0;
        Bytes(&x, 4);
        return x;
    }
    SQInteger I64()
    {
        SQInteger x = 0;
        Bytes(&x, 8);
        return x;
    }
    // A negative or oversized count fails the stream and returns 0, so the loops that use it run
    // zero times.
    SQInteger Count()
    {
        SQInteger n = I64();
        if (n < 0 || n > kMaxCount) ok = false;
        return ok ? n : 0;
    }
    // Reads a value in the form Writer::Object wrote it. An unknown type tag fails the stream and
    // the result is null.
    SQObjectPtr Object()
    {
        SQObjectPtr o;
        switch ((SQObjectType)U32()) {
        case OT_STRING: {
            SQInteger len = Count();
            // The buffer is sized from the already-checked length. The string is interned only if
            // every byte arrived.
            std::string s((size_t)len, '\0');
            Bytes(&s[0], len);
            if (ok) o = _ss(v)->MakeString(s.data(), len);
            break;
        }
        case OT_INTEGER: o = I64(); break;
        // Any nonzero 8-byte payload reads as true.
        case OT_BOOL: o = SQObjectPtr::Bool(I64() != 0); break;
        case OT_FLOAT: {
            SQFloat f;
            Bytes(&f, 4);
            o = f;
            break;
        }
        case OT_NULL: break;
        default: ok = false; break;
        }
        return o;
    }
    // Rebuilds one prototype and its nested ones. depth limits nesting to 200 levels, so a crafted
    // stream cannot recurse without bound. Returns null as soon as ok is false.
    SQObjectPtr Proto(int depth)
    {
        if (depth > 200 || U32() != kTagPart) ok = false;
        if (!ok) return SQObjectPtr();
        SQFunctionProto *f = SQFunctionProto::Create();
        // holder keeps a reference to the prototype while it is filled, and is the value returned.
        SQObjectPtr holder(f);
        f->_sourcename = Object();
        f->_name = Object();
        // Each declarator's initializer is a separate full-expression evaluated in order, so the
        // eight counts are consumed in the order Writer::Proto wrote them.
        SQInteger nlits = Count(), nparams = Count(), nouters = Count(), nlocals = Count(), nlines = Count(),
                  ndefs = Count(), ninstrs = Count(), nfuncs = Count();
        for (SQInteger i = 0; ok && i < nlits; i++) f->_literals.push_back(Object());
        for (SQInteger i = 0; ok && i < nparams; i++) f->_parameters.push_back(Object());
        for (SQInteger i = 0; ok && i < nouters; i++) {
            SQOuterVar o;
            // Any tag other than otOUTER becomes otLOCAL, so VerifyProto only ever sees these two
            // kinds.
            o._type = U32() == otOUTER ? otOUTER : otLOCAL;
            o._name = Object();
            o._src = I64();
            f->_outervalues.push_back(o);
        }
        for (SQInteger i = 0; ok && i < nlocals; i++) {
            SQLocalVarInfo l;
            l._name = Object();
            l._pos = (SQUnsignedInteger)I64();
            l._start_op = (SQUnsignedInteger)I64();
            l._end_op = (SQUnsignedInteger)I64();
            f->_localvarinfos.push_back(l);
        }
        for (SQInteger i = 0; ok && i < nlines; i++) {
            SQLineInfo l;
            l._line = I64();
            l._op = I64();
            f->_lineinfos.push_back(l);
        }
        for (SQInteger i = 0; ok && i < ndefs; i++) f->_defaultparams.push_back(I64());
        if (ok) {
            // ninstrs is capped by Count, so this allocation is at most 16,777,216 × 8 bytes.
            // Opcodes and operands are not checked here; VerifyProto checks them once the whole
            // tree has been read.
            f->_instructions.resize((size_t)ninstrs);
            Bytes(f->_instructions.data(), ninstrs * (SQInteger)sizeof(SQInstruction));
        }
        for (SQInteger i = 0; ok && i < nfuncs; i++) f->_functions.push_back(Proto(depth + 1));
        f->_stacksize = I64();
        f->_bgenerator = I64() != 0;
        f->_varparams = I64() != 0;
        // The parameter count comes from the number of parameter names rather than from the
        // stream. VerifyProto then requires at least 1 and no more than the stack size.
        f->_nparameters = (SQInteger)f->_parameters.size();
        return holder;
    }
};

// A register is valid when it lies inside this function's frame, 0 to _stacksize-1.
bool IsReg(const SQFunctionProto *f, SQInteger r) { return r >= 0 && r < f->_stacksize; }
// 0xFF is accepted as "no register". Because _stacksize is at most 255, it can never also be a
// real register.
bool IsRegOrNone(const SQFunctionProto *f, SQInteger r) { return r == SQ_NOREG || IsReg(f, r); }
bool IsLit(const SQFunctionProto *f, SQInteger k) { return k >= 0 && k < (SQInteger)f->_literals.size(); }

// The target is relative to the next instruction. At pos 10, offset -11 reaches 0 and offset 5
// reaches 16. The target must be an existing instruction index.
bool IsJump(const SQFunctionProto *f, SQInteger pos, SQInteger off)
{
    SQInteger t = pos + 1 + off;
    return t >= 0 && t < (SQInteger)f->_instructions.size();
}

// Checks that every instruction only touches registers, literals, outers
// and functions that exist, and every jump stays inside the function.
bool VerifyProto(const SQFunctionProto *f, const SQFunctionProto *parent)
{
    // The frame must hold every parameter, fit 8-bit register operands (at most 255), and have at
    // least one parameter, the `this` slot.
    if (f->_stacksize < f->_nparameters || f->_stacksize > 255 || f->_nparameters < 1) return false;
    // Requiring RETURN as the last instruction means straight-line execution can never run past
    // the end of the array.
    if (f->_instructions.empty() || f->_instructions.back().op != OP_RETURN) return false;
    // Outer variables capture from the enclosing function: otLOCAL names one of the parent's
    // registers, and otOUTER indexes the parent's outer list. A top-level prototype has no parent,
    // so it must have no outers.
    for (const SQOuterVar &o : f->_outervalues) {
        if (!parent) return false;
        if (o._type == otLOCAL && !IsReg(parent, o._src)) return false;
        if (o._type == otOUTER && (o._src < 0 || o._src >= (SQInteger)parent->_outervalues.size())) return false;
    }
    // Default parameter values are registers of the parent frame, so they are checked against the
    // parent.
    for (SQInteger d : f->_defaultparams)
        if (!parent || !IsReg(parent, d)) return false;
    SQInteger nouters = (SQInteger)f->_outervalues.size();
    SQInteger n = (SQInteger)f->_instructions.size();
    for (SQInteger pos = 0; pos < n; pos++) {
        const SQInstruction &i = f->_instructions[(size_t)pos];
        // Operands are widened to SQInteger so that sums such as a0 + a1 cannot wrap at 8 bits.
        SQInteger a0 = i.a0, a1 = i.a1, a2 = i.a2, a3 = i.a3;
        bool ok = true;
        switch (i.op) {
        case OP_LINE: break;
        case OP_LOAD: ok = IsReg(f, a0) && IsLit(f, a1); break;
        case OP_LOADINT:
        case OP_LOADFLOAT:
        case OP_LOADBOOL:
        case OP_LOADROOT:
        case OP_GETBASE: ok = IsReg(f, a0); break;
        case OP_DLOAD: ok = IsReg(f, a0) && IsLit(f, a1) && IsReg(f, a2) && IsLit(f, a3); break;
        // Clears registers a0 to a0+a1-1. For example, a0 = 3 and a1 = 2 passes with stack size 5
        // (registers 3 and 4) but fails with stack size 4.
        case OP_LOADNULLS: ok = IsReg(f, a0) && a1 >= 0 && a0 + a1 <= f->_stacksize; break;
        case OP_MOVE:
        case OP_NEG:
        case OP_NOT:
        case OP_BWNOT:
        case OP_CLONE:
        case OP_TYPEOF:
        case OP_RESUME: ok = IsReg(f, a0) && IsReg(f, a1); break;
        case OP_DMOVE: ok = IsReg(f, a0) && IsReg(f, a1) && IsReg(f, a2) && IsReg(f, a3); break;
        case OP_CALL:
        case OP_TAILCALL:
            // Arguments occupy a2 to a2+a3-1. At least one is required because the first is
            // `this`. For example, a2 = 4 and a3 = 3 needs a stack size of at least 7.
            ok = IsRegOrNone(f, a0) && IsReg(f, a1) && IsReg(f, a2) && a3 >= 1 && a2 + a3 <= f->_stacksize;
            break;
        case OP_PREPCALL: ok = IsReg(f, a0) && IsReg(f, a1) && IsReg(f, a2) && IsReg(f, a3); break;
        case OP_PREPCALLK: ok = IsReg(f, a0) && IsLit(f, a1) && IsReg(f, a2) && IsReg(f, a3); break;
        case OP_GETK: ok = IsReg(f, a0) && IsLit(f, a1) && IsReg(f, a2); break;
        case OP_GET:
        case OP_DELETE:
        case OP_EXISTS:
        case OP_INSTANCEOF:
        case OP_BITW: ok = IsReg(f, a0) && IsReg(f, a1) && IsReg(f, a2); break;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        // When a3 is nonzero, a1 is an immediate integer, so it gets no bounds check.
        case OP_MOD: ok = IsReg(f, a0) && (a3 || IsReg(f, a1)) && IsReg(f, a2); break;
        case OP_CMP: ok = IsReg(f, a0) && ((a3 & SQ_IMMEDIATE_FLAG) || IsReg(f, a1)) && IsReg(f, a2); break;
        case OP_INC:
        case OP_PINC: ok = IsReg(f, a0) && IsReg(f, a1) && IsReg(f, a2); break;
        case OP_INCL:
        case OP_PINCL: ok = IsReg(f, a0) && IsReg(f, a1); break;
        case OP_SET:
        case OP_NEWSLOT: ok = IsRegOrNone(f, a0) && IsReg(f, a1) && IsReg(f, a2) && IsReg(f, a3); break;
        case OP_SETK: ok = IsRegOrNone(f, a0) && IsLit(f, a1) && IsReg(f, a2) && IsReg(f, a3); break;
        case OP_NEWSLOTA:
            // With the attributes flag set, the attributes are read from r[a2-1], so a2 must be at
            // least 1.
            ok = IsReg(f, a1) && IsReg(f, a2) && IsReg(f, a3) && (!(a0 & NEW_SLOT_ATTRIBUTES_FLAG) || a2 >= 1);
            break;
        case OP_EQ:
        case OP_NE: ok = IsReg(f, a0) && IsReg(f, a2) && (a3 ? IsLit(f, a1) : IsReg(f, a1)); break;
        case OP_JCMP:
            // Under the immediate flag the a0 operand is a literal index. The comparison in the
            // low 6 bits must be one of the four ordering tests, so the three-way compare is
            // rejected here.
            ok = ((a3 & SQ_IMMEDIATE_FLAG) ? IsLit(f, a0) : IsReg(f, a0)) && IsReg(f, a2) && IsJump(f, pos, a1) &&
                 (a3 & SQ_CMPOP_MASK) <= CMP_LE;
            break;
        case OP_RETURN:
        case OP_YIELD: ok = a0 == SQ_NOREG || IsReg(f, a1); break;
        case OP_JMP: ok = IsJump(f, pos, a1); break;
        case OP_JZ:
        case OP_JNZ: ok = IsReg(f, a0) && IsJump(f, pos, a1); break;
        case OP_AND:
        case OP_OR: ok = IsReg(f, a0) && IsReg(f, a2) && IsJump(f, pos, a1); break;
        case OP_GETOUTER: ok = IsReg(f, a0) && a1 >= 0 && a1 < nouters; break;
        case OP_SETOUTER: ok = IsRegOrNone(f, a0) && a1 >= 0 && a1 < nouters && IsReg(f, a2); break;
        case OP_NEWOBJ:
            // For classes, the base is -1 or a register and the attributes are a register or none.
            // Tables and arrays skip this check.
            ok = IsReg(f, a0) && a3 <= NOT_CLASS && (a3 != NOT_CLASS || ((a1 == -1 || IsReg(f, a1)) && IsRegOrNone(f, a2)));
            // For tables and arrays, a1 is a size hint and must lie between 0 and kMaxCount.
            if (a3 != NOT_CLASS && (a1 < 0 || a1 > kMaxCount)) ok = false;
            break;
        case OP_APPENDARRAY:
            // The kind must be in range. Only register and literal kinds index anything; the int,
            // float and bool kinds carry the value itself in a1.
            ok = IsReg(f, a0) && a2 <= AAT_BOOL && (a2 != AAT_STACK || IsReg(f, a1)) && (a2 != AAT_LITERAL || IsLit(f, a1));
            break;
        case OP_COMPARITH:
            // a1 packs two registers: the object in the high 16 bits and the key in the low 16.
            // For example, 0x00030005 means r[3][r[5]].
            ok = IsReg(f, a0) && IsReg(f, (SQInteger)((uint32_t)a1 >> 16)) && IsReg(f, a1 & 0xFFFF) && IsReg(f, a2);
            break;
        case OP_CLOSURE:
            ok = IsReg(f, a0) && a1 >= 0 && a1 < (SQInteger)f->_functions.size() && IsRegOrNone(f, a2);
            break;
        case OP_FOREACH:
        // Key, value and iterator sit in a2, a2+1 and a2+2. Since a2 is at least 0, checking a2+2
        // bounds all three.
        case OP_POSTFOREACH: ok = IsReg(f, a0) && IsReg(f, a2 + 2) && IsJump(f, pos, a1); break;
        case OP_PUSHTRAP: ok = IsReg(f, a0) && IsJump(f, pos, a1); break;
        case OP_POPTRAP:
        case OP_CLOSE: break;
        case OP_THROW: ok = IsReg(f, a0); break;
        // Any opcode not listed, including values of OP_COUNT and above, is rejected.
        default: ok = false; break;
        }
        if (!ok) return false;
    }
    // Nested prototypes are verified with f as their parent, so their captures and default
    // parameters are checked against f's frame. Any entry that is not a prototype also fails.
    for (const SQObjectPtr &fn : f->_functions)
        if (sq_type(fn) != OT_FUNCPROTO || !VerifyProto(_funcproto(fn), f)) return false;
    return true;
}

} // namespace

// Serializes the closure on top of the stack, leaving it there. Only closures whose prototype has
// no outer variables are accepted, because captured values have no place in the format.
SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC w, SQUserPointer up)
{
    SQObjectPtr o = stack_get(v, -1);
    if (sq_type(o) != OT_CLOSURE) return sq_throwerror(v, "the object is not a closure");
    SQClosure *c = _closure(o);
    if (!c->_function->_outervalues.empty())
        return sq_throwerror(v, "a closure with free variables bound cannot be serialized");
    Writer wr{v, w, up};
    uint16_t tag = SQ_BYTECODE_STREAM_TAG;
    wr.Bytes(&tag, 2);
    wr.U32(kTagHead);
    wr.U32((uint32_t)sizeof(SQChar));
    wr.U32((uint32_t)sizeof(SQInteger));
    wr.U32((uint32_t)sizeof(SQFloat));
    wr.Proto(c->_function);
    wr.U32(kTagTail);
    // One check covers every write, because Writer skips all writes after the first failure. Bytes
    // written before the failure have already reached the callback.
    if (!wr.ok) return sq_throwerror(v, "io error");
    return SQ_OK;
}

// On success pushes a new closure built from a sq_writeclosure stream. On any failure nothing is
// pushed and an error is thrown instead.
SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC r, SQUserPointer up)
{
    Reader rd{v, r, up};
    uint16_t tag = 0;
    rd.Bytes(&tag, 2);
    if (!rd.ok || tag != SQ_BYTECODE_STREAM_TAG) return sq_throwerror(v, "invalid stream");
    // The recorded type sizes must equal this build's, because values are read back as raw bytes.
    if (rd.U32() != kTagHead || rd.U32() != sizeof(SQChar) || rd.U32() != sizeof(SQInteger) ||
        rd.U32() != sizeof(SQFloat))
        return sq_throwerror(v, "invalid stream");
    SQObjectPtr proto = rd.Proto(0);
    // The tail marker must follow the last prototype. Nothing after it is read.
    if (!rd.ok || rd.U32() != kTagTail) return sq_throwerror(v, "io error");
    // The whole tree is verified before any closure exists. The top-level prototype has no parent,
    // so it may not have outers.
    if (!VerifyProto(_funcproto(proto), nullptr)) return sq_throwerror(v, "invalid bytecode");
    // The new closure is bound to a weak reference to the root table when the root is a table, and
    // to nothing otherwise.
    SQWeakRef *root = sq_type(v->_roottable) == OT_TABLE ? _table(v->_roottable)->GetWeakRef(OT_TABLE) : nullptr;
    v->Push(SQObjectPtr(SQClosure::Create(_ss(v), _funcproto(proto), root)));
    return SQ_OK;
}
