/*
 * Embedding API: native closures and their checks, closure inspection,
 * classes, instances, type tags, release hooks and member handles.
 */
#include "SqVM.h"

namespace {

// Both script and native closures count; the functions needing one kind test the type themselves.
bool IsClosure(const SQObject &o)
{
    return sq_type(o) == OT_CLOSURE || sq_type(o) == OT_NATIVECLOSURE;
}

} // namespace

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
    // Free variables come only from the current frame's values; a larger request is cut down, so 3
    // requested with 2 values above the base gives a closure with 2.
    SQInteger avail = v->_top - v->_stackbase;
    if ((SQInteger)nfreevars > avail) nfreevars = (SQUnsignedInteger)(avail > 0 ? avail : 0);
    SQNativeClosure *nc = SQNativeClosure::Create(_ss(v), func, (SQInteger)nfreevars);
    // holder owns a reference to the new closure from creation until it is pushed, across the pops
    // below.
    SQObjectPtr holder(nc);
    // Values come off the top, so the last one pushed becomes free variable 0.
    for (SQUnsignedInteger i = 0; i < nfreevars; i++) {
        nc->_outervalues[i] = v->Top();
        v->Pop();
    }
    v->Push(holder);
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar *typemask)
{
    // The native closure must be on top, and it stays there.
    SQObjectPtr o = stack_get(v, -1);
    if (sq_type(o) != OT_NATIVECLOSURE) return sq_throwerror(v, "native closure expected");
    SQNativeClosure *nc = _nativeclosure(o);
    nc->_nparamscheck = nparamscheck;
    if (typemask) {
        std::vector<SQInteger> res;
        // An invalid mask returns an error and leaves _typecheck as it was.
        if (!sq_compiletypemask(res, typemask)) return sq_throwerror(v, "invalid typemask");
        nc->_typecheck = res;
    } else {
        nc->_typecheck.clear();
    }
    // With SQ_MATCHTYPEMASKSTRING the count becomes the number of compiled mask entries, so a mask
    // compiling to three entries sets it to 3.
    if (nparamscheck == SQ_MATCHTYPEMASKSTRING) nc->_nparamscheck = (SQInteger)nc->_typecheck.size();
    return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
    // idx is read while the environment is still on top, so a negative idx counts from above it.
    SQObjectPtr o = stack_get(v, idx);
    if (!IsClosure(o)) return sq_throwerror(v, "the target is not a closure");
    SQObjectPtr env = stack_get(v, -1);
    switch (sq_type(env)) {
    case OT_TABLE:
    case OT_ARRAY:
    case OT_CLASS:
    case OT_INSTANCE: break;
    default: return sq_throwerror(v, "invalid environment");
    }
    // The closure receives the environment's weak reference object, not the environment itself.
    SQWeakRef *w = _refcounted(env)->GetWeakRef(sq_type(env));
    SQObjectPtr ret;
    // The closure at idx is left unchanged: a clone carries the environment and takes the
    // environment's place on top.
    if (sq_type(o) == OT_CLOSURE) {
        SQClosure *c = _closure(o)->Clone();
        c->SetEnv(w);
        ret = SQObjectPtr(c);
    } else {
        SQNativeClosure *c = _nativeclosure(o)->Clone();
        c->SetEnv(w);
        ret = SQObjectPtr(c);
    }
    v->Pop();
    v->Push(ret);
    return SQ_OK;
}

