/*
 * Default methods of tables, arrays, strings and numbers.
 */
#include "SqDelegatesCommon.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// ---- shared helpers -----------------------------------------------------

SQInteger sq_default_tostring(HSQUIRRELVM v)
{
    // Converts the value in slot 1 through the VM's ToString. A conversion failure is passed back
    // as SQ_ERROR; otherwise the string is pushed and 1 is returned, meaning one return value.
    SQObjectPtr o = stack_get(v, 1), s;
    if (!v->ToString(o, s)) return SQ_ERROR;
    v->Push(s);
    return 1;
}

SQInteger sq_default_weakref(HSQUIRRELVM v)
{
    // Pushes a weak reference to the object in slot 1, which becomes the single return value.
    sq_weakref(v, 1);
    return 1;
}

bool sq_callfunc(HSQUIRRELVM v, const SQObjectPtr &func, const SQObjectPtr &thisobj, const SQObjectPtr *args,
                 SQInteger nargs, SQObjectPtr &result)
{
    // Stack layout for sq_call is function, this, then the arguments, so the call gets nargs + 1
    // parameters. With nargs = 2, four slots are pushed. sq_call takes this and the arguments, and
    // with retval true it leaves the function slot and the result.
    v->Push(func);
    v->Push(thisobj);
    for (SQInteger i = 0; i < nargs; i++) v->Push(args[i]);
    // Errors are not raised from here (raiseerror is false). The caller sees false and returns
    // SQ_ERROR itself.
    if (SQ_FAILED(sq_call(v, nargs + 1, SQTrue, SQFalse))) {
        v->Pop();
        return false;
    }
    // The result is copied out before Pop(2), which drops the result slot and the function slot.
    result = v->Top();
    v->Pop(2);
    return true;
}

// Resolves slice-style [start, end) arguments at stack slots 2 and 3.
static bool SliceRange(HSQUIRRELVM v, SQInteger len, SQInteger &sidx, SQInteger &eidx)
{
    // With no range arguments, the defaults cover the whole sequence.
    sidx = 0;
    eidx = len;
    SQInteger top = sq_gettop(v);
    if (top > 1) sidx = tointeger(stack_get(v, 2));
    if (top > 2) eidx = tointeger(stack_get(v, 3));
    // Negative indexes count back from the end. For len 5 with arguments (1, -1), sidx is 1 and
    // eidx is 4, which selects four-minus-one, three elements.
    if (sidx < 0) sidx = len + sidx;
    if (eidx < 0) eidx = len + eidx;
    // sq_throwerror's result is discarded by the comma operator so that callers get false. A start
    // past the end is caught here, because eidx <= len is below it. sidx == eidx == len is allowed
    // and gives an empty range.
    if (eidx < sidx) return sq_throwerror(v, "wrong indexes"), false;
    if (eidx > len || sidx < 0) return sq_throwerror(v, "slice out of range"), false;
    return true;
}

// ---- table --------------------------------------------------------------

static SQInteger table_len(HSQUIRRELVM v)
{
    // Reports the number of occupied slots, not the table's capacity.
    v->Push(SQObjectPtr(_table(stack_get(v, 1))->CountUsed()));
    return 1;
}

static SQInteger table_rawget(HSQUIRRELVM v)
{
    SQObjectPtr res;
    // Unlike a normal lookup that yields null, a missing key raises an error here.
    if (!_table(stack_get(v, 1))->Get(stack_get(v, 2), res)) return sq_throwerror(v, "the index doesn't exist");
    v->Push(res);
    return 1;
}

static SQInteger table_rawset(HSQUIRRELVM v)
{
    SQObjectPtr self = stack_get(v, 1), key = stack_get(v, 2), val = stack_get(v, 3);
    // Null keys are rejected before NewSlot. The table itself is pushed back so calls can be
    // chained.
    if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null key");
    _table(self)->NewSlot(key, val);
    v->Push(self);
    return 1;
}

static SQInteger table_rawdelete(HSQUIRRELVM v)
{
    SQObjectPtr self = stack_get(v, 1), key = stack_get(v, 2), old;
    // The old value is pushed, or null when the key was absent or null. A missing key is therefore
    // not an error.
    if (sq_type(key) != OT_NULL && _table(self)->Get(key, old)) _table(self)->Remove(key);
    v->Push(old);
    return 1;
}

