/*
 * A VM (also a script "thread"): its value stack, call stack and exception
 * traps, and the operations the interpreter loop and the embedding API share
 * (calls, slot access with delegation and metamethods, arithmetic,
 * comparison, text conversion).
 *
 * Script-to-script calls never recurse on the C stack: frames live in the
 * VM's own call stack and the interpreter loop switches between them. Only
 * native code calling back into scripts (and metamethods) nests Execute,
 * and that nesting is bounded ("Native stack overflow").
 *
 * Errors are plain return values: an operation that fails sets _lasterror
 * and returns false; the interpreter then unwinds its own frames to the
 * nearest trap.
 */
#pragma once

#include "SqArray.h"
#include "SqCallInfo.h"
#include "SqClass.h"
#include "SqClosure.h"
#include "SqState.h"
#include "SqUserData.h"

#include <string>
#include <vector>

// Special native return values.
#define SQ_SUSPEND_FLAG -666
#define SQ_TAILCALL_FLAG -777

// Extra slots kept free above a frame so natives can push without checks.
#define SQ_MIN_STACK_OVERHEAD 16

// Get() flags
#define GET_FLAG_RAW 0x00000001
#define GET_FLAG_DO_NOT_RAISE_ERROR 0x00000002

// Marks "not the `this` register" for Get/Set (no root fallback).
#define SQ_NOT_SELF (-1)

struct SQVM final : SQCollectable {
    enum ExecutionType { ET_CALL, ET_RESUME_GENERATOR, ET_RESUME_VM, ET_RESUME_THROW_VM };

    explicit SQVM(SQSharedState *ss);
    ~SQVM() override;
    bool Init(SQVM *friendvm, SQInteger stacksize);
    void Release() override;
    void Finalize() override;
    void Mark(SQCollector &c) override;
    SQObjectType GetType() const override { return OT_THREAD; }

    // ---- calls (SqVMCall.cpp) ----
    bool Execute(const SQObjectPtr &func, SQInteger nargs, SQInteger stackbase, SQObjectPtr &outres,
                 SQBool raiseerror, ExecutionType et = ET_CALL);
    // Calls a closure, native closure or class with nparams values at stackbase.
    bool Call(const SQObjectPtr &closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr &outres,
              SQBool raiseerror);
    bool CallNative(SQNativeClosure *nclosure, SQInteger nargs, SQInteger newbase, SQObjectPtr &retval,
                    SQInt32 target, bool &suspend, bool &tailcall);
    bool StartCall(SQClosure *closure, SQInteger target, SQInteger nargs, SQInteger stackbase, bool tailcall,
                   SQObjectPtr *genout);
    bool CreateClassInstance(SQClass *theclass, SQObjectPtr &inst, SQObjectPtr &constructor);
    // Calls a metamethod with `this` and nparams-1 arguments pushed on the stack; pops them.
    bool CallMetaMethod(const SQObjectPtr &closure, SQInteger nparams, SQObjectPtr &outres);
    bool Return(SQInteger a0, SQInteger a1, SQObjectPtr &retval);
    enum CallOutcome { CALL_OK, CALL_ERROR, CALL_SUSPENDED };
    CallOutcome CallSlow(const SQInstruction &i, SQObjectPtr &outres);
    bool TailCall(SQInteger target, SQInteger calleereg, SQInteger argbase, SQInteger nargs);
    void CallErrorHandler(const SQObjectPtr &e);
    void CallDebugHook(SQInteger type, SQInteger forcedline = 0);
    // Runs the host's interrupt hook; false when it raised an error.
    bool Interrupt();
    bool WakeUp(SQBool wakeupret, SQObjectPtr &outres, SQBool raiseerror, bool throwerror);
    // Pushes the generator's saved frame; its results go to register `target`
    // of the current frame (-1: the frame is the root of an Execute).
    bool ResumeGenerator(SQGenerator *g, SQInteger target);
    // Saves the running generator frame into its generator.
    void YieldGenerator(SQGenerator *g);
    void KillGenerator(SQGenerator *g);
    bool CreateClass(SQInteger baseidx, SQInteger attridx, SQObjectPtr &target);
    bool MakeClosure(SQObjectPtr &target, SQFunctionProto *func, SQInteger envreg);

    // ---- slots (SqVMAccess.cpp) ----
    bool Get(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest, SQUnsignedInteger getflags,
             SQInteger selfidx);
    bool Set(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, SQInteger selfidx);
    bool NewSlot(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic);
    bool NewSlotA(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val,
                  const SQObjectPtr &attrs, bool bstatic, bool raw);
    bool DeleteSlot(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &res);
    bool Clone(const SQObjectPtr &self, SQObjectPtr &target);
    bool InvokeDefaultDelegate(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest);
    // Root table used for the global fallback of the running closure.
    const SQObjectPtr &GetClosureRoot();
    // Metamethod of a table/userdata (in its delegate) or instance (in its class).
    bool GetMetaMethod(const SQObjectPtr &obj, SQMetaMethod mm, SQObjectPtr &res);
    bool FOREACH_OP(SQInteger creg, SQInteger kreg, int exitpos, int &jump);

