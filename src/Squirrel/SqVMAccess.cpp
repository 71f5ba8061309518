/*
 * Slot access with the full script rules: own slots, delegate chains,
 * _get/_set/_newslot/_delslot metamethods, default methods and the root
 * table fallback for `this`; cloning and foreach stepping.
 */
#include "SqVM.h"

// Outcome of CallFallback: the metamethod produced a result, it declined with a null error so the
// caller keeps searching, or it raised a real error that the caller must pass on.
enum FallbackResult { FALLBACK_OK, FALLBACK_NO_MATCH, FALLBACK_ERROR };

// Returns the object whose _delegate field holds the delegate table. Only tables and userdata have
// one; every other type yields nullptr, so callers check the type first, as GetMetaMethod and Get
// do.
static SQDelegable *AsDelegable(const SQObject &o)
{
    if (sq_type(o) == OT_TABLE) return _table(o);
    if (sq_type(o) == OT_USERDATA) return _userdata(o);
    return nullptr;
}

// Looks up metamethod mm without calling it. For tables and userdata the name is searched only in
// the direct delegate table, not along the delegate chain; instances use their own GetMetaMethod
// lookup. Any other type, or a missing delegate or entry, returns false and leaves res untouched.
bool SQVM::GetMetaMethod(const SQObjectPtr &obj, SQMetaMethod mm, SQObjectPtr &res)
{
    switch (sq_type(obj)) {
    case OT_TABLE:
    case OT_USERDATA: {
        SQTable *d = AsDelegable(obj)->_delegate;
        if (!d) return false;
        // _metamethodnames is indexed by mm and holds the script name as a string, so this is a
        // string-keyed hash lookup.
        SQTable::HashNode *n = d->GetStr(_string(_sharedstate->_metamethodnames[mm]));
        if (!n) return false;
        res = n->val;
        return true;
    }
    case OT_INSTANCE: {
        const SQObjectPtr *p = _instance(obj)->GetMetaMethod(mm);
        if (!p) return false;
        res = *p;
        return true;
    }
    default: return false;
    }
}

// Root table for name lookups that fall back from `this`: the running script closure's own root if
// it still refers to a table, else the VM root table. The closure holds its root weakly, so a root
// whose _obj is no longer a table also falls back.
const SQObjectPtr &SQVM::GetClosureRoot()
{
    if (ci && sq_type(ci->_closure) == OT_CLOSURE) {
        SQWeakRef *r = _closure(ci->_closure)->_root;
        if (r && sq_type(r->_obj) == OT_TABLE) {
            // Copied into temp_reg so a reference can be returned; the reference is only good
            // until temp_reg is next written, which is why Get copies it into a local.
            temp_reg = r->_obj;
            return temp_reg;
        }
    }
    return _roottable;
}

// Calls a _get/_set style metamethod; a failure whose error value is null
// ("throw null", or a native failing without an error) means "not found".
static FallbackResult CallFallback(SQVM *v, const SQObjectPtr &closure, SQInteger nparams, SQObjectPtr &dest)
{
    v->_lasterror.Null();
    // On failure _lasterror holds whatever the metamethod raised; it was cleared just above so a
    // stale error cannot be mistaken for one raised by this call.
    if (v->CallMetaMethod(closure, nparams, dest)) return FALLBACK_OK;
    if (sq_type(v->_lasterror) == OT_NULL) return FALLBACK_NO_MATCH;
    return FALLBACK_ERROR;
}