SQRESULT sq_setclosureroot(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr c = stack_get(v, idx);
    SQObjectPtr o = stack_get(v, -1);
    if (sq_type(c) != OT_CLOSURE) return sq_throwerror(v, "closure expected");
    if (sq_type(o) != OT_TABLE) return sq_throwerror(v, "invalid type");
    // Unlike sq_bindenv this changes the closure in place and pushes nothing; only the table is
    // popped.
    _closure(c)->SetRoot(_table(o)->GetWeakRef(OT_TABLE));
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_getclosureroot(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr c = stack_get(v, idx);
    if (sq_type(c) != OT_CLOSURE) return sq_throwerror(v, "closure expected");
    SQWeakRef *r = _closure(c)->_root;
    // Pushes null when no root was ever set.
    if (r) v->Push(r->_obj);
    else v->PushNull();
    return SQ_OK;
}

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQInteger *nparams, SQInteger *nfreevars)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) == OT_CLOSURE) {
        SQClosure *c = _closure(o);
        // Either out-pointer may be null to skip it.
        if (nparams) *nparams = c->_function->_nparameters;
        if (nfreevars) *nfreevars = (SQInteger)c->_outervalues.size();
        return SQ_OK;
    }
    if (sq_type(o) == OT_NATIVECLOSURE) {
        SQNativeClosure *c = _nativeclosure(o);
        // For a native closure the parameter count is its check count as set by sq_setparamscheck.
        if (nparams) *nparams = c->_nparamscheck;
        if (nfreevars) *nfreevars = (SQInteger)c->_outervalues.size();
        return SQ_OK;
    }
    return sq_throwerror(v, "the object is not a closure");
}

SQRESULT sq_getclosurename(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    // Pushes the stored name as it is, including null for a native closure never named.
    if (sq_type(o) == OT_NATIVECLOSURE) v->Push(_nativeclosure(o)->_name);
    else if (sq_type(o) == OT_CLOSURE) v->Push(_closure(o)->_function->_name);
    else return sq_throwerror(v, "the target is not a closure");
    return SQ_OK;
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar *name)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_NATIVECLOSURE) return sq_throwerror(v, "the object is not a nativeclosure");
    // A null name clears the name.
    _nativeclosure(o)->_name = name ? _ss(v)->MakeString(name) : SQObjectPtr();
    return SQ_OK;
}

const SQChar *sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) == OT_CLOSURE) {
        SQClosure *c = _closure(o);
        SQFunctionProto *fp = c->_function;
        // An index out of range pushes nothing and returns null.
        if (nval >= c->_outervalues.size()) return nullptr;
        // Script closures hold outer cells, so the value is read through the cell's pointer;
        // native ones hold values directly and report the fixed name "@NATIVE".
        v->Push(*_outer(c->_outervalues[nval])->_valptr);
        return _stringval(fp->_outervalues[nval]._name);
    }
    if (sq_type(o) == OT_NATIVECLOSURE) {
        SQNativeClosure *c = _nativeclosure(o);
        if (nval >= c->_outervalues.size()) return nullptr;
        v->Push(c->_outervalues[nval]);
        return "@NATIVE";
    }
    return nullptr;
}

SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    SQObjectPtr o = stack_get(v, idx);
    // The new value is on top and is popped only on success.
    SQObjectPtr val = stack_get(v, -1);
    if (sq_type(o) == OT_CLOSURE) {
        SQClosure *c = _closure(o);
        if (nval >= c->_outervalues.size()) return sq_throwerror(v, "invalid free var index");
        *_outer(c->_outervalues[nval])->_valptr = val;
    } else if (sq_type(o) == OT_NATIVECLOSURE) {
        SQNativeClosure *c = _nativeclosure(o);
        if (nval >= c->_outervalues.size()) return sq_throwerror(v, "invalid free var index");
        c->_outervalues[nval] = val;
    } else {
        // A target that is no closure gets the same message as a bad index.
        return sq_throwerror(v, "invalid free var index");
    }
    v->Pop();
    return SQ_OK;
}