static SQInteger table_rawin(HSQUIRRELVM v)
{
    const SQObjectPtr &key = stack_get(v, 2);
    // The null check short-circuits, so GetNode is never asked about a null key.
    bool r = sq_type(key) != OT_NULL && _table(stack_get(v, 1))->GetNode(key) != nullptr;
    v->PushBool(r);
    return 1;
}

static SQInteger table_setdelegate(HSQUIRRELVM v)
{
    SQObjectPtr self = stack_get(v, 1), d = stack_get(v, 2);
    // The type mask allows a table or instance as this, so the explicit check turns away anything
    // that is not a table.
    if (sq_type(self) != OT_TABLE) return sq_throwerror(v, "wrong type");
    // Any non-table delegate argument, such as null, clears the delegate. SetDelegate reports
    // false when the new delegate would lead back to this table.
    if (!_table(self)->SetDelegate(sq_type(d) == OT_TABLE ? _table(d) : nullptr))
        return sq_throwerror(v, "delegate cycle");
    v->Push(self);
    return 1;
}

static SQInteger table_getdelegate(HSQUIRRELVM v)
{
    // sq_getdelegate pushes the delegate itself, so success just reports one return value.
    return SQ_SUCCEEDED(sq_getdelegate(v, 1)) ? 1 : SQ_ERROR;
}

static SQInteger obj_clear(HSQUIRRELVM v)
{
    // Empties the container in slot 1, then pushes that same object so the call can be chained.
    if (SQ_FAILED(sq_clear(v, 1))) return SQ_ERROR;
    sq_push(v, 1);
    return 1;
}

static SQInteger table_keysvalues(HSQUIRRELVM v, bool keys)
{
    SQTable *t = _table(stack_get(v, 1));
    SQArray *a = SQArray::Create(_ss(v), 0);
    // holder keeps the new array referenced while it is filled. refpos starts null, so Next begins
    // at the first slot.
    SQObjectPtr holder(a), refpos, k, val;
    SQInteger idx;
    // Next returns the index of the slot it filled, or -1 at the end. Storing that index in refpos
    // makes the following call resume after it.
    while ((idx = t->Next(false, refpos, k, val)) != -1) {
        a->Append(keys ? k : val);
        refpos = idx;
    }
    v->Push(holder);
    return 1;
}

static SQInteger table_keys(HSQUIRRELVM v) { return table_keysvalues(v, true); }
static SQInteger table_values(HSQUIRRELVM v) { return table_keysvalues(v, false); }

static SQInteger table_filter_map(HSQUIRRELVM v, bool filter)
{
    SQObjectPtr self = stack_get(v, 1), func = stack_get(v, 2);
    SQTable *t = _table(self);
    // filter builds a table holding the kept key/value pairs. map builds an array holding one
    // callback result per entry.
    SQObjectPtr result = filter ? SQObjectPtr(SQTable::Create(_ss(v), 0)) : SQObjectPtr(SQArray::Create(_ss(v), 0));
    v->Push(result); // keeps the result reachable while callbacks run
    SQObjectPtr refpos, args[2], r;
    SQInteger idx;
    while ((idx = t->Next(false, refpos, args[0], args[1])) != -1) {
        refpos = idx;
        // The callback gets (key, value) with the table as this. Any error it raises aborts the
        // loop and is passed back as SQ_ERROR.
        if (!sq_callfunc(v, func, self, args, 2, r)) return SQ_ERROR;
        if (filter) {
            // Only a false-ish result such as null, false or 0 drops the pair. Every other value
            // keeps it.
            if (!sq_isfalse(r)) _table(result)->NewSlot(args[0], args[1]);
        } else {
            _array(result)->Append(r);
        }
    }
    return 1;
}

static SQInteger table_filter(HSQUIRRELVM v) { return table_filter_map(v, true); }
static SQInteger table_map(HSQUIRRELVM v) { return table_filter_map(v, false); }

