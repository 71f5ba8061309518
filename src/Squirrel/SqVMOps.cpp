/*
 * Operators outside the interpreter's fast paths: arithmetic with
 * metamethods and string concatenation, bitwise operators, negation,
 * comparison and equality, text conversion and typeof.
 */
#include "SqVM.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

static SQMetaMethod ArithMetaMethodOf(SQInteger op)
{
    switch (op) {
    case '+': return MT_ADD;
    case '-': return MT_SUB;
    case '/': return MT_DIV;
    case '*': return MT_MUL;
    default: return MT_MODULO;
    }
}

bool SQVM::ArithOp(SQInteger op, SQObjectPtr &trg, const SQObjectPtr &o1in, const SQObjectPtr &o2in)
{
    // Raw type bits of both operands are ORed, so the mask equals _RT_INTEGER only when both are
    // integers, and it includes _RT_FLOAT whenever either operand is a float.
    SQInteger tmask = _RAW_TYPE(o1in._type) | _RAW_TYPE(o2in._type);
    if (tmask == _RT_INTEGER) {
        // Add, subtract and multiply run on unsigned copies so overflow wraps around instead of
        // being undefined; the largest integer plus 1 yields the smallest.
        SQUnsignedInteger u1 = (SQUnsignedInteger)_integer(o1in), u2 = (SQUnsignedInteger)_integer(o2in);
        SQInteger i1 = _integer(o1in), i2 = _integer(o2in), res;
        switch (op) {
        case '+': res = (SQInteger)(u1 + u2); break;
        case '-': res = (SQInteger)(u1 - u2); break;
        case '*': res = (SQInteger)(u1 * u2); break;
        case '/':
            if (i2 == 0) return Raise_Error("division by zero");
            // The smallest integer divided by -1 would overflow, so division by -1 is done as an
            // unsigned negation, which maps that case back to the smallest integer.
            res = (i2 == -1) ? (SQInteger)(0 - u1) : i1 / i2;
            break;
        default:
            if (i2 == 0) return Raise_Error("modulo by zero");
            // Any value modulo -1 is 0, so it is produced directly without running the same
            // overflowing division.
            res = (i2 == -1) ? 0 : i1 % i2;
            break;
        }
        trg = res;
        return true;
    }
    // Two floats, or one float and one integer, are computed in floating point: 7 / 2 gives 3
    // while 7 / 2.0 gives 3.5, and float division by zero raises no error.
    if (tmask == _RT_FLOAT || tmask == (_RT_FLOAT | _RT_INTEGER)) {
        SQFloat f1 = tofloat(o1in), f2 = tofloat(o2in), res;
        switch (op) {
        case '+': res = f1 + f2; break;
        case '-': res = f1 - f2; break;
        case '*': res = f1 * f2; break;
        case '/': res = f1 / f2; break;
        default: res = fmodf(f1, f2); break;
        }
        trg = res;
        return true;
    }
    SQObjectPtr o1 = o1in, o2 = o2in; // metamethods may move the stack
    // A string on either side turns '+' into concatenation before any metamethod lookup, so "n=" +
    // 5 gives "n=5" through ToString.
    if (op == '+' && (tmask & _RT_STRING)) return StringCat(o1, o2, trg);
    switch (sq_type(o1)) {
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr closure;
        // Only the left operand's metamethod is consulted, so 1 + instance reaches the error below
        // even when the instance defines one.
        if (GetMetaMethod(o1, ArithMetaMethodOf(op), closure)) {
            // The left operand is pushed as this and the right as the single argument, hence the
            // count of 2.
            Push(o1);
            Push(o2);
            SQObjectPtr res;
            if (!CallMetaMethod(closure, 2, res)) return false;
            trg = res;
            return true;
        }
        break;
    }
    default: break;
    }
    return Raise_Error("arith op %c on between '%s' and '%s'", (int)op, sq_typename(o1), sq_typename(o2));
}

bool SQVM::BitwiseOp(SQInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2)
{
    if (sq_type(o1) != OT_INTEGER || sq_type(o2) != OT_INTEGER)
        return Raise_Error("bitwise op between '%s' and '%s'", sq_typename(o1), sq_typename(o2));
    SQInteger i1 = _integer(o1), i2 = _integer(o2), res;
    // The shift count keeps only its low six bits, so 65 shifts by 1 and a negative count never
    // reaches the shift operator.
    unsigned sh = (unsigned)(i2 & 63);
    switch (op) {
    case BW_AND: res = i1 & i2; break;
    case BW_OR: res = i1 | i2; break;
    case BW_XOR: res = i1 ^ i2; break;
    // Shifting the unsigned value lets bits pass through the sign bit without undefined behavior.
    case BW_SHIFTL: res = (SQInteger)((SQUnsignedInteger)i1 << sh); break;
    // BW_SHIFTR shifts the signed value and keeps the sign: -8 shifted by 1 gives -4.
    case BW_SHIFTR: res = i1 >> sh; break;
    // Every other opcode is the zero-filling right shift, so a negative value shifted by at least
    // 1 comes out non-negative.
    default: res = (SQInteger)((SQUnsignedInteger)i1 >> sh); break;
    }
    trg = res;
    return true;
}

