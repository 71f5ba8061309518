/*
 * Shared state setup and teardown, host references and type masks.
 */
#include "SqState.h"

#include "SqGC.h"
#include "SqVM.h"

#include <cstdlib>

// Indexed by metamethod number. Init maps the name at position i to i, so this order must match
// the MT_* enum.
static const SQChar *const kMetaMethodNames[MT_LAST] = {
    "_add", "_sub", "_mul", "_div", "_unm", "_modulo", "_set", "_get", "_typeof",
    "_nexti", "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited",
};

SQSharedState::SQSharedState() = default;

// The string table is created first because every MakeString below depends on it. The map from
// name to index lets GetMetaMethodIdxByName resolve a name with one lookup.
void SQSharedState::Init()
{
    _stringtable = new SQStringTable(this);
    SQTable *mm = SQTable::Create(this, MT_LAST);
    _metamethodsmap = SQObjectPtr(mm);
    for (SQInteger i = 0; i < MT_LAST; i++) {
        SQObjectPtr name = MakeString(kMetaMethodNames[i]);
        _metamethodnames.push_back(name);
        mm->NewSlot(name, SQObjectPtr(i));
    }
    _registry = SQObjectPtr(SQTable::Create(this, 0));
    _consts = SQObjectPtr(SQTable::Create(this, 0));
    _constructorname = MakeString("constructor");
    _thisname = MakeString("this");
    _vargvname = MakeString("vargv");
    _table_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_table_delegate_funcs));
    _array_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_array_delegate_funcs));
    _string_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_string_delegate_funcs));
    _number_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_number_delegate_funcs));
    _closure_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_closure_delegate_funcs));
    _generator_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_generator_delegate_funcs));
    _thread_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_thread_delegate_funcs));
    _class_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_class_delegate_funcs));
    _instance_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_instance_delegate_funcs));
    _weakref_default_delegate = SQObjectPtr(sq_createdefaultdelegate(this, sq_weakref_delegate_funcs));
}

SQSharedState::~SQSharedState()
{
    _closing = true;
    // The local copy keeps the root VM alive after the field is nulled, so it can still be
    // finalized.
    SQObjectPtr rootvm = _root_vm;
    _root_vm.Null();
    if (sq_type(rootvm) == OT_THREAD) _thread(rootvm)->Finalize();
    _refs.clear();
    _registry.Null();
    _consts.Null();
    _metamethodsmap.Null();
    _table_default_delegate.Null();
    _array_default_delegate.Null();
    _string_default_delegate.Null();
    _number_default_delegate.Null();
    _closure_default_delegate.Null();
    _generator_default_delegate.Null();
    _thread_default_delegate.Null();
    _class_default_delegate.Null();
    _instance_default_delegate.Null();
    _weakref_default_delegate.Null();

    // Whatever is left is garbage: cycles, or objects a host forgot to
    // release. Break every reference so they all die (release hooks run).
    for (int pass = 0; pass < 4 && _gc_chain; pass++) {
        std::vector<SQObjectPtr> all;
        for (SQCollectable *c = _gc_chain; c; c = c->_gcnext) {
            SQObject o;
            o._type = c->GetType();
            // The whole union is zeroed before the pointer is stored.
            o._unVal.raw = 0;
            o._unVal.pRefCounted = c;
            all.emplace_back(o);
        }
        for (SQObjectPtr &o : all) static_cast<SQCollectable *>(_refcounted(o))->Finalize();
        all.clear();
    }
    rootvm.Null();
    // Objects still chained here are referenced from outside any VM value
    // (leaked host handles); free them regardless.
    while (_gc_chain) {
        SQCollectable *c = _gc_chain;
        // The loop ends only when each iteration removes the chain head. If Finalize did not
        // unlink c, it is released directly with its count reset.
        c->_uiRef = 1;
        c->Finalize();
        if (_gc_chain == c) {
            c->_uiRef = 0;
            c->Release();
        }
    }
    _metamethodnames.clear();
    _constructorname.Null();
    _thisname.Null();
    _vargvname.Null();
    // The string table is deleted last, because the names released just above are strings it owns.
    delete _stringtable;
}