// ---- classes and instances --------------------------------------------------

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
    SQClass *baseclass = nullptr;
    if (hasbase) {
        SQObjectPtr base = stack_get(v, -1);
        // With hasbase the base must be on top; it is popped only once the class exists, and the
        // new class takes its place.
        if (sq_type(base) != OT_CLASS) return sq_throwerror(v, "invalid base type");
        baseclass = _class(base);
    }
    SQObjectPtr cls(SQClass::Create(_ss(v), baseclass));
    if (baseclass) v->Pop();
    v->Push(cls);
    return SQ_OK;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
    // The instance is pushed; the class stays where it was.
    v->Push(SQObjectPtr(_class(o)->CreateInstance()));
    return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
    // The pointer is stored as given; nothing here owns or frees it.
    _instance(o)->_userpointer = p;
    return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer *p, SQUserPointer typetag, SQBool throwerror)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_INSTANCE) {
        // With throwerror false the call fails without setting _lasterror.
        if (throwerror) return sq_throwerror(v, "the object is not a class instance");
        return SQ_ERROR;
    }
    // A null typetag skips the check; otherwise the tag may sit on the instance's class or any
    // base, so a tag set on a base class matches instances of every class derived from it.
    if (typetag) {
        bool found = false;
        for (SQClass *c = _instance(o)->_class; c; c = c->_base) {
            if (c->_typetag == typetag) {
                found = true;
                break;
            }
        }
        if (!found) {
            if (throwerror) return sq_throwerror(v, "invalid type tag");
            return SQ_ERROR;
        }
    }
    // p may be null to test the type only.
    if (p) *p = _instance(o)->_userpointer;
    return SQ_OK;
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
    // A locked class keeps its size; accepted sizes run from 0 to 2^30 inclusive.
    if (_class(o)->_locked) return sq_throwerror(v, "the class is locked");
    if (udsize < 0 || udsize > ((SQInteger)1 << 30)) return sq_throwerror(v, "invalid size");
    _class(o)->_udsize = udsize;
    return SQ_OK;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
    SQObjectPtr o = stack_get(v, idx);
    switch (sq_type(o)) {
    // Only userdata and classes carry a tag of their own; instances report their class's, as
    // sq_getobjtypetag shows.
    case OT_USERDATA: _userdata(o)->_typetag = typetag; return SQ_OK;
    case OT_CLASS: _class(o)->_typetag = typetag; return SQ_OK;
    default: return sq_throwerror(v, "invalid object type");
    }
}

SQRESULT sq_getobjtypetag(const HSQOBJECT *o, SQUserPointer *typetag)
{
    switch (sq_type(*o)) {
    // An instance reports its class's tag, since it has none of its own.
    case OT_INSTANCE: *typetag = _instance(*o)->_class->_typetag; return SQ_OK;
    case OT_USERDATA: *typetag = _userdata(*o)->_typetag; return SQ_OK;
    case OT_CLASS: *typetag = _class(*o)->_typetag; return SQ_OK;
    default: return SQ_ERROR;
    }
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer *typetag)
{
    SQObjectPtr o = stack_get(v, idx);
    // The message is set here because sq_getobjtypetag has no VM to set it on.
    if (SQ_FAILED(sq_getobjtypetag(&o, typetag))) return sq_throwerror(v, "invalid object type");
    return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
    SQObjectPtr o = stack_get(v, idx);
    switch (sq_type(o)) {
    case OT_USERDATA: _userdata(o)->_hook = hook; break;
    case OT_INSTANCE: _instance(o)->_hook = hook; break;
    case OT_CLASS: _class(o)->_hook = hook; break;
    // Other types are ignored without an error.
    default: break;
    }
}

SQRELEASEHOOK sq_getreleasehook(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    switch (sq_type(o)) {
    case OT_USERDATA: return _userdata(o)->_hook;
    case OT_INSTANCE: return _instance(o)->_hook;
    case OT_CLASS: return _class(o)->_hook;
    default: return nullptr;
    }
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_INSTANCE) return sq_throwerror(v, "the object is not a class instance");
    v->Push(SQObjectPtr(_instance(o)->_class));
    return SQ_OK;
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
    // Pushes null for a class without a base.
    if (_class(o)->_base) v->Push(SQObjectPtr(_class(o)->_base));
    else v->PushNull();
    return SQ_OK;
}