bool SQVM::NegOp(SQObjectPtr &trg, const SQObjectPtr &oin)
{
    switch (sq_type(oin)) {
    // Negating through unsigned arithmetic maps the smallest integer to itself instead of
    // overflowing.
    case OT_INTEGER: trg = (SQInteger)(0 - (SQUnsignedInteger)_integer(oin)); return true;
    case OT_FLOAT: trg = -_float(oin); return true;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr o = oin, closure;
        if (GetMetaMethod(o, MT_UNM, closure)) {
            Push(o);
            SQObjectPtr res;
            if (!CallMetaMethod(closure, 1, res)) return false;
            trg = res;
            return true;
        }
        break;
    }
    default: break;
    }
    return Raise_Error("attempt to negate a %s", sq_typename(oin));
}

bool SQVM::IsEqual(const SQObject &o1, const SQObject &o2)
{
    // For the same type, floats compare by value, so NaN is unequal to itself; every other type
    // compares raw values, which for reference types means the same object.
    if (sq_type(o1) == sq_type(o2)) {
        if (sq_type(o1) == OT_FLOAT) return _float(o1) == _float(o2);
        return _rawval(o1) == _rawval(o2);
    }
    // An integer and a float compare as floats, so 1 == 1.0 holds; any other type mismatch is
    // unequal without calling a metamethod.
    if (sq_isnumeric(o1) && sq_isnumeric(o2)) return tofloat(o1) == tofloat(o2);
    return false;
}

bool SQVM::ObjCmp(const SQObjectPtr &o1in, const SQObjectPtr &o2in, SQInteger &res)
{
    SQObjectType t1 = sq_type(o1in), t2 = sq_type(o2in);
    if (t1 == t2) {
        // Identical raw values give 0 before any metamethod, so an instance compared with itself
        // never calls _cmp.
        if (_rawval(o1in) == _rawval(o2in)) {
            res = 0;
            return true;
        }
        switch (t1) {
        case OT_STRING: {
            int c = strcmp(_stringval(o1in), _stringval(o2in));
            res = c < 0 ? -1 : (c > 0 ? 1 : 0);
            return true;
        }
        case OT_INTEGER: res = _integer(o1in) < _integer(o2in) ? -1 : 1; return true;
        case OT_FLOAT: {
            SQFloat f1 = _float(o1in), f2 = _float(o2in);
            // A NaN on either side is neither less nor equal, so it yields 1.
            res = f1 < f2 ? -1 : (f1 == f2 ? 0 : 1);
            return true;
        }
        case OT_TABLE:
        case OT_USERDATA:
        case OT_INSTANCE: {
            SQObjectPtr o1 = o1in, o2 = o2in, closure;
            if (GetMetaMethod(o1, MT_CMP, closure)) {
                Push(o1);
                Push(o2);
                SQObjectPtr r;
                if (!CallMetaMethod(closure, 2, r)) return false;
                // Only the type of the _cmp result is checked; CmpOp later uses just its sign.
                if (sq_type(r) != OT_INTEGER) return Raise_Error("_cmp must return an integer");
                res = _integer(r);
                return true;
            }
            // Without _cmp, objects of one type are ordered by raw value, which is consistent but
            // carries no meaning.
            res = _rawval(o1) < _rawval(o2) ? -1 : 1;
            return true;
        }
        default: res = _rawval(o1in) < _rawval(o2in) ? -1 : 1; return true;
        }
    }
    // An integer against a float compares as floats: 2 against 2.5 yields -1.
    if (sq_isnumeric(o1in) && sq_isnumeric(o2in)) {
        SQFloat f1 = tofloat(o1in), f2 = tofloat(o2in);
        res = f1 < f2 ? -1 : (f1 == f2 ? 0 : 1);
        return true;
    }
    // Null sorts before a value of any other type, and that value sorts after null; every other
    // mismatch raises a compare error.
    if (t1 == OT_NULL) {
        res = -1;
        return true;
    }
    if (t2 == OT_NULL) {
        res = 1;
        return true;
    }
    return Raise_CompareError(o1in, o2in);
}

bool SQVM::CmpOp(SQInteger op, const SQObjectPtr &o1, const SQObjectPtr &o2, bool &res)
{
    SQInteger r;
    if (sq_type(o1) == OT_INTEGER && sq_type(o2) == OT_INTEGER) {
        SQInteger i1 = _integer(o1), i2 = _integer(o2);
        r = i1 < i2 ? -1 : (i1 == i2 ? 0 : 1);
    } else if (!ObjCmp(o1, o2, r)) {
        return false;
    }
    switch (op) {
    case CMP_G: res = r > 0; break;
    case CMP_GE: res = r >= 0; break;
    case CMP_L: res = r < 0; break;
    // Any opcode other than the three above is treated as less-or-equal.
    default: res = r <= 0; break;
    }
    return true;
}