// Each entry is name, native function, parameter-count check and type mask. The count includes
// this: a negative count means at least that many, and 0 skips the check. The list ends with a
// null sentinel.
const SQRegFunction sq_table_delegate_funcs[] = {
    {"len", table_len, 1, "t"},
    {"rawget", table_rawget, 2, "t"},
    {"rawset", table_rawset, 3, "t"},
    {"rawdelete", table_rawdelete, 2, "t"},
    {"rawin", table_rawin, 2, "t"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {"tostring", sq_default_tostring, 1, "."},
    {"clear", obj_clear, 1, "."},
    {"setdelegate", table_setdelegate, 2, ".t|o"},
    {"getdelegate", table_getdelegate, 1, "."},
    {"filter", table_filter, 2, "tc"},
    {"map", table_map, 2, "tc"},
    {"keys", table_keys, 1, "t"},
    {"values", table_values, 1, "t"},
    {nullptr, nullptr, 0, nullptr},
};

// ---- array --------------------------------------------------------------

#define ARR(v) _array(stack_get(v, 1))

static SQInteger array_len(HSQUIRRELVM v)
{
    v->Push(SQObjectPtr(ARR(v)->Size()));
    return 1;
}

static SQInteger array_append(HSQUIRRELVM v)
{
    // Growth is checked against kMaxArraySize before appending. The array itself is returned.
    if (ARR(v)->Size() >= kMaxArraySize) return sq_throwerror(v, "array size too big");
    ARR(v)->Append(stack_get(v, 2));
    sq_push(v, 1);
    return 1;
}

static SQInteger array_extend(HSQUIRRELVM v)
{
    SQObjectPtr src = stack_get(v, 2);
    SQArray *a = ARR(v);
    // The combined size is checked before anything is appended, so an oversized extend leaves the
    // array unchanged.
    if (a->Size() + _array(src)->Size() > kMaxArraySize) return sq_throwerror(v, "array size too big");
    // The source values are copied first because src may be this same array. In that case
    // a.extend(a) would otherwise append to the vector it is reading.
    std::vector<SQObjectPtr> copy = _array(src)->_values;
    for (auto &o : copy) a->Append(o);
    sq_push(v, 1);
    return 1;
}

static SQInteger array_pop(HSQUIRRELVM v)
{
    SQArray *a = ARR(v);
    if (a->Size() == 0) return sq_throwerror(v, "empty array");
    // The last element is copied before Pop releases it from the array.
    SQObjectPtr last = sq_realval(a->_values.back());
    a->Pop();
    v->Push(last);
    return 1;
}

static SQInteger array_top(HSQUIRRELVM v)
{
    SQArray *a = ARR(v);
    if (a->Size() == 0) return sq_throwerror(v, "top() on a empty array");
    v->Push(SQObjectPtr(sq_realval(a->_values.back())));
    return 1;
}

static SQInteger array_insert(HSQUIRRELVM v)
{
    SQInteger idx = tointeger(stack_get(v, 2));
    if (ARR(v)->Size() >= kMaxArraySize) return sq_throwerror(v, "array size too big");
    // Insert reports false for an index it cannot accept. Nothing is added in that case.
    if (!ARR(v)->Insert(idx, stack_get(v, 3))) return sq_throwerror(v, "index out of range");
    sq_push(v, 1);
    return 1;
}

static SQInteger array_remove(HSQUIRRELVM v)
{
    SQInteger idx = tointeger(stack_get(v, 2));
    SQArray *a = ARR(v);
    SQObjectPtr val;
    // Get both validates the index and copies the value, so the removed element can still be
    // pushed after Remove.
    if (!a->Get(idx, val)) return sq_throwerror(v, "idx out of range");
    a->Remove(idx);
    v->Push(val);
    return 1;
}

static SQInteger array_resize(HSQUIRRELVM v)
{
    SQInteger size = tointeger(stack_get(v, 2));
    if (size < 0) return sq_throwerror(v, "resizing to negative length");
    if (size > kMaxArraySize) return sq_throwerror(v, "array size too big");
    SQObjectPtr fill;
    // Without a third argument, new slots are filled with null.
    if (sq_gettop(v) > 2) fill = stack_get(v, 3);
    ARR(v)->Resize(size, fill);
    sq_push(v, 1);
    return 1;
}

static SQInteger array_reverse(HSQUIRRELVM v)
{
    sq_arrayreverse(v, 1);
    sq_push(v, 1);
    return 1;
}

// Comparison used by sort: the user function's result or the three-way
// comparison.
static bool SortCompare(HSQUIRRELVM v, const SQObjectPtr &a, const SQObjectPtr &b, const SQObjectPtr &func,
                        SQInteger &ret)
{
    // A null func falls back to the VM's three-way comparison. A user function is called with the
    // root table as this.
    if (sq_type(func) == OT_NULL) return v->ObjCmp(a, b, ret);
    SQObjectPtr args[2] = {a, b}, r;
    if (!sq_callfunc(v, func, v->_roottable, args, 2, r)) {
        // A generic message is set only when the callback did not leave a string error.
        if (sq_type(v->_lasterror) != OT_STRING) sq_throwerror(v, "compare func failed");
        return false;
    }
    if (!sq_isnumeric(r)) {
        sq_throwerror(v, "numeric value expected as return value of the compare function");
        return false;
    }
    ret = tointeger(r);
    return true;
}

static bool SortSift(HSQUIRRELVM v, const SQObjectPtr &arr, SQInteger root, SQInteger bottom,
                     const SQObjectPtr &func, SQInteger size)
{
    std::vector<SQObjectPtr> &a = _array(arr)->_values;
    // The heap is 0-based with children at root*2 and root*2+1, sifting within [root, bottom].
    // When root is 0, its first "child" is itself.
    while (root * 2 <= bottom) {
        SQInteger maxChild;
        // Only one child lies within range, so no comparison between children is needed.
        if (root * 2 == bottom) {
            maxChild = root * 2;
        } else {
            SQInteger ret;
            SQObjectPtr x = a[(size_t)(root * 2)], y = a[(size_t)(root * 2 + 1)];
            if (!SortCompare(v, x, y, func, ret)) return false;
            // The comparison callback can resize the array. The size is rechecked before the
            // vector is indexed again.
            if ((SQInteger)a.size() != size) return sq_throwerror(v, "array resized during sort operation"), false;
            // A positive result makes the left child the larger one. Otherwise the right child is
            // chosen.
            maxChild = ret > 0 ? root * 2 : root * 2 + 1;
        }
        SQInteger ret;
        SQObjectPtr x = a[(size_t)root], y = a[(size_t)maxChild];
        if (!SortCompare(v, x, y, func, ret)) return false;
        if ((SQInteger)a.size() != size) return sq_throwerror(v, "array resized during sort operation"), false;
        // A root smaller than its larger child is swapped down and sifting continues from there.
        // Otherwise the heap order already holds below it.
        if (ret < 0) {
            // This triggers when root 0 is its own chosen child and the comparison reports it
            // smaller than itself.
            if (root == maxChild) return sq_throwerror(v, "inconsistent compare function"), false;
            std::swap(a[(size_t)root], a[(size_t)maxChild]);
            root = maxChild;
        } else {
            break;
        }
    }
    return true;
}

static SQInteger array_sort(HSQUIRRELVM v)
{
    SQObjectPtr arr = stack_get(v, 1), func;
    if (sq_gettop(v) > 1) func = stack_get(v, 2);
    SQInteger n = _array(arr)->Size();
    // Heapsort runs in two phases. The first builds a max-heap by sifting from n/2 down to 0. The
    // second repeatedly swaps the maximum to position i and re-sifts [0, i-1], which leaves the
    // array ascending. For n = 5, the build sifts at 2, 1 and 0, then swaps into positions 4, 3, 2
    // and 1.
    if (n > 1) {
        for (SQInteger i = n / 2; i >= 0; i--)
            if (!SortSift(v, arr, i, n - 1, func, n)) return SQ_ERROR;
        for (SQInteger i = n - 1; i >= 1; i--) {
            std::swap(_array(arr)->_values[0], _array(arr)->_values[(size_t)i]);
            if (!SortSift(v, arr, 0, i - 1, func, n)) return SQ_ERROR;
        }
    }
    sq_push(v, 1);
    return 1;
}

static SQInteger array_slice(HSQUIRRELVM v)
{
    SQArray *a = ARR(v);
    SQInteger sidx, eidx;
    if (!SliceRange(v, a->Size(), sidx, eidx)) return SQ_ERROR;
    // The new array is created at the final length and filled by index. For len 5 and slice(1, -1)
    // it copies elements 1, 2 and 3.
    SQArray *na = SQArray::Create(_ss(v), eidx - sidx);
    SQObjectPtr holder(na);
    for (SQInteger i = sidx; i < eidx; i++) na->_values[(size_t)(i - sidx)] = a->_values[(size_t)i];
    v->Push(holder);
    return 1;
}

// Number of arguments map/apply hand to a callback: what it declares.
static SQInteger CallbackArity(const SQObjectPtr &func)
{
    // A closure's parameter count includes this, hence the -1. The result is clamped to 1..3, so
    // fn(x, i) has _nparameters 3 and receives value and index. Varargs closures get all three.
    if (sq_type(func) == OT_CLOSURE) {
        SQFunctionProto *fp = _closure(func)->_function;
        if (fp->_varparams) return 3;
        SQInteger n = fp->_nparameters - 1;
        return n < 1 ? 1 : (n > 3 ? 3 : n);
    }
    // A positive native check is an exact count including this, clamped like closures. Variable or
    // unchecked natives get all three arguments.
    SQInteger n = _nativeclosure(func)->_nparamscheck;
    if (n > 0) return n - 1 < 1 ? 1 : (n - 1 > 3 ? 3 : n - 1);
    return 3;
}

static SQInteger array_map_apply(HSQUIRRELVM v, bool inplace)
{
    SQObjectPtr arr = stack_get(v, 1), func = stack_get(v, 2);
    SQInteger nargs = CallbackArity(func);
    // apply writes results back into the source array and returns it. map collects them into a new
    // array, which is pushed to stay referenced.
    SQObjectPtr result = inplace ? arr : SQObjectPtr(SQArray::Create(_ss(v), 0));
    v->Push(result);
    // Size is re-read on every pass, so a callback that changes the array's length changes the
    // number of iterations.
    for (SQInteger i = 0; i < _array(arr)->Size(); i++) {
        // Arguments are value, index and the array. Only the first nargs are passed.
        SQObjectPtr args[3] = {sq_realval(_array(arr)->_values[(size_t)i]), SQObjectPtr(i), arr}, r;
        if (!sq_callfunc(v, func, arr, args, nargs, r)) return SQ_ERROR;
        if (inplace) _array(arr)->Set(i, r);
        else _array(result)->Append(r);
    }
    return 1;
}

static SQInteger array_map(HSQUIRRELVM v) { return array_map_apply(v, false); }
static SQInteger array_apply(HSQUIRRELVM v) { return array_map_apply(v, true); }

static SQInteger array_reduce(HSQUIRRELVM v)
{
    SQObjectPtr arr = stack_get(v, 1), func = stack_get(v, 2), acc;
    SQInteger i = 0;
    // An explicit initial value is used as the accumulator and every element is folded in.
    // Otherwise the first element seeds it and folding starts at index 1. For [1, 2, 3] with a
    // summing callback, acc goes 1, 3, 6.
    if (sq_gettop(v) > 2) {
        acc = stack_get(v, 3);
    } else {
        // An empty array without an initial value yields null rather than an error.
        if (_array(arr)->Size() == 0) {
            v->PushNull();
            return 1;
        }
        acc = sq_realval(_array(arr)->_values[0]);
        i = 1;
    }
    for (; i < _array(arr)->Size(); i++) {
        SQObjectPtr args[2] = {acc, sq_realval(_array(arr)->_values[(size_t)i])}, r;
        if (!sq_callfunc(v, func, arr, args, 2, r)) return SQ_ERROR;
        acc = r;
    }
    v->Push(acc);
    return 1;
}

static SQInteger array_filter(HSQUIRRELVM v)
{
    SQObjectPtr arr = stack_get(v, 1), func = stack_get(v, 2);
    SQObjectPtr result(SQArray::Create(_ss(v), 0));
    v->Push(result);
    for (SQInteger i = 0; i < _array(arr)->Size(); i++) {
        SQObjectPtr val = sq_realval(_array(arr)->_values[(size_t)i]);
        // The callback receives (index, value), which is the reverse of map's (value, index)
        // order.
        SQObjectPtr args[2] = {SQObjectPtr(i), val}, r;
        if (!sq_callfunc(v, func, arr, args, 2, r)) return SQ_ERROR;
        if (!sq_isfalse(r)) _array(result)->Append(val);
    }
    return 1;
}

static SQInteger array_find(HSQUIRRELVM v)
{
    SQArray *a = ARR(v);
    const SQObjectPtr &val = stack_get(v, 2);
    for (SQInteger i = 0; i < a->Size(); i++) {
        // Comparison uses VM equality. The first matching index is returned, or null when none
        // matches.
        if (SQVM::IsEqual(sq_realval(a->_values[(size_t)i]), val)) {
            v->Push(SQObjectPtr(i));
            return 1;
        }
    }
    v->PushNull();
    return 1;
}

const SQRegFunction sq_array_delegate_funcs[] = {
    {"len", array_len, 1, "a"},
    {"append", array_append, 2, "a"},
    {"extend", array_extend, 2, "aa"},
    {"push", array_append, 2, "a"},
    {"pop", array_pop, 1, "a"},
    {"top", array_top, 1, "a"},
    {"insert", array_insert, 3, "an"},
    {"remove", array_remove, 2, "an"},
    {"resize", array_resize, -2, "an"},
    {"reverse", array_reverse, 1, "a"},
    {"sort", array_sort, -1, "ac"},
    {"slice", array_slice, -1, "ann"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {"tostring", sq_default_tostring, 1, "."},
    {"clear", obj_clear, 1, "."},
    {"map", array_map, 2, "ac"},
    {"apply", array_apply, 2, "ac"},
    {"reduce", array_reduce, -2, "ac."},
    {"filter", array_filter, 2, "ac"},
    {"find", array_find, 2, "a."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- string -------------------------------------------------------------

static SQInteger string_len(HSQUIRRELVM v)
{
    // Reports the stored length rather than scanning the characters.
    v->Push(SQObjectPtr(_string(stack_get(v, 1))->_len));
    return 1;
}

// Number parsing shared by string.tointeger/tofloat.
static bool StrToNum(const SQChar *s, SQObjectPtr &res, SQInteger base)
{
    // A '.' or an 'e'/'E' marks the text as a float. 'e' counts only for bases up to 13, because
    // from base 14 'e' is a digit. Thus "1e5" in base 10 is the float 100000, while in base 16 it
    // is the integer 485.
    bool isfloat = false;
    for (const SQChar *p = s; *p; p++) {
        if (*p == '.' || (base <= 13 && (*p == 'e' || *p == 'E'))) {
            isfloat = true;
            break;
        }
    }
    char *end;
    // Float parsing ignores base. Like the integer path, it accepts a valid prefix, so "12abc"
    // gives 12. It fails only when nothing at all was consumed.
    if (isfloat) {
        double d = strtod(s, &end);
        if (end == s) return false;
        res = (SQFloat)d;
        return true;
    }
    // strtoll accepts only bases 2 through 36, so other bases are rejected here as a conversion
    // failure.
    if (base < 2 || base > 36) return false;
    errno = 0;
    long long r = strtoll(s, &end, (int)base);
    if (end == s) return false;
    res = (SQInteger)r;
    return true;
}

static SQInteger string_tointeger(HSQUIRRELVM v)
{
    SQInteger base = 10;
    if (sq_gettop(v) > 1) base = tointeger(stack_get(v, 2));
    SQObjectPtr res;
    if (!StrToNum(_stringval(stack_get(v, 1)), res, base)) return sq_throwerror(v, "cannot convert the string");
    // A float-looking string is parsed as a float and then converted to an integer with sq_ftoi.
    if (sq_type(res) == OT_FLOAT) res = sq_ftoi(_float(res));
    v->Push(res);
    return 1;
}

static SQInteger string_tofloat(HSQUIRRELVM v)
{
    SQObjectPtr res;
    if (!StrToNum(_stringval(stack_get(v, 1)), res, 10)) return sq_throwerror(v, "cannot convert the string");
    // The float result keeps the same prefix rules. An integer-looking string is converted to
    // float afterwards.
    if (sq_type(res) == OT_INTEGER) res = (SQFloat)_integer(res);
    v->Push(res);
    return 1;
}

static SQInteger string_slice(HSQUIRRELVM v)
{
    SQString *s = _string(stack_get(v, 1));
    SQInteger sidx, eidx;
    if (!SliceRange(v, s->_len, sidx, eidx)) return SQ_ERROR;
    // The new string is built from the byte range [sidx, eidx) of the original.
    v->Push(SQObjectPtr(SQString::Create(_ss(v), s->_val + sidx, eidx - sidx)));
    return 1;
}

static SQInteger string_find(HSQUIRRELVM v)
{
    SQString *s = _string(stack_get(v, 1));
    SQString *sub = _string(stack_get(v, 2));
    SQInteger start = 0;
    if (sq_gettop(v) > 2) start = tointeger(stack_get(v, 3));
    // A start outside [0, len) gives null. The exception is an empty substring searched in an
    // empty string at 0, which is found at 0. So "abc".find("", 3) is null.
    if (start < 0 || start >= s->_len) {
        if (!(start == 0 && s->_len == 0 && sub->_len == 0)) {
            v->PushNull();
            return 1;
        }
    }
    // A plain byte comparison at each position. The loop stops where the remaining text is shorter
    // than sub.
    for (SQInteger i = start; i + sub->_len <= s->_len; i++) {
        if (memcmp(s->_val + i, sub->_val, (size_t)sub->_len) == 0) {
            v->Push(SQObjectPtr(i));
            return 1;
        }
    }
    v->PushNull();
    return 1;
}

static SQInteger string_case(HSQUIRRELVM v, bool upper)
{
    SQString *s = _string(stack_get(v, 1));
    SQInteger sidx, eidx;
    if (!SliceRange(v, s->_len, sidx, eidx)) return SQ_ERROR;
    // The whole string is copied, but only [sidx, eidx) is converted, so "hello".toupper(1, 3)
    // gives "hELlo". Each char goes through unsigned char, as toupper and tolower require.
    std::string out(s->_val, (size_t)s->_len);
    for (SQInteger i = sidx; i < eidx; i++) {
        unsigned char c = (unsigned char)out[(size_t)i];
        out[(size_t)i] = (char)(upper ? toupper(c) : tolower(c));
    }
    v->Push(SQObjectPtr(SQString::Create(_ss(v), out.data(), (SQInteger)out.size())));
    return 1;
}

static SQInteger string_tolower(HSQUIRRELVM v) { return string_case(v, false); }
static SQInteger string_toupper(HSQUIRRELVM v) { return string_case(v, true); }

const SQRegFunction sq_string_delegate_funcs[] = {
    {"len", string_len, 1, "s"},
    {"tointeger", string_tointeger, -1, "sn"},
    {"tofloat", string_tofloat, 1, "s"},
    {"tostring", sq_default_tostring, 1, "."},
    {"slice", string_slice, -1, "snn"},
    {"find", string_find, -2, "ssn"},
    {"tolower", string_tolower, -1, "snn"},
    {"toupper", string_toupper, -1, "snn"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---- numbers ------------------------------------------------------------

static SQInteger number_tointeger(HSQUIRRELVM v)
{
    const SQObjectPtr &o = stack_get(v, 1);
    // A bool becomes 1 or 0. Every other number goes through tointeger.
    SQInteger r = sq_type(o) == OT_BOOL ? (_integer(o) ? 1 : 0) : tointeger(o);
    v->Push(SQObjectPtr(r));
    return 1;
}

static SQInteger number_tofloat(HSQUIRRELVM v)
{
    const SQObjectPtr &o = stack_get(v, 1);
    SQFloat r = sq_type(o) == OT_BOOL ? (_integer(o) ? 1.0f : 0.0f) : tofloat(o);
    v->Push(SQObjectPtr(r));
    return 1;
}

static SQInteger number_tochar(HSQUIRRELVM v)
{
    const SQObjectPtr &o = stack_get(v, 1);
    SQInteger n = sq_type(o) == OT_BOOL ? (_integer(o) ? 1 : 0) : tointeger(o);
    // The value is narrowed to a single SQChar and returned as a one-character string.
    SQChar c = (SQChar)n;
    v->Push(SQObjectPtr(SQString::Create(_ss(v), &c, 1)));
    return 1;
}

// The n|b masks let booleans reach tointeger, tofloat and tochar, which is why each of them
// handles OT_BOOL itself.
const SQRegFunction sq_number_delegate_funcs[] = {
    {"tointeger", number_tointeger, 1, "n|b"},
    {"tofloat", number_tofloat, 1, "n|b"},
    {"tostring", sq_default_tostring, 1, "."},
    {"tochar", number_tochar, 1, "n|b"},
    {"weakref", sq_default_weakref, 0, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
