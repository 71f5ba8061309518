/*
 * Embedding API: tables, arrays, slots, iteration, delegates and cloning.
 */
#include "SqVM.h"

namespace {

SQRESULT WrongType(HSQUIRRELVM v, SQInteger idx, const char *expected)
{
    v->Raise_Error("wrong argument type, expected '%s' got '%s'", expected,
                   v->PrintObjVal(stack_get(v, idx)).c_str());
    return SQ_ERROR;
}

} // namespace

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    // Three values are needed: the target and the key and value pushed last. The count is taken
    // relative to the current stack base.
    if (sq_gettop(v) < 3) return sq_throwerror(v, "not enough params in the stack");
    SQObjectPtr self = stack_get(v, idx);
    if (sq_type(self) == OT_TABLE || sq_type(self) == OT_CLASS) {
        // The key is second from the top and the value is on top, so the caller pushes the key
        // first. For example, the stack [table, "x", 5] with idx 1 stores 5 under "x".
        SQObjectPtr key = v->GetUp(-2), val = v->GetUp(-1);
        if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null is not a valid key");
        // bstatic only matters for classes, and it is normalised to a bool here. The outcome of
        // NewSlot decides the return value below.
        bool ok = v->NewSlot(self, key, val, bstatic != 0);
        v->Pop(2);
        // Only a table target turns a failed NewSlot into SQ_ERROR. A class target reports SQ_OK
        // either way once the key and value are popped.
        if (!ok && sq_type(self) == OT_TABLE) return SQ_ERROR;
    }
    return SQ_OK;
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    SQObjectPtr self = stack_get(v, idx);
    // Only tables accept slot deletion through this call. Any other type raises a type error that
    // names the printed value.
    if (sq_type(self) != OT_TABLE) return WrongType(v, idx, "table");
    SQObjectPtr key = v->GetUp(-1);
    // The null check runs before the key is popped, so on this error the key stays on the stack.
    if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null is not a valid key");
    SQObjectPtr res;
    // The key is popped before DeleteSlot runs, so the stack is already one shorter whether or not
    // the deletion succeeds. res receives the removed value for the optional push.
    v->Pop();
    if (!v->DeleteSlot(self, key, res)) return SQ_ERROR;
    if (pushval) v->Push(res);
    return SQ_OK;
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
    // Unlike sq_rawset, this goes through the VM's Set. The key and value are read from the top
    // two slots.
    SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-2), val = v->GetUp(-1);
    // The key and value are popped only after a successful Set. On failure they are left in place.
    if (!v->Set(self, key, val, SQ_NOT_SELF)) return SQ_ERROR;
    v->Pop(2);
    return SQ_OK;
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
    // The key is copied into a local before the pop, so it stays referenced while Get uses it.
    SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-1), res;
    v->Pop();
    // If Get fails, the key has already been removed and nothing is pushed.
    if (!v->Get(self, key, res, 0, SQ_NOT_SELF)) return SQ_ERROR;
    v->Push(res);
    return SQ_OK;
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-2), val = v->GetUp(-1);
    // Null keys are rejected first. Both operands are popped before raising, so the stack is
    // balanced on this error.
    if (sq_type(key) == OT_NULL) {
        v->Pop(2);
        return sq_throwerror(v, "null key");
    }
    switch (sq_type(self)) {
    case OT_TABLE:
        // A raw table insertion creates the slot if it is missing.
        _table(self)->NewSlot(key, val);
        v->Pop(2);
        return SQ_OK;
    case OT_CLASS:
        // Class slots are always added as non-static here, because false is passed.
        _class(self)->NewSlot(_ss(v), key, val, false);
        v->Pop(2);
        return SQ_OK;
    case OT_INSTANCE:
        // A false result from the instance falls through to the index error below, with the key
        // and value still on the stack.
        if (_instance(self)->Set(key, val)) {
            v->Pop(2);
            return SQ_OK;
        }
        break;
    case OT_ARRAY:
        // Arrays go through the VM's Set, which handles the conversion of the key to an index and
        // any bounds error.
        if (v->Set(self, key, val, SQ_NOT_SELF)) {
            v->Pop(2);
            return SQ_OK;
        }
        return SQ_ERROR;
    default:
        v->Pop(2);
        return sq_throwerror(v, "rawset works only on array/table/class and instance");
    }
    // Only the instance case reaches this point, when Set on the instance returned false.
    v->Raise_IdxError(key);
    return SQ_ERROR;
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
    // The key is popped before the lookup. Every outcome therefore leaves the stack one shorter,
    // plus the result on success.
    SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-1), res;
    v->Pop();
    switch (sq_type(self)) {
    case OT_TABLE:
        if (_table(self)->Get(key, res)) break;
        return sq_throwerror(v, "the index doesn't exist");
    case OT_CLASS:
        if (_class(self)->Get(key, res)) break;
        return sq_throwerror(v, "the index doesn't exist");
    case OT_INSTANCE:
        if (_instance(self)->Get(key, res)) break;
        return sq_throwerror(v, "the index doesn't exist");
    case OT_ARRAY:
        // Float keys are accepted and converted by tointeger, so 2.7 would read element 2.
        if (!sq_isnumeric(key)) return sq_throwerror(v, "invalid index type for an array");
        if (_array(self)->Get(tointeger(key), res)) break;
        return sq_throwerror(v, "the index doesn't exist");
    // A missing key or index is always an error here, never a null result.
    default: return sq_throwerror(v, "rawget works only on array/table/instance and class");
    }
    v->Push(res);
    return SQ_OK;
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    SQObjectPtr self = stack_get(v, idx);
    if (sq_type(self) != OT_TABLE) return WrongType(v, idx, "table");
    // t starts as null. When the key is null or absent, pushval pushes that null.
    SQObjectPtr key = v->GetUp(-1), t;
    v->Pop();
    // Unlike sq_deleteslot, a null or missing key is not an error and the call still returns
    // SQ_OK.
    if (sq_type(key) != OT_NULL && _table(self)->Get(key, t)) _table(self)->Remove(key);
    if (pushval) v->Push(t);
    return SQ_OK;
}