// Reads key from selfin into dest. Lookup order: the object's own slots, then unless GET_FLAG_RAW
// the delegate, _get and the type's default delegate, then for selfidx 0 (a lookup on `this`) the
// closure root table. On a miss it returns false and, unless GET_FLAG_DO_NOT_RAISE_ERROR, raises
// an index error.
bool SQVM::Get(const SQObjectPtr &selfin, const SQObjectPtr &keyin, SQObjectPtr &dest, SQUnsignedInteger getflags,
               SQInteger selfidx)
{
    switch (sq_type(selfin)) {
    case OT_TABLE:
        if (_table(selfin)->Get(keyin, dest)) return true;
        break;
    case OT_ARRAY:
        // Numeric keys on arrays and strings end here, found or not, so a missing index never
        // reaches delegates; non-numeric keys fall through and can resolve through the default
        // delegate.
        if (sq_isnumeric(keyin)) {
            if (_array(selfin)->Get(tointeger(keyin), dest)) return true;
            if (!(getflags & GET_FLAG_DO_NOT_RAISE_ERROR)) Raise_IdxError(keyin);
            return false;
        }
        break;
    case OT_INSTANCE:
        if (_instance(selfin)->Get(keyin, dest)) return true;
        break;
    case OT_CLASS:
        if (_class(selfin)->Get(keyin, dest)) return true;
        break;
    case OT_STRING:
        if (sq_isnumeric(keyin)) {
            SQInteger n = tointeger(keyin);
            SQInteger len = _string(selfin)->_len;
            // Negative indices count from the end: with length 5, index -1 becomes 4, while -6
            // becomes -1 and is out of range.
            if (n < 0) n += len;
            if (n >= 0 && n < len) {
                // The byte is read as signed char, so bytes from 0x80 upward yield negative
                // integers.
                dest = (SQInteger)(signed char)_stringval(selfin)[n];
                return true;
            }
            if (!(getflags & GET_FLAG_DO_NOT_RAISE_ERROR)) Raise_IdxError(keyin);
            return false;
        }
        break;
    default: break;
    }
    // The local copies keep the operands alive and stable, since Push and metamethod calls can
    // reallocate the stack that selfin and keyin may point into.
    SQObjectPtr self = selfin, key = keyin; // metamethods may move the stack
    if (!(getflags & GET_FLAG_RAW)) {
        switch (sq_type(self)) {
        case OT_TABLE:
        case OT_USERDATA: {
            SQTable *d = AsDelegable(self)->_delegate;
            if (!d) break;
            SQObjectPtr delegate(d);
            // The delegate is searched like any table, default methods included.
            if (Get(delegate, key, dest, GET_FLAG_DO_NOT_RAISE_ERROR, SQ_NOT_SELF)) return true;
            SQTable::HashNode *n = d->GetStr(_string(_sharedstate->_metamethodnames[MT_GET]));
            if (n) {
                SQObjectPtr closure = n->val;
                Push(self);
                Push(key);
                // A failure with a null error breaks out and continues to the default delegate and
                // the root table.
                switch (CallFallback(this, closure, 2, dest)) {
                case FALLBACK_OK: return true;
                case FALLBACK_ERROR: return false;
                default: break;
                }
            }
            break;
        }
        case OT_INSTANCE: {
            const SQObjectPtr *mm = _instance(self)->GetMetaMethod(MT_GET);
            if (mm) {
                SQObjectPtr closure = *mm;
                Push(self);
                Push(key);
                switch (CallFallback(this, closure, 2, dest)) {
                case FALLBACK_OK: return true;
                case FALLBACK_ERROR: return false;
                default: break;
                }
            }
            break;
        }
        default: break;
        }
        // Default delegates come after _get, so a _get that answers a key hides a default method
        // of the same name.
        if (InvokeDefaultDelegate(self, key, dest)) return true;
    }
    // selfidx 0 means self is the function's `this` register; only that lookup may fall back to
    // global names.
    if (selfidx == 0) {
        SQObjectPtr root = GetClosureRoot();
        if (sq_type(root) == OT_TABLE && _table(root)->Get(key, dest)) return true;
    }
    if (!(getflags & GET_FLAG_DO_NOT_RAISE_ERROR)) Raise_IdxError(key);
    return false;
}

// Looks key up in the shared default delegate table for self's type without calling anything;
// integers, floats and bools share one table, as do script and native closures. Userdata, null and
// other unlisted types have none and return false.
bool SQVM::InvokeDefaultDelegate(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest)
{
    SQObjectPtr *ddel;
    switch (sq_type(self)) {
    case OT_CLASS: ddel = &_sharedstate->_class_default_delegate; break;
    case OT_TABLE: ddel = &_sharedstate->_table_default_delegate; break;
    case OT_ARRAY: ddel = &_sharedstate->_array_default_delegate; break;
    case OT_STRING: ddel = &_sharedstate->_string_default_delegate; break;
    case OT_INSTANCE: ddel = &_sharedstate->_instance_default_delegate; break;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: ddel = &_sharedstate->_number_default_delegate; break;
    case OT_GENERATOR: ddel = &_sharedstate->_generator_default_delegate; break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: ddel = &_sharedstate->_closure_default_delegate; break;
    case OT_THREAD: ddel = &_sharedstate->_thread_default_delegate; break;
    case OT_WEAKREF: ddel = &_sharedstate->_weakref_default_delegate; break;
    default: return false;
    }
    return _table(*ddel)->Get(key, dest);
}

