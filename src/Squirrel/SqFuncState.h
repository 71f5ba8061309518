/*
 * Per-function compilation state: emitted instructions, the literal pool,
 * locals with their registers, captured variables and the "target stack"
 * that allocates temporary registers in stack order. Every expression leaves
 * its value in the register on top of the target stack; locals are just
 * named registers at the bottom of the frame.
 */
#pragma once

#include "SqFuncProto.h"

#include <memory>
#include <vector>

struct SQLexer;

using SQCompileErrorFunc = void (*)(void *ud, const char *msg);

struct SQFuncState {
    SQFuncState(SQSharedState *ss, SQFuncState *parent, SQCompileErrorFunc efunc, void *ed, SQLexer *lex);

    // ---- instructions ----
    void AddInstruction(SQOpcode op, SQInteger a0 = 0, SQInteger a1 = 0, SQInteger a2 = 0, SQInteger a3 = 0);
    void AddInstruction(const SQInstruction &i);
    SQInteger GetCurrentPos() const { return (SQInteger)_instructions.size() - 1; }
    SQInstruction &GetInstruction(SQInteger pos) { return _instructions[(size_t)pos]; }
    void SetInstructionParams(SQInteger pos, SQInteger a0, SQInteger a1, SQInteger a2, SQInteger a3);
    void SetInstructionParam(SQInteger pos, SQInteger arg, SQInteger val);
    // Points the jump at `pos` to the next instruction to be emitted.
    void PatchJumpHere(SQInteger pos);
    // The next instruction is the destination of a jump: no peephole merge
    // may fold it into the previous one.
    void SetJumpTarget() { _jumptarget = (SQInteger)_instructions.size(); }
    void PopInstructions(SQInteger n);
    // If the last instruction only loaded an integer into the dead temporary
    // `reg`, removes it and returns the integer (used for immediate operands).
    bool TakeIntOperand(SQInteger reg, SQInteger &value);
    // Emits "jump if register is false" (fused with a preceding compare
    // when possible); returns the position to patch.
    SQInteger EmitJZ(SQInteger reg);
    // Emits "jump back to `target` if register is true" (fused with a
    // preceding compare when possible).
    void EmitJNZBack(SQInteger reg, SQInteger target);
    // The value in `reg` (the last expression) is discarded: a postfix
    // increment of a local or an assignment then needs no copy of the value.
    void DiscardResult(SQInteger reg);
    // Instructions taken out of the stream with their source lines.
    struct CodeBlock {
        std::vector<SQInstruction> code;
        std::vector<SQInteger> lines;
    };
    // Removes the instructions from `start` on and returns them (they are
    // re-emitted later, e.g. a loop condition placed after the body).
    CodeBlock CutInstructions(SQInteger start);
    void AppendInstructions(const CodeBlock &block);
    void AddLineInfos(SQInteger line, bool lineop);
    void NoteLine(SQInteger line);

    // ---- literals ----
    SQInteger GetConstant(const SQObject &cons);
    SQInteger GetStringConstant(const std::string &s);
    void EmitLoadInt(SQInteger target, SQInteger value);
    void EmitLoadFloat(SQInteger target, SQFloat value);

    // ---- locals, outers, targets ----
    SQInteger PushLocalVariable(const SQObjectPtr &name);
    void AddParameter(const SQObjectPtr &name);
    void AddDefaultParam(SQInteger trg) { _defaultparams.push_back(trg); }
    SQInteger GetDefaultParamCount() const { return (SQInteger)_defaultparams.size(); }
    SQInteger GetLocalVariable(const SQObject &name) const;
    void MarkLocalAsOuter(SQInteger pos);
    SQInteger GetOuterVariable(const SQObject &name);
    SQInteger GetStackSize() const { return (SQInteger)_vlocals.size(); }
    SQInteger CountOuters(SQInteger stacksize) const;
    void SetStackSize(SQInteger n);
    SQInteger AllocStackPos();
    SQInteger PushTarget(SQInteger n = -1);
    // A temporary meant to hold the literal key k[lit] of a slot access;
    // the load is only emitted if an instruction needs the key in a
    // register (most accesses take the literal directly).
    SQInteger PushPendingKey(SQInteger lit);
    // The literal pending for `reg` (-1 if none); the register then counts
    // as loaded.
    SQInteger TakePendingKey(SQInteger reg);
    // Emits the load of a pending key into its register.
    void MaterializeKey(SQInteger reg);
    SQInteger PopTarget();
    SQInteger TopTarget() const { return _targetstack.back(); }
    bool IsLocal(SQInteger pos) const { return pos < (SQInteger)_vlocals.size() && _vlocals[(size_t)pos].named; }

    SQFuncState *PushChildState(SQSharedState *ss);
    void PopChildState();
    SQFunctionProto *BuildProto();

    struct LocalVar {
        SQObjectPtr name;
        SQUnsignedInteger start_op = 0;
        SQUnsignedInteger pos = 0;
        bool named = false;
        bool captured = false;
    };
    struct LoopInfo {
        SQInteger traps;     // traps entered since the loop began
        SQInteger stacksize; // stack size at the loop's scope
        bool isswitch;
    };

    SQSharedState *_sharedstate;
    SQFuncState *_parent;
    SQObjectPtr _name;
    SQObjectPtr _sourcename;
    bool _varparams = false;
    bool _bgenerator = false;
    SQInteger _traps = 0;
    SQInteger _outers = 0;
    SQInteger _returnexp = 0;
    std::vector<LoopInfo> _breaktargets;
    std::vector<LoopInfo> _continuetargets;
    std::vector<SQInteger> _unresolvedbreaks;
    std::vector<SQInteger> _unresolvedcontinues;
    std::vector<SQObjectPtr> _functions;

private:
    [[noreturn]] void Error(const char *msg);
    bool CanFoldTarget(const SQInstruction &pi) const;

    SQCompileErrorFunc _errfunc;
    void *_errdata;
    SQLexer *_lex;
    std::vector<SQInstruction> _instructions;
    SQObjectPtr _literals; // table: value -> literal index
    SQInteger _nliterals = 0;
    std::vector<SQObjectPtr> _parameters;
    std::vector<SQInteger> _defaultparams;
    std::vector<SQOuterVar> _outervalues;
    std::vector<LocalVar> _vlocals;
    std::vector<SQInteger> _targetstack;
    SQInteger _pendingkeys[256];
    std::vector<SQLocalVarInfo> _localvarinfos;
    std::vector<SQLineInfo> _lineinfos;
    SQInteger _stacksize = 0;
    SQInteger _lastline = 0;
    SQInteger _jumptarget = -1;
    std::vector<std::unique_ptr<SQFuncState>> _childstates;
};
