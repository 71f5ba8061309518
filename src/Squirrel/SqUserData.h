/*
 * Userdata: a block of host memory owned by the VM, with an optional
 * delegate table, a type tag and a release hook run when it is freed.
 */
#pragma once

#include "SqTable.h"

struct SQUserData final : SQDelegable {
    static SQUserData *Create(SQSharedState *ss, SQInteger size);
    void Release() override;
    void Finalize() override { SetDelegate(nullptr); }
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_USERDATA; }
    SQUserPointer Data() { return (char *)this + kDataOffset; }

    SQInteger _size = 0;
    SQRELEASEHOOK _hook = nullptr;
    SQUserPointer _typetag = nullptr;

    static const size_t kDataOffset;

private:
    explicit SQUserData(SQSharedState *ss) : SQDelegable(ss) {}
};
