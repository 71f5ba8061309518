/*
 * Script arrays: a growable vector of values.
 */
#pragma once

#include "SqObject.h"

#include <vector>

// Upper bounds on what a script can build, so runaway code fails with an
// error instead of exhausting memory: array lengths and string lengths.
static const SQInteger kMaxArraySize = (SQInteger)1 << 24;
// The array bound is 16,777,216 elements and the string bound is 134,217,728 characters.
static const SQInteger kMaxStringLength = (SQInteger)1 << 27;

// A collectable array whose elements are held as object pointers in _values and traversed by the
// collector through Mark.
struct SQArray final : SQCollectable {
    static SQArray *Create(SQSharedState *ss, SQInteger nsize)
    {
        SQArray *a = new SQArray(ss);
        if (nsize > 0) a->_values.resize((size_t)nsize);
        return a;
    }
    void Release() override { delete this; }
    // Finalize only drops the element references. The object itself is freed by Release.
    void Finalize() override { _values.clear(); }
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_ARRAY; }

    SQInteger Size() const { return (SQInteger)_values.size(); }
    // Weak references read as their target.
    bool Get(SQInteger idx, SQObjectPtr &val) const
    {
        if (idx < 0 || idx >= (SQInteger)_values.size()) return false;
        val = sq_realval(_values[(size_t)idx]);
        return true;
    }
    bool Set(SQInteger idx, const SQObject &val)
    {
        if (idx < 0 || idx >= (SQInteger)_values.size()) return false;
        _values[(size_t)idx] = val;
        return true;
    }
    void Append(const SQObject &o) { _values.emplace_back(o); }
    void Resize(SQInteger n, const SQObject &fill)
    {
        size_t old = _values.size();
        _values.resize((size_t)n);
        // Existing elements are kept and only new tail slots get fill. For example, a resize from
        // 2 to 4 fills indices 2 and 3, while shrinking simply drops the tail.
        for (size_t i = old; i < (size_t)n; i++) _values[i] = fill;
    }
    bool Insert(SQInteger idx, const SQObject &val)
    {
        // idx may equal the size, which appends at the end.
        if (idx < 0 || idx > (SQInteger)_values.size()) return false;
        _values.insert(_values.begin() + idx, SQObjectPtr(val));
        return true;
    }
    bool Remove(SQInteger idx)
    {
        if (idx < 0 || idx >= (SQInteger)_values.size()) return false;
        _values.erase(_values.begin() + idx);
        return true;
    }
    // Requires a non-empty array; sq_arraypop checks this before calling.
    void Pop() { _values.pop_back(); }
    SQArray *Clone() const
    {
        SQArray *a = new SQArray(_sharedstate);
        // Copies the element pointers, so both arrays refer to the same element objects.
        a->_values = _values;
        return a;
    }

    std::vector<SQObjectPtr> _values;

private:
    explicit SQArray(SQSharedState *ss) : SQCollectable(ss) {}
};
