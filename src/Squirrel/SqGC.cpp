/*
 * Mark phase and reclamation of unreachable cycles.
 */
#include "SqGC.h"

#include "SqVM.h"

// Only the listed types are pushed for tracing; strings, numbers, weak references and any other
// type fall to the default and are not followed.
void SQCollector::Mark(const SQObject &o)
{
    switch (sq_type(o)) {
    case OT_TABLE: MarkRef(_table(o)); break;
    case OT_ARRAY: MarkRef(_array(o)); break;
    case OT_CLOSURE: MarkRef(_closure(o)); break;
    case OT_NATIVECLOSURE: MarkRef(_nativeclosure(o)); break;
    case OT_GENERATOR: MarkRef(_generator(o)); break;
    case OT_USERDATA: MarkRef(_userdata(o)); break;
    case OT_THREAD: MarkRef(_thread(o)); break;
    case OT_CLASS: MarkRef(_class(o)); break;
    case OT_INSTANCE: MarkRef(_instance(o)); break;
    case OT_OUTER: MarkRef(_outer(o)); break;
    default: break;
    }
}

static SQObjectPtr ObjectOf(SQCollectable *c)
{
    SQObject o;
    o._type = c->GetType();
    // Zeroing the whole union first leaves no stale bytes beside the pointer, since sq_rawequal
    // compares the full raw value; building the SQObjectPtr from the SQObject then takes a
    // reference.
    o._unVal.raw = 0;
    o._unVal.pRefCounted = c;
    return SQObjectPtr(o);
}

SQInteger sq_collect(SQVM *v, SQObjectPtr *resurrected)
{
    SQSharedState *ss = v->_sharedstate;
    // Marks stay set after a run, so every chain entry is cleared before tracing starts.
    for (SQCollectable *c = ss->_gc_chain; c; c = c->_gcnext) c->_marked = false;
    SQCollector col;
    col.Mark(ss->_root_vm);
    col.MarkRef(v);
    col.Mark(ss->_registry);
    col.Mark(ss->_consts);
    col.Mark(ss->_metamethodsmap);
    col.Mark(ss->_table_default_delegate);
    col.Mark(ss->_array_default_delegate);
    col.Mark(ss->_string_default_delegate);
    col.Mark(ss->_number_default_delegate);
    col.Mark(ss->_closure_default_delegate);
    col.Mark(ss->_generator_default_delegate);
    col.Mark(ss->_thread_default_delegate);
    col.Mark(ss->_class_default_delegate);
    col.Mark(ss->_instance_default_delegate);
    col.Mark(ss->_weakref_default_delegate);
    for (auto &r : ss->_refs) col.Mark(r.second.obj);
    col.Drain();

    std::vector<SQObjectPtr> unreached;
    // Unreached objects are gathered as owning references before any is finalized: Finalize drops
    // references and can free objects, which unlinks them from the chain being walked here.
    for (SQCollectable *c = ss->_gc_chain; c; c = c->_gcnext) {
        if (!c->_marked) unreached.push_back(ObjectOf(c));
    }
    SQInteger count = (SQInteger)unreached.size();
    if (resurrected) {
        SQArray *arr = nullptr;
        for (SQObjectPtr &o : unreached) {
            // Outers are left out of the returned array but are still included in the returned
            // count.
            if (sq_type(o) == OT_OUTER) continue;
            if (!arr) arr = SQArray::Create(ss, 0);
            arr->Append(o);
        }
        if (arr) *resurrected = SQObjectPtr(arr);
        else resurrected->Null();
        return count;
    }
    for (SQObjectPtr &o : unreached) static_cast<SQCollectable *>(_refcounted(o))->Finalize();
    unreached.clear();
    return count;
}