// Returns -1 for a non-string or a name that is not a metamethod.
SQInteger SQSharedState::GetMetaMethodIdxByName(const SQObject &name) const
{
    if (sq_type(name) != OT_STRING) return -1;
    SQTable::HashNode *n = _table(_metamethodsmap)->GetStr(_string(name));
    return n ? _integer(n->val) : -1;
}

// Grows to 1.5 × size + 16 and never shrinks. For example, asking for 100 on an empty pad gives
// 166. A negative size counts as 0, and the pad is never empty. A later, larger request can move
// the buffer.
SQChar *SQSharedState::GetScratchPad(SQInteger size)
{
    if (size < 0) size = 0;
    if ((SQInteger)_scratchpad.size() < size) _scratchpad.resize((size_t)size + (size_t)size / 2 + 16);
    if (_scratchpad.empty()) _scratchpad.resize(16);
    return _scratchpad.data();
}

// Host references are counted per object in _refs. The first AddRef stores an SQObjectPtr that
// keeps the object alive. Values that are not reference-counted are ignored.
void SQSharedState::AddRef(const SQObject &o)
{
    if (!ISREFCOUNTED(sq_type(o))) return;
    auto it = _refs.find(_refcounted(o));
    if (it != _refs.end()) {
        it->second.count++;
        return;
    }
    _refs.emplace(_refcounted(o), RefEntry{SQObjectPtr(o), 1});
}

// Returns true once no host reference remains, and also for untracked or non-refcounted values.
// The pointer is moved out before erase, so the object is released only after its entry is gone.
bool SQSharedState::ReleaseRef(const SQObject &o)
{
    if (!ISREFCOUNTED(sq_type(o))) return true;
    auto it = _refs.find(_refcounted(o));
    if (it == _refs.end()) return true;
    if (--it->second.count == 0) {
        SQObjectPtr keep = std::move(it->second.obj);
        _refs.erase(it);
        return true;
    }
    return false;
}

SQUnsignedInteger SQSharedState::GetRefCount(const SQObject &o) const
{
    if (!ISREFCOUNTED(sq_type(o))) return 0;
    auto it = _refs.find(_refcounted(o));
    return it == _refs.end() ? 0 : it->second.count;
}

// Appends one mask per parameter. Letters joined by '|' share a mask, '.' accepts any type (-1),
// and spaces are skipped. For example, "i|f s ." yields integer|float, string, -1. Returns false
// on an unknown letter.
bool sq_compiletypemask(std::vector<SQInteger> &res, const SQChar *typemask)
{
    SQInteger i = 0;
    SQInteger mask = 0;
    while (typemask[i] != 0) {
        switch (typemask[i]) {
        case 'o': mask |= _RT_NULL; break;
        case 'i': mask |= _RT_INTEGER; break;
        case 'f': mask |= _RT_FLOAT; break;
        case 'n': mask |= (_RT_FLOAT | _RT_INTEGER); break;
        case 's': mask |= _RT_STRING; break;
        case 't': mask |= _RT_TABLE; break;
        case 'a': mask |= _RT_ARRAY; break;
        case 'u': mask |= _RT_USERDATA; break;
        case 'c': mask |= (_RT_CLOSURE | _RT_NATIVECLOSURE); break;
        case 'b': mask |= _RT_BOOL; break;
        case 'g': mask |= _RT_GENERATOR; break;
        case 'p': mask |= _RT_USERPOINTER; break;
        case 'v': mask |= _RT_THREAD; break;
        case 'x': mask |= _RT_INSTANCE; break;
        case 'y': mask |= _RT_CLASS; break;
        case 'r': mask |= _RT_WEAKREF; break;
        case '.':
            mask = -1;
            res.push_back(mask);
            i++;
            mask = 0;
            continue;
        case ' ':
            i++;
            continue;
        default: return false;
        }
        i++;
        // '|' continues the same mask. A '|' at the end of the string is rejected.
        if (typemask[i] == '|') {
            i++;
            if (typemask[i] == 0) return false;
            continue;
        }
        res.push_back(mask);
        mask = 0;
    }
    return true;
}
