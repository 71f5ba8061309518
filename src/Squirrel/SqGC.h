/*
 * The cycle collector. Reference counting frees acyclic garbage at once;
 * this mark phase finds collectable objects no root reaches (cycles) so
 * they can be finalized or handed back to the script.
 */
#pragma once

#include "SqObject.h"

#include <vector>

struct SQVM;

struct SQCollector {
    void Mark(const SQObject &o);
    void MarkRef(SQCollectable *c)
    {
        if (!c->_marked) {
            c->_marked = true;
            _pending.push_back(c);
        }
    }
    // Marks everything reachable from what was marked so far. Iterative, so
    // deeply nested structures cannot exhaust the C stack.
    void Drain()
    {
        while (!_pending.empty()) {
            SQCollectable *c = _pending.back();
            _pending.pop_back();
            c->Mark(*this);
        }
    }

private:
    std::vector<SQCollectable *> _pending;
};

// Runs a collection. With `resurrected` the unreachable objects are kept
// and returned in a new array (or null if there are none) instead of freed.
SQInteger sq_collect(SQVM *v, SQObjectPtr *resurrected);