    // ---- operators (SqVMOps.cpp) ----
    bool ArithOp(SQInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2);
    bool BitwiseOp(SQInteger op, SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2);
    bool NegOp(SQObjectPtr &trg, const SQObjectPtr &o);
    bool ObjCmp(const SQObjectPtr &o1, const SQObjectPtr &o2, SQInteger &res);
    bool CmpOp(SQInteger op, const SQObjectPtr &o1, const SQObjectPtr &o2, bool &res);
    static bool IsEqual(const SQObject &o1, const SQObject &o2);
    bool ToString(const SQObjectPtr &o, SQObjectPtr &res);
    bool StringCat(const SQObjectPtr &str, const SQObjectPtr &obj, SQObjectPtr &dest);
    bool TypeOf(const SQObjectPtr &obj, SQObjectPtr &dest);
    bool DerefInc(SQInteger op, SQObjectPtr &target, const SQObjectPtr &self, const SQObjectPtr &key,
                  const SQObjectPtr &incr, bool postfix, SQInteger selfidx);
    bool InstanceOf(const SQObjectPtr &cls, const SQObjectPtr &obj, bool &res);

    // ---- errors ----
    bool Raise_Error(const SQChar *fmt, ...) __attribute__((format(printf, 2, 3)));
    bool Raise_ErrorObj(const SQObjectPtr &desc);
    bool Raise_IdxError(const SQObject &o);
    bool Raise_CompareError(const SQObject &o1, const SQObject &o2);
    bool Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type);
    // A value as shown in error messages (strings as text, %.14g floats,
    // other types by name), truncated to 50 characters.
    std::string PrintObjVal(const SQObject &o);

    // ---- stack ----
    bool GrowStack(SQInteger needed);
    // Makes room for a frame ending at newtop (plus native headroom).
    bool EnsureStack(SQInteger newtop);
    bool EnterFrame(SQInteger newbase, SQInteger newtop, bool tailcall);
    void LeaveFrame();
    void RelocateOuters();
    void CloseOuters(SQInteger stackidx);
    SQOuter *FindOuter(SQInteger stackidx);

    void Push(const SQObject &o)
    {
        if (_top >= _stacksize) {
            SQObjectPtr keep(o); // o may live in the stack being reallocated
            GrowStack(_top + 1);
            _stack[_top++] = std::move(keep);
            return;
        }
        _stack[_top++] = o;
    }
    void PushBool(bool b)
    {
        if (_top >= _stacksize) GrowStack(_top + 1);
        _stack[_top++].SetBool(b);
    }
    void PushNull()
    {
        if (_top >= _stacksize) GrowStack(_top + 1);
        _stack[_top++].Null();
    }
    void Pop()
    {
        _stack[--_top].Null();
    }
    void Pop(SQInteger n)
    {
        for (SQInteger i = 0; i < n; i++) _stack[--_top].Null();
    }
    SQObjectPtr &Top() { return _stack[_top - 1]; }
    SQObjectPtr &GetUp(SQInteger n) { return _stack[_top + n]; }
    SQObjectPtr &GetAt(SQInteger n) { return _stack[n]; }
    SQSharedState *SS() const { return _sharedstate; }

    SQObjectPtr *_stack = nullptr;
    SQInteger _stacksize = 0;
    SQInteger _top = 0;
    SQInteger _stackbase = 0;
    SQOuter *_openouters = nullptr;

    CallInfo *_callsstack = nullptr;
    SQInteger _callsstacksize = 0;
    SQInteger _alloccallsstacksize = 0;
    CallInfo *ci = nullptr;
    std::vector<SQExceptionTrap> _etraps;

    SQObjectPtr _roottable;
    SQObjectPtr _lasterror;
    SQObjectPtr _errorhandler;
    SQObjectPtr _debughook_closure;
    SQDEBUGHOOK _debughook_native = nullptr;
    bool _debughook = false;
    bool _indebughook = false;
    bool _inerrorhandler = false;
    bool _errornotified = false; // the handler already saw the error being propagated
    SQObjectPtr temp_reg;

    SQInteger _nnativecalls = 0; // Execute and native frames of this VM on the C stack
    bool _suspended = false;
    bool _suspended_root = false;
    SQInteger _suspended_target = -1;
    SQInteger _suspended_traps = 0;

    SQUserPointer _foreignptr = nullptr;
    SQRELEASEHOOK _releasehook = nullptr;
};

#define _ss(v) ((v)->_sharedstate)

// Stack access for the API: positive indexes from the frame base (1 = first
// slot), negative from the top.
inline SQObjectPtr &stack_get(HSQUIRRELVM v, SQInteger idx)
{
    return idx >= 0 ? v->GetAt(idx + v->_stackbase - 1) : v->GetUp(idx);
}

// Builds "type1|type2" lists for parameter errors from a raw type mask.
std::string sq_typemasknames(SQInteger typemask);
// Text form of a float ("%g").
void sq_floattostr(SQFloat f, char *buf, size_t size);