bool SQVM::ToString(const SQObjectPtr &oin, SQObjectPtr &res)
{
    char buf[64];
    switch (sq_type(oin)) {
    case OT_STRING: res = oin; return true;
    case OT_FLOAT:
        sq_floattostr(_float(oin), buf, sizeof(buf));
        res = _sharedstate->MakeString(buf);
        return true;
    case OT_INTEGER: {
        // decimal digits written backwards, without the cost of printf
        SQUnsignedInteger u = (SQUnsignedInteger)_integer(oin);
        bool neg = _integer(oin) < 0;
        // Negating the unsigned value gives the magnitude even for the smallest integer: for -205,
        // u is 205, the digits '5', '0' and '2' are written from the end, then '-', giving "-205".
        if (neg) u = 0 - u;
        char *p = buf + sizeof(buf);
        do {
            *--p = (char)('0' + u % 10);
            u /= 10;
        } while (u);
        if (neg) *--p = '-';
        // No terminator is written, so the length is the distance from p to the end of buf.
        res = _sharedstate->MakeString(p, buf + sizeof(buf) - p);
        return true;
    }
    case OT_BOOL: res = _sharedstate->MakeString(_integer(oin) ? "true" : "false"); return true;
    case OT_NULL: res = _sharedstate->MakeString("null"); return true;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr o = oin, closure;
        if (GetMetaMethod(o, MT_TOSTRING, closure)) {
            Push(o);
            SQObjectPtr r;
            if (!CallMetaMethod(closure, 1, r)) return false;
            // A _tostring result that is not a string is dropped, and the generic form below is
            // used instead.
            if (sq_type(r) == OT_STRING) {
                res = r;
                return true;
            }
        }
        break;
    }
    default: break;
    }
    // Values with no text form, or with no usable _tostring, print as their type name and raw
    // value in hex.
    snprintf(buf, sizeof(buf), "(%s : 0x%" PRIxPTR ")", sq_typename(oin), (uintptr_t)_rawval(oin));
    res = _sharedstate->MakeString(buf);
    return true;
}

bool SQVM::StringCat(const SQObjectPtr &str, const SQObjectPtr &obj, SQObjectPtr &dest)
{
    SQObjectPtr a, b;
    if (!ToString(str, a)) return false;
    if (!ToString(obj, b)) return false;
    SQInteger l = _string(a)->_len, ol = _string(b)->_len;
    // An empty side returns the other string object itself, with no new allocation.
    if (ol == 0) {
        dest = a;
        return true;
    }
    if (l == 0) {
        dest = b;
        return true;
    }
    if (l + ol > kMaxStringLength) return Raise_Error("string too long");
    dest = _sharedstate->_stringtable->Concat(_stringval(a), l, _stringval(b), ol);
    return true;
}

bool SQVM::TypeOf(const SQObjectPtr &objin, SQObjectPtr &dest)
{
    switch (sq_type(objin)) {
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr obj = objin, closure;
        // The _typeof result is stored as returned, with no check that it is a string.
        if (GetMetaMethod(obj, MT_TYPEOF, closure)) {
            Push(obj);
            return CallMetaMethod(closure, 1, dest);
        }
        break;
    }
    default: break;
    }
    dest = _sharedstate->MakeString(sq_typename(objin));
    return true;
}

// Reads, computes, then writes back: with a slot holding 5, op '+' and incr 1, the slot gets 6,
// and target gets 5 when postfix and 6 otherwise.
bool SQVM::DerefInc(SQInteger op, SQObjectPtr &target, const SQObjectPtr &selfin, const SQObjectPtr &keyin,
                    const SQObjectPtr &incr, bool postfix, SQInteger selfidx)
{
    // The copies are taken because Get, ArithOp and Set may run script code through metamethods.
    SQObjectPtr self = selfin, key = keyin, tmp, res;
    if (!Get(self, key, tmp, 0, selfidx)) return false;
    if (!ArithOp(op, res, tmp, incr)) return false;
    if (!Set(self, key, res, selfidx)) return false;
    target = postfix ? tmp : res;
    return true;
}

bool SQVM::InstanceOf(const SQObjectPtr &cls, const SQObjectPtr &obj, bool &res)
{
    if (sq_type(cls) != OT_CLASS)
        return Raise_Error("cannot apply instanceof between a %s and a %s", sq_typename(cls), sq_typename(obj));
    // A right operand that is not an instance yields false without error; only a left operand that
    // is not a class is an error.
    res = sq_type(obj) == OT_INSTANCE && _instance(obj)->InstanceOf(_class(cls));
    return true;
}