// Assigns to an existing slot and never creates one. Tables and instances try their own slot
// first, arrays need a numeric in-range index, userdata go straight to _set, and classes and other
// types are errors. After that come the table's delegate chain, _set, and for selfidx 0 the VM
// root table.
bool SQVM::Set(const SQObjectPtr &selfin, const SQObjectPtr &keyin, const SQObjectPtr &val, SQInteger selfidx)
{
    switch (sq_type(selfin)) {
    case OT_TABLE:
        if (_table(selfin)->Set(keyin, val)) return true;
        break;
    case OT_INSTANCE:
        if (_instance(selfin)->Set(keyin, val)) return true;
        break;
    case OT_ARRAY:
        if (!sq_isnumeric(keyin)) return Raise_Error("indexing %s with %s", "array", sq_typename(keyin));
        if (!_array(selfin)->Set(tointeger(keyin), val)) return Raise_IdxError(keyin);
        return true;
    case OT_USERDATA: break;
    case OT_CLASS: return Raise_Error("trying to set 'class'");
    default: return Raise_Error("trying to set '%s'", sq_typename(selfin));
    }
    SQObjectPtr self = selfin, key = keyin, value = val;
    SQObjectPtr closure;
    bool hasmm = false;
    switch (sq_type(self)) {
    case OT_TABLE: {
        // This walks the whole delegate chain and writes into the first delegate that already has
        // the key; only the _set of self's direct delegate is consulted below, not those of deeper
        // delegates.
        for (SQTable *d = _table(self)->_delegate; d; d = d->_delegate)
            if (d->Set(key, value)) return true;
        hasmm = GetMetaMethod(self, MT_SET, closure);
        break;
    }
    case OT_USERDATA:
    case OT_INSTANCE: hasmm = GetMetaMethod(self, MT_SET, closure); break;
    default: break;
    }
    if (hasmm) {
        Push(self);
        Push(key);
        Push(value);
        // The value returned by _set is discarded.
        SQObjectPtr dummy;
        switch (CallFallback(this, closure, 3, dummy)) {
        case FALLBACK_OK: return true;
        case FALLBACK_ERROR: return false;
        default: break;
        }
    }
    // Assigning an unknown name on `this` updates an existing entry in the VM root table, not in
    // the closure root that Get uses; if the root table lacks the key as well, an index error is
    // raised.
    if (selfidx == 0 && sq_type(_roottable) == OT_TABLE && _table(_roottable)->Set(key, value)) return true;
    return Raise_IdxError(key);
}

// Creates or overwrites a slot. A null key is refused for every type. Tables consult _newslot only
// when they have a delegate and lack the key, instances can gain slots only through _newslot, and
// classes add a member, static when bstatic is set.
bool SQVM::NewSlot(const SQObjectPtr &selfin, const SQObjectPtr &keyin, const SQObjectPtr &valin, bool bstatic)
{
    if (sq_type(keyin) == OT_NULL) return Raise_Error("null cannot be used as index");
    SQObjectPtr self = selfin, key = keyin, val = valin;
    switch (sq_type(self)) {
    case OT_TABLE: {
        // An existing key is overwritten directly, bypassing _newslot, so _newslot only ever sees
        // keys that are new.
        if (_table(self)->_delegate && !_table(self)->GetNode(key)) {
            SQObjectPtr closure;
            if (GetMetaMethod(self, MT_NEWSLOT, closure)) {
                Push(self);
                Push(key);
                Push(val);
                SQObjectPtr res;
                // Unlike Get and Set, any failure of _newslot is an error; there is no null-error
                // fallback to a plain insert.
                return CallMetaMethod(closure, 3, res);
            }
        }
        // The size cap applies only to inserts, so overwriting an existing key still works on a
        // full table.
        if (_table(self)->CountUsed() >= kMaxArraySize && !_table(self)->GetNode(key))
            return Raise_Error("table size too big");
        _table(self)->NewSlot(key, val);
        return true;
    }
    case OT_INSTANCE: {
        SQObjectPtr closure;
        if (GetMetaMethod(self, MT_NEWSLOT, closure)) {
            Push(self);
            Push(key);
            Push(val);
            SQObjectPtr res;
            return CallMetaMethod(closure, 3, res);
        }
        return Raise_Error("class instances do not support the new slot operator");
    }
    case OT_CLASS:
        // A class refuses a new slot either because it is locked after being instantiated or
        // because the key already exists; _locked picks which message is raised.
        if (!_class(self)->NewSlot(_sharedstate, key, val, bstatic)) {
            if (_class(self)->_locked) return Raise_Error("trying to modify a class that has already been instantiated");
            return Raise_Error("the property '%s' already exists", PrintObjVal(key).c_str());
        }
        return true;
    default: return Raise_Error("indexing %s with %s", sq_typename(self), sq_typename(key));
    }
}

