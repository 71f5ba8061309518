/*
 * Classes and their instances. A class maps member names to either a field
 * slot (its default value is copied into each instance) or a method/static
 * slot shared by all instances; metamethods live in a separate array so
 * they are never visible as members.
 */
#pragma once

#include "SqTable.h"

#include <vector>

enum SQMetaMethod {
    MT_ADD = 0,
    MT_SUB,
    MT_MUL,
    MT_DIV,
    MT_UNM,
    MT_MODULO,
    MT_SET,
    MT_GET,
    MT_TYPEOF,
    MT_NEXTI,
    MT_CMP,
    MT_CALL,
    MT_CLONED,
    MT_NEWSLOT,
    MT_DELSLOT,
    MT_TOSTRING,
    MT_NEWMEMBER,
    MT_INHERITED,
    MT_LAST
};

// Member table values: an index tagged with the kind of member.
#define MEMBER_TYPE_METHOD 0x01000000
#define MEMBER_TYPE_FIELD 0x02000000
#define MEMBER_MAX_COUNT 0x00FFFFFF
#define _ismethod(o) (_integer(o) & MEMBER_TYPE_METHOD)
#define _isfield(o) (_integer(o) & MEMBER_TYPE_FIELD)
#define _make_method_idx(i) ((SQInteger)(MEMBER_TYPE_METHOD | (i)))
#define _make_field_idx(i) ((SQInteger)(MEMBER_TYPE_FIELD | (i)))
#define _member_type(o) (_integer(o) & 0xFF000000)
#define _member_idx(o) (_integer(o) & 0x00FFFFFF)

struct SQInstance;

struct SQClassMember {
    SQObjectPtr val;
    SQObjectPtr attrs;
};

struct SQClass final : SQCollectable {
    static SQClass *Create(SQSharedState *ss, SQClass *base) { return new SQClass(ss, base); }
    void Release() override;
    void Finalize() override;
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_CLASS; }

    // Adds or replaces a member; false when the class is locked and the
    // change is not allowed.
    bool NewSlot(SQSharedState *ss, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic);
    // Member value: a field's default, a method or a static.
    bool Get(const SQObject &key, SQObjectPtr &val) const
    {
        SQTable::HashNode *n = _members->GetNode(key);
        if (!n || sq_type(key) == OT_NULL) return false;
        SQInteger idx = _member_idx(n->val);
        val = sq_realval(_isfield(n->val) ? _defaultvalues[(size_t)idx].val : _methods[(size_t)idx].val);
        return true;
    }
    bool GetConstructor(SQObjectPtr &ctor) const
    {
        if (_constructoridx == -1) return false;
        ctor = _methods[(size_t)_constructoridx].val;
        return true;
    }
    bool SetAttributes(const SQObject &key, const SQObject &val);
    bool GetAttributes(const SQObject &key, SQObjectPtr &outval) const;
    void Lock()
    {
        for (SQClass *c = this; c && !c->_locked; c = c->_base) c->_locked = true;
    }
    SQInstance *CreateInstance();
    SQInteger Next(const SQObject &refpos, SQObjectPtr &outkey, SQObjectPtr &outval) const;
    const SQObjectPtr *GetMetaMethod(SQMetaMethod mm) const
    {
        return sq_type(_metamethods[mm]) == OT_NULL ? nullptr : &_metamethods[mm];
    }

    SQClass *_base = nullptr;
    SQTable *_members = nullptr;
    std::vector<SQClassMember> _defaultvalues;
    std::vector<SQClassMember> _methods;
    SQObjectPtr _metamethods[MT_LAST];
    SQObjectPtr _attributes;
    SQUserPointer _typetag = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    bool _locked = false;
    SQInteger _constructoridx = -1;
    SQInteger _udsize = 0;

private:
    SQClass(SQSharedState *ss, SQClass *base);
    ~SQClass() override;
};

struct SQInstance final : SQCollectable {
    static SQInstance *Create(SQSharedState *ss, SQClass *theclass);
    void Release() override;
    void Finalize() override;
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_INSTANCE; }
    SQInstance *Clone(SQSharedState *ss);

    bool Get(const SQObject &key, SQObjectPtr &val) const
    {
        SQTable::HashNode *n = _class->_members->GetNode(key);
        if (!n || sq_type(key) == OT_NULL) return false;
        SQInteger idx = _member_idx(n->val);
        val = sq_realval(_isfield(n->val) ? _values[idx] : _class->_methods[(size_t)idx].val);
        return true;
    }
    // Fields only.
    bool Set(const SQObject &key, const SQObject &val)
    {
        SQTable::HashNode *n = _class->_members->GetNode(key);
        if (!n || sq_type(key) == OT_NULL || !_isfield(n->val)) return false;
        _values[_member_idx(n->val)] = val;
        return true;
    }
    bool InstanceOf(const SQClass *trg) const
    {
        for (const SQClass *c = _class; c; c = c->_base)
            if (c == trg) return true;
        return false;
    }
    const SQObjectPtr *GetMetaMethod(SQMetaMethod mm) const { return _class->GetMetaMethod(mm); }

    SQClass *_class;
    SQUserPointer _userpointer = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    SQInteger _memsize = 0;
    SQInteger _nvalues = 0;
    SQObjectPtr *_values; // _nvalues fields, followed by _memsize bytes of user memory

private:
    SQInstance(SQSharedState *ss, SQClass *c);
    ~SQInstance() override;
};