SQRESULT sq_newmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    SQObjectPtr self = stack_get(v, idx);
    if (sq_type(self) != OT_CLASS) return sq_throwerror(v, "new member only works with classes");
    // Three values sit above the target: the key, then the value, then the attributes on top.
    SQObjectPtr key = v->GetUp(-3), val = v->GetUp(-2), attrs = v->GetUp(-1);
    // On a null key the three values are left on the stack.
    if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null key");
    v->Pop(3);
    // The final false marks the non-raw path. sq_rawnewmember passes true instead.
    if (!v->NewSlotA(self, key, val, attrs, bstatic != 0, false)) return SQ_ERROR;
    return SQ_OK;
}

SQRESULT sq_rawnewmember(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    SQObjectPtr self = stack_get(v, idx);
    if (sq_type(self) != OT_CLASS) return sq_throwerror(v, "new member only works with classes");
    SQObjectPtr key = v->GetUp(-3), val = v->GetUp(-2), attrs = v->GetUp(-1);
    if (sq_type(key) == OT_NULL) return sq_throwerror(v, "null key");
    v->Pop(3);
    // Identical to sq_newmember except that the raw flag passed to NewSlotA is true.
    if (!v->NewSlotA(self, key, val, attrs, bstatic != 0, true)) return SQ_ERROR;
    return SQ_OK;
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sq_type(arr) != OT_ARRAY) return WrongType(v, idx, "array");
    // The test is >=, so an array already at kMaxArraySize cannot grow, and lengths stay at or
    // below the limit.
    if (_array(arr)->Size() >= kMaxArraySize) return sq_throwerror(v, "array size too big");
    // The value is appended while still on the stack and popped afterwards, so it stays referenced
    // throughout.
    _array(arr)->Append(v->GetUp(-1));
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sq_type(arr) != OT_ARRAY) return WrongType(v, idx, "array");
    // Popping an empty array raises an error instead of returning null.
    if (_array(arr)->Size() == 0) return sq_throwerror(v, "empty array");
    // The last element is copied before Pop removes it, so it can still be pushed afterwards.
    SQObjectPtr last = _array(arr)->_values.back();
    _array(arr)->Pop();
    if (pushval) v->Push(last);
    return SQ_OK;
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sq_type(arr) != OT_ARRAY) return WrongType(v, idx, "array");
    if (newsize < 0) return sq_throwerror(v, "negative size");
    // Sizes up to and including kMaxArraySize are accepted. Growing fills new elements with a
    // default-constructed value, and shrinking drops the tail.
    if (newsize > kMaxArraySize) return sq_throwerror(v, "size too big");
    _array(arr)->Resize(newsize, SQObjectPtr());
    return SQ_OK;
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sq_type(arr) != OT_ARRAY) return WrongType(v, idx, "array");
    auto &vals = _array(arr)->_values;
    // Pairs are swapped from both ends toward the middle. For n = 5 this swaps (0,4) and (1,3) and
    // leaves index 2; for n of 0 or 1 it does nothing.
    for (size_t i = 0, n = vals.size(); i < n / 2; i++) std::swap(vals[i], vals[n - 1 - i]);
    return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sq_type(arr) != OT_ARRAY) return WrongType(v, idx, "array");
    // itemidx is a zero-based position checked by SQArray::Remove. Negative values are out of
    // range; they are not counted from the end.
    if (!_array(arr)->Remove(itemidx)) return sq_throwerror(v, "index out of range");
    return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
    SQObjectPtr arr = stack_get(v, idx);
    if (sq_type(arr) != OT_ARRAY) return WrongType(v, idx, "array");
    SQObjectPtr val = v->GetUp(-1);
    // destpos may equal the current size, which appends. For example, inserting at 3 into a
    // three-element array puts the value last.
    if (!_array(arr)->Insert(destpos, val)) return sq_throwerror(v, "index out of range");
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx);
    SQObjectPtr mt = v->GetUp(-1);
    SQObjectType type = sq_type(self);
    switch (type) {
    case OT_TABLE:
    case OT_USERDATA: {
        SQTable *d = nullptr;
        // A null delegate clears the current one, and any other non-table value is rejected.
        if (sq_type(mt) == OT_TABLE) d = _table(mt);
        else if (sq_type(mt) != OT_NULL) return v->Raise_Error("unexpected type %s", sq_typename(mt)), SQ_ERROR;
        SQDelegable *del = type == OT_TABLE ? (SQDelegable *)_table(self) : (SQDelegable *)_userdata(self);
        // SetDelegate refuses a table that would close a loop in the delegate chain. In that case
        // the candidate stays on the stack.
        if (!del->SetDelegate(d)) return sq_throwerror(v, "delegate cycle");
        v->Pop();
        return SQ_OK;
    }
    default: return v->Raise_Error("unexpected type %s", sq_typename(self)), SQ_ERROR;
    }
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx);
    switch (sq_type(self)) {
    case OT_TABLE:
    case OT_USERDATA: {
        // This reads the stored delegate directly. When there is none, null is pushed, so exactly
        // one value is always added.
        SQTable *d = sq_type(self) == OT_TABLE ? _table(self)->_delegate : _userdata(self)->_delegate;
        if (d) v->Push(SQObjectPtr(d));
        else v->PushNull();
        return SQ_OK;
    }
    default: return sq_throwerror(v, "wrong type");
    }
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr obj = stack_get(v, idx), res;
    // The VM decides how each type is cloned. On failure nothing is pushed.
    if (!v->Clone(obj, res)) return SQ_ERROR;
    v->Push(res);
    return SQ_OK;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    switch (sq_type(o)) {
    case OT_TABLE: _table(o)->Clear(); return SQ_OK;
    // Clearing an array empties its vector in place, so the length becomes 0.
    case OT_ARRAY: _array(o)->_values.clear(); return SQ_OK;
    default: return sq_throwerror(v, "clear only works on table and array");
    }
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
    // refpos is the iterator on top of the stack, null on the first call. Each step overwrites it
    // in place and pushes a key and a value; the caller pops those two and loops until SQ_ERROR.
    SQObjectPtr o = stack_get(v, idx), refpos = v->GetUp(-1), key, val;
    switch (sq_type(o)) {
    case OT_TABLE: {
        SQInteger n = _table(o)->Next(false, refpos, key, val);
        // A return of -1 from Next marks the end of iteration. It is reported as SQ_ERROR without
        // raising an error.
        if (n == -1) return SQ_ERROR;
        v->GetUp(-1) = n;
        break;
    }
    case OT_CLASS: {
        SQInteger n = _class(o)->Next(refpos, key, val);
        if (n == -1) return SQ_ERROR;
        v->GetUp(-1) = n;
        break;
    }
    case OT_ARRAY:
    case OT_STRING: {
        // A non-integer iterator, such as the initial null, starts at index 0, and negative values
        // are clamped to 0.
        SQInteger n = sq_type(refpos) == OT_INTEGER ? _integer(refpos) : 0;
        if (n < 0) n = 0;
        if (sq_type(o) == OT_ARRAY) {
            if (n >= _array(o)->Size()) return SQ_ERROR;
            // sq_realval makes weak references read as their targets, matching SQArray::Get.
            val = sq_realval(_array(o)->_values[(size_t)n]);
        } else {
            if (n >= _string(o)->_len) return SQ_ERROR;
            // Each string character is sign-extended through signed char, so a byte above 127
            // comes back negative; for example, 0xE9 yields -23.
            val = (SQInteger)(signed char)_stringval(o)[n];
        }
        key = n;
        // Storing n + 1 makes the next call continue after this index. A two-element array yields
        // keys 0 and 1, then the third call ends the iteration.
        v->GetUp(-1) = n + 1;
        break;
    }
    case OT_INSTANCE:
    case OT_USERDATA: {
        SQObjectPtr closure, itr;
        // Instances and userdata iterate only through their _nexti metamethod. Without one the
        // loop fails with an error.
        if (!v->GetMetaMethod(o, MT_NEXTI, closure)) return sq_throwerror(v, "_nexti failed");
        v->Push(o);
        v->Push(refpos);
        // The metamethod receives the object and the previous iterator as its two arguments and
        // returns the next key.
        if (!v->CallMetaMethod(closure, 2, itr)) return SQ_ERROR;
        // A null key from _nexti ends the iteration.
        if (sq_type(itr) == OT_NULL) return SQ_ERROR;
        // The value is fetched through the normal Get path with error raising turned off, so an
        // unknown key produces this specific message.
        if (!v->Get(o, itr, val, GET_FLAG_DO_NOT_RAISE_ERROR, SQ_NOT_SELF))
            return sq_throwerror(v, "_nexti returned an invalid idx");
        key = itr;
        v->GetUp(-1) = itr;
        break;
    }
    // Generators are rejected with their own message rather than the generic one below.
    case OT_GENERATOR: return sq_throwerror(v, "cannot iterate a generator");
    default: return v->Raise_Error("cannot iterate %s", sq_typename(o)), SQ_ERROR;
    }
    v->Push(key);
    v->Push(val);
    return SQ_OK;
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_WEAKREF) return sq_throwerror(v, "the object must be a weakref");
    v->Push(_weakref(o)->_obj);
    return SQ_OK;
}