// Declares a class member with attributes. Unless raw, a _newmember metamethod on the class takes
// over entirely, receiving class, key, value, attributes and the static flag, and nothing is
// stored here. Otherwise the slot is added through NewSlot and non-null attributes are attached to
// the key.
bool SQVM::NewSlotA(const SQObjectPtr &selfin, const SQObjectPtr &keyin, const SQObjectPtr &valin,
                    const SQObjectPtr &attrsin, bool bstatic, bool raw)
{
    if (sq_type(selfin) != OT_CLASS) return Raise_Error("new member only works with classes");
    SQObjectPtr self = selfin, key = keyin, val = valin, attrs = attrsin;
    if (!raw) {
        const SQObjectPtr *mm = _class(self)->GetMetaMethod(MT_NEWMEMBER);
        if (mm) {
            SQObjectPtr closure = *mm, res;
            Push(self);
            Push(key);
            Push(val);
            Push(attrs);
            Push(SQObjectPtr::Bool(bstatic));
            return CallMetaMethod(closure, 5, res);
        }
    }
    if (!NewSlot(self, key, val, bstatic)) return false;
    if (sq_type(attrs) != OT_NULL) _class(self)->SetAttributes(key, attrs);
    return true;
}

// Deletes key and returns the removed value in res. A _delslot metamethod takes precedence for
// tables, instances and userdata, and its result becomes res; without one only tables support
// deletion, and a missing key raises an index error.
bool SQVM::DeleteSlot(const SQObjectPtr &selfin, const SQObjectPtr &keyin, SQObjectPtr &res)
{
    SQObjectPtr self = selfin, key = keyin;
    switch (sq_type(self)) {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
        SQObjectPtr closure;
        if (GetMetaMethod(self, MT_DELSLOT, closure)) {
            Push(self);
            Push(key);
            return CallMetaMethod(closure, 2, res);
        }
        if (sq_type(self) != OT_TABLE) return Raise_Error("cannot delete a slot from %s", sq_typename(self));
        SQObjectPtr t;
        // The value is read before Remove so it can be returned.
        if (!_table(self)->Get(key, t)) return Raise_IdxError(key);
        _table(self)->Remove(key);
        res = t;
        return true;
    }
    default: return Raise_Error("attempt to delete a slot from a %s", sq_typename(self));
    }
}

// Copies self into target. Arrays return at once without any metamethod; for tables and instances
// a _cloned metamethod is called with the new object and the original. If _cloned fails, false is
// returned and target is left unchanged.
bool SQVM::Clone(const SQObjectPtr &selfin, SQObjectPtr &target)
{
    SQObjectPtr self = selfin, newobj;
    switch (sq_type(self)) {
    case OT_TABLE: newobj = SQObjectPtr(_table(self)->Clone()); break;
    case OT_INSTANCE: newobj = SQObjectPtr(_instance(self)->Clone(_sharedstate)); break;
    case OT_ARRAY: target = SQObjectPtr(_array(self)->Clone()); return true;
    default: return Raise_Error("cloning a %s", sq_typename(self));
    }
    SQObjectPtr closure;
    // The metamethod is looked up on the copy, so it comes from the copy's delegate or class.
    if (GetMetaMethod(newobj, MT_CLONED, closure)) {
        Push(newobj);
        Push(self);
        SQObjectPtr res;
        if (!CallMetaMethod(closure, 2, res)) return false;
    }
    target = newobj;
    return true;
}

