/*
 * Activation records of the VM: one CallInfo per running function and one
 * exception trap per active `try`. Generators keep copies of both while
 * they are suspended.
 */
#pragma once

#include "SqObject.h"
#include "SqOpcodes.h"

struct SQGenerator;

struct SQExceptionTrap {
    SQInteger _stackbase = 0;
    SQInteger _stacksize = 0; // top of the stack when the trap was pushed
    const SQInstruction *_ip = nullptr;
    SQInteger _extarget = 0;
};

struct CallInfo {
    const SQInstruction *_ip = nullptr;
    const SQObjectPtr *_literals = nullptr;
    SQObjectPtr _closure;
    SQGenerator *_generator = nullptr;
    SQInt32 _etraps = 0;
    SQInt32 _prevstkbase = 0; // caller's stack base minus this one's (stored as a difference)
    SQInt32 _prevtop = 0;
    SQInt32 _target = -1; // result register in the caller, -1 to discard
    SQInt32 _ncalls = 1;  // frames folded into this one by tail calls
    bool _root = false;   // returning from this frame leaves the current Execute
};