void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    // Only reference-counted types get a weak reference object. Other values, such as integers,
    // are pushed unchanged.
    if (ISREFCOUNTED(sq_type(o))) v->Push(SQObjectPtr(_refcounted(o)->GetWeakRef(sq_type(o))));
    else v->Push(o);
}

SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t)
{
    SQSharedState *ss = _ss(v);
    switch (t) {
    case OT_TABLE: v->Push(ss->_table_default_delegate); break;
    case OT_ARRAY: v->Push(ss->_array_default_delegate); break;
    case OT_STRING: v->Push(ss->_string_default_delegate); break;
    case OT_INTEGER:
    case OT_FLOAT:
    // Integers, floats and bools share the number delegate.
    case OT_BOOL: v->Push(ss->_number_default_delegate); break;
    case OT_GENERATOR: v->Push(ss->_generator_default_delegate); break;
    case OT_CLOSURE:
    // Script closures and native closures share one delegate.
    case OT_NATIVECLOSURE: v->Push(ss->_closure_default_delegate); break;
    case OT_THREAD: v->Push(ss->_thread_default_delegate); break;
    case OT_CLASS: v->Push(ss->_class_default_delegate); break;
    case OT_INSTANCE: v->Push(ss->_instance_default_delegate); break;
    case OT_WEAKREF: v->Push(ss->_weakref_default_delegate); break;
    default: return sq_throwerror(v, "the type doesn't have a default delegate");
    }
    return SQ_OK;
}