// One foreach step on the container in register `creg`; key, value and
// iterator live in registers kreg, kreg+1, kreg+2 of the current frame.
bool SQVM::FOREACH_OP(SQInteger creg, SQInteger kreg, int exitpos, int &jump)
{
#define FSTK(n) _stack[_stackbase + (n)]
    SQObjectPtr o1 = FSTK(creg);
    switch (sq_type(o1)) {
    case OT_TABLE: {
        SQObjectPtr k, v;
        // The iterator register holds the position Next returned on the previous step; Next
        // reports -1 once no slot is left.
        SQInteger idx = _table(o1)->Next(false, FSTK(kreg + 2), k, v);
        if (idx == -1) {
            jump = exitpos;
            return true;
        }
        FSTK(kreg) = k;
        FSTK(kreg + 1) = v;
        FSTK(kreg + 2) = idx;
        // jump 0 tells the caller to run the loop body; exitpos is the jump target that leaves the
        // loop.
        jump = 0;
        return true;
    }
    case OT_ARRAY:
    case OT_STRING: {
        const SQObjectPtr &it = FSTK(kreg + 2);
        // A non-integer iterator starts at 0, and each step stores the next index, so keys run 0,
        // 1, 2. With 3 elements the fourth step sees 3 and exits.
        SQInteger idx = sq_type(it) == OT_INTEGER ? _integer(it) : 0;
        if (sq_type(o1) == OT_ARRAY) {
            if (idx >= _array(o1)->Size()) {
                jump = exitpos;
                return true;
            }
            // sq_realval unwraps a weak reference element to the object it refers to.
            FSTK(kreg + 1) = sq_realval(_array(o1)->_values[(size_t)idx]);
        } else {
            if (idx >= _string(o1)->_len) {
                jump = exitpos;
                return true;
            }
            // As in Get, string elements are signed byte values.
            FSTK(kreg + 1) = (SQInteger)(signed char)_stringval(o1)[idx];
        }
        FSTK(kreg) = idx;
        FSTK(kreg + 2) = idx + 1;
        jump = 0;
        return true;
    }
    case OT_CLASS: {
        SQObjectPtr k, v;
        SQInteger idx = _class(o1)->Next(FSTK(kreg + 2), k, v);
        if (idx == -1) {
            jump = exitpos;
            return true;
        }
        FSTK(kreg) = k;
        FSTK(kreg + 1) = v;
        FSTK(kreg + 2) = idx;
        jump = 0;
        return true;
    }
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr closure, itr;
        // Userdata and instances iterate only through _nexti, called with the object and the
        // previous iterator; it returns the next key, or null to end the loop.
        if (!GetMetaMethod(o1, MT_NEXTI, closure)) return Raise_Error("_nexti failed");
        Push(o1);
        Push(FSTK(kreg + 2));
        if (!CallMetaMethod(closure, 2, itr)) return false;
        // Key and iterator registers both receive exactly what _nexti returned, so the next call
        // gets the key of this step.
        FSTK(kreg) = itr;
        FSTK(kreg + 2) = itr;
        if (sq_type(itr) == OT_NULL) {
            jump = exitpos;
            return true;
        }
        SQObjectPtr val;
        // The value comes from a full Get through delegates, _get and default delegates, but never
        // from the root table fallback.
        if (!Get(o1, itr, val, GET_FLAG_DO_NOT_RAISE_ERROR, SQ_NOT_SELF)) {
            // Since Get was told not to raise, a non-null, non-string _lasterror was raised by a
            // metamethod and is passed on as is; a null or string error is replaced by the invalid
            // idx error.
            if (sq_type(_lasterror) != OT_NULL && sq_type(_lasterror) != OT_STRING) return false;
            return Raise_Error("_nexti returned an invalid idx");
        }
        FSTK(kreg + 1) = val;
        jump = 0;
        return true;
    }
    case OT_GENERATOR: {
        SQGenerator *g = _generator(o1);
        if (g->_state == SQGenerator::eDead) {
            jump = exitpos;
            return true;
        }
        const SQObjectPtr &it = FSTK(kreg + 2);
        // Generator loops count their own keys, 0 on the first step, then 1, 2. ResumeGenerator
        // gets kreg+1 as the frame's result register, so yielded values land in the value
        // register; a dead generator ends the loop at the next step.
        SQInteger idx = sq_type(it) == OT_INTEGER ? _integer(it) + 1 : 0;
        FSTK(kreg) = idx;
        FSTK(kreg + 2) = idx;
        jump = 0;
        return ResumeGenerator(g, kreg + 1);
    }
    default: return Raise_Error("cannot iterate %s", sq_typename(o1));
    }
#undef FSTK
}