SQBool sq_instanceof(HSQUIRRELVM v)
{
    // The instance is on top and the class just below it; neither is popped.
    SQObjectPtr inst = stack_get(v, -1);
    SQObjectPtr cl = stack_get(v, -2);
    if (sq_type(inst) != OT_INSTANCE || sq_type(cl) != OT_CLASS) return (SQBool)sq_throwerror(v, "invalid param type");
    return _instance(inst)->InstanceOf(_class(cl)) ? SQTrue : SQFalse;
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
    // Key at -2 and value at -1; a null key targets the class's own attributes, any other key the
    // attributes of that member.
    SQObjectPtr key = stack_get(v, -2), val = stack_get(v, -1), attrs;
    if (sq_type(key) == OT_NULL) {
        attrs = _class(o)->_attributes;
        _class(o)->_attributes = val;
    } else if (_class(o)->GetAttributes(key, attrs)) {
        _class(o)->SetAttributes(key, val);
    } else {
        return sq_throwerror(v, "wrong index");
    }
    // Key and value are popped and the old attributes pushed in their place; on a wrong index both
    // stay on the stack.
    v->Pop(2);
    v->Push(attrs);
    return SQ_OK;
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
    SQObjectPtr key = stack_get(v, -1), attrs;
    if (sq_type(key) == OT_NULL) {
        attrs = _class(o)->_attributes;
    } else if (!_class(o)->GetAttributes(key, attrs)) {
        return sq_throwerror(v, "wrong index");
    }
    v->Pop();
    v->Push(attrs);
    return SQ_OK;
}

SQRESULT sq_getmemberhandle(HSQUIRRELVM v, SQInteger idx, HSQMEMBERHANDLE *handle)
{
    SQObjectPtr o = stack_get(v, idx);
    if (sq_type(o) != OT_CLASS) return sq_throwerror(v, "the object is not a class");
    SQObjectPtr key = stack_get(v, -1);
    // A null key never matches a member.
    SQTable::HashNode *n = sq_type(key) == OT_NULL ? nullptr : _class(o)->_members->GetNode(key);
    if (!n) return sq_throwerror(v, "wrong index");
    // Fields become non-static handles into per-instance values; every other member becomes a
    // static handle into the class's methods.
    handle->_static = _isfield(n->val) ? SQFalse : SQTrue;
    handle->_index = _member_idx(n->val);
    v->Pop();
    return SQ_OK;
}

static SQObjectPtr *MemberByHandle(HSQUIRRELVM v, const SQObjectPtr &self, const HSQMEMBERHANDLE *handle)
{
    switch (sq_type(self)) {
    case OT_INSTANCE: {
        SQInstance *i = _instance(self);
        // A static handle on an instance resolves into its class's method table, so a write
        // through it changes that slot for every instance of the class.
        if (handle->_static) {
            if (handle->_index < (SQInteger)i->_class->_methods.size())
                return &i->_class->_methods[(size_t)handle->_index].val;
        } else if (handle->_index < i->_nvalues) {
            return &i->_values[handle->_index];
        }
        break;
    }
    case OT_CLASS: {
        SQClass *c = _class(self);
        if (handle->_static) {
            if (handle->_index < (SQInteger)c->_methods.size()) return &c->_methods[(size_t)handle->_index].val;
        } else if (handle->_index < (SQInteger)c->_defaultvalues.size()) {
            return &c->_defaultvalues[(size_t)handle->_index].val;
        }
        break;
    }
    default: sq_throwerror(v, "wrong type(expected class or instance)"); return nullptr;
    }
    // Reaching here means the index was out of range for the table chosen above.
    sq_throwerror(v, "wrong index");
    return nullptr;
}

SQRESULT sq_getbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE *handle)
{
    SQObjectPtr self = stack_get(v, idx);
    SQObjectPtr *val = MemberByHandle(v, self, handle);
    if (!val) return SQ_ERROR;
    // The slot goes through sq_realval before being pushed, rather than being pushed as stored.
    v->Push(SQObjectPtr(sq_realval(*val)));
    return SQ_OK;
}

SQRESULT sq_setbyhandle(HSQUIRRELVM v, SQInteger idx, const HSQMEMBERHANDLE *handle)
{
    SQObjectPtr self = stack_get(v, idx);
    // The new value is on top; it is written into the slot as it is and popped only on success.
    SQObjectPtr newval = stack_get(v, -1);
    SQObjectPtr *val = MemberByHandle(v, self, handle);
    if (!val) return SQ_ERROR;
    *val = newval;
    v->Pop();
    return SQ_OK;
}
