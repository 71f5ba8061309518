/*
 * Code emission with a small peephole pass (results written straight into
 * their destination register, compare+branch fusion), register allocation
 * and building the final function prototype.
 */
#include "SqFuncState.h"

#include "SqLexer.h"
#include "SqState.h"
#include "SqTable.h"

#include <algorithm>
#include <cstdlib>

// Register operands are single bytes; AllocStackPos refuses index 255 and above, so registers run
// from 0 to 254.
static const SQInteger kMaxRegisters = 255;

SQFuncState::SQFuncState(SQSharedState *ss, SQFuncState *parent, SQCompileErrorFunc efunc, void *ed, SQLexer *lex)
    : _sharedstate(ss), _parent(parent), _errfunc(efunc), _errdata(ed), _lex(lex)
{
    // Maps each constant to its literal index; BuildProto turns it into the literal array.
    _literals = SQObjectPtr(SQTable::Create(ss, 0));
    // -1 marks a register with no deferred key load.
    for (SQInteger &k : _pendingkeys) k = -1;
}

void SQFuncState::Error(const char *msg)
{
    _errfunc(_errdata, msg);
    // If the error callback returns, the process is aborted, so no caller of Error ever continues
    // compiling.
    abort();
}

// Instructions whose only effect is writing operand a0, so the register
// they write can be redirected.
bool SQFuncState::CanFoldTarget(const SQInstruction &pi) const
{
    // Folding is valid only when the previous instruction's one write is a0; LOADNULLS qualifies
    // only when it clears a single register (a1 == 1), and the rest need a real destination, not
    // SQ_NOREG.
    switch (pi.op) {
    case OP_LOAD:
    case OP_LOADINT:
    case OP_LOADFLOAT:
    case OP_LOADBOOL:
    case OP_LOADROOT:
    case OP_GET:
    case OP_GETK:
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_BITW:
    case OP_CMP:
    case OP_EQ:
    case OP_NE:
    case OP_NEG:
    case OP_NOT:
    case OP_BWNOT:
    case OP_GETOUTER:
    case OP_TYPEOF:
    case OP_CLONE:
    case OP_EXISTS:
    case OP_INSTANCEOF:
    case OP_MOVE:
    case OP_CALL:
    case OP_NEWOBJ:
    case OP_CLOSURE:
    case OP_GETBASE:
    case OP_RESUME: return pi.a0 != SQ_NOREG;
    case OP_LOADNULLS: return pi.a1 == 1;
    default: return false;
    }
}

void SQFuncState::AddInstruction(SQOpcode op, SQInteger a0, SQInteger a1, SQInteger a2, SQInteger a3)
{
    AddInstruction(SQInstruction(op, (int32_t)a0, (int32_t)a1, (int32_t)a2, (int32_t)a3));
}

void SQFuncState::AddInstruction(const SQInstruction &i)
{
    SQInteger size = (SQInteger)_instructions.size();
    // No folding at a jump target, since control could reach the MOVE from elsewhere with another
    // value in the temporary.
    if (size > 0 && _jumptarget != size && i.op == OP_MOVE) {
        SQInstruction &pi = _instructions[(size_t)size - 1];
        // "t = expr; dst = t" with t a dead temporary becomes "dst = expr".
        if (CanFoldTarget(pi) && pi.a0 == (uint8_t)i.a1 && i.a1 >= GetStackSize()) {
            pi.a0 = i.a0;
            return;
        }
    }
    // The line is noted before the push, so its _op equals the new instruction's index.
    if (_lex) NoteLine(_lex->_prevtokenline);
    _instructions.push_back(i);
}

void SQFuncState::NoteLine(SQInteger line)
{
    if (_lineinfos.empty() || _lineinfos.back()._line != line) {
        SQInteger pos = (SQInteger)_instructions.size();
        if (!_lineinfos.empty() && _lineinfos.back()._op == pos) _lineinfos.back()._line = line;
        else _lineinfos.push_back(SQLineInfo{line, pos});
    }
}

void SQFuncState::AddLineInfos(SQInteger line, bool lineop)
{
    // _lastline is updated even when no OP_LINE is emitted, so a repeat of the same line never
    // emits one.
    if (_lastline != line) {
        _lastline = line;
        if (lineop) {
            NoteLine(line);
            _instructions.push_back(SQInstruction(OP_LINE, 0, (int32_t)line));
        }
    }
}

void SQFuncState::SetInstructionParams(SQInteger pos, SQInteger a0, SQInteger a1, SQInteger a2, SQInteger a3)
{
    SQInstruction &i = _instructions[(size_t)pos];
    // a0, a2 and a3 are truncated to 8 bits; only a1 holds a full 32-bit value.
    i.a0 = (uint8_t)a0;
    i.a1 = (int32_t)a1;
    i.a2 = (uint8_t)a2;
    i.a3 = (uint8_t)a3;
}

void SQFuncState::SetInstructionParam(SQInteger pos, SQInteger arg, SQInteger val)
{
    SQInstruction &i = _instructions[(size_t)pos];
    switch (arg) {
    case 0: i.a0 = (uint8_t)val; break;
    case 1: i.a1 = (int32_t)val; break;
    case 2: i.a2 = (uint8_t)val; break;
    case 3: i.a3 = (uint8_t)val; break;
    default: break;
    }
}

void SQFuncState::PatchJumpHere(SQInteger pos)
{
    // The offset counts from the instruction after the jump: a jump at 10 patched when the size is
    // 15 gets 4, landing at 15. Marking a jump target stops the next instruction from being folded
    // into earlier code.
    _instructions[(size_t)pos].a1 = (int32_t)((SQInteger)_instructions.size() - (pos + 1));
    SetJumpTarget();
}

void SQFuncState::EmitJNZBack(SQInteger reg, SQInteger target)
{
    SQInteger size = (SQInteger)_instructions.size();
    if (size > 0 && _jumptarget != size) {
        SQInstruction &pi = _instructions[(size_t)size - 1];
        // A two-way CMP into a dead temporary just before the backward jump is turned into JCMP
        // with the jump-if-true flag; a three-way compare is excluded because its result is not a
        // plain condition.
        if (pi.op == OP_CMP && pi.a0 == reg && (pi.a3 & SQ_CMPOP_MASK) != CMP_3W && reg >= GetStackSize()) {
            SQInteger rhs = pi.a1;
            if (pi.a3 & SQ_IMMEDIATE_FLAG) rhs = GetConstant(SQObjectPtr((SQInteger)pi.a1));
            // An immediate right operand becomes a literal index, and fusion happens only if that
            // index fits the byte operand below SQ_NOREG.
            if (rhs < SQ_NOREG) {
                // The JCMP takes index size-1, so its offset is target-size; with target 3 and
                // size 10 it gets -7, landing at 3.
                SQInstruction j(OP_JCMP, (int32_t)rhs, (int32_t)(target - size), pi.a2, pi.a3 | SQ_JUMPIFTRUE_FLAG);
                pi = j;
                return;
            }
        }
    }
    // The plain JNZ sits at index size, hence target-(size+1): -8 for the same example.
    AddInstruction(OP_JNZ, reg, target - (size + 1));
}

void SQFuncState::DiscardResult(SQInteger reg)
{
    SQInteger size = (SQInteger)_instructions.size();
    // Only a dead temporary's producer, not at a jump target, can be rewritten.
    if (size == 0 || _jumptarget == size || reg < GetStackSize()) return;
    SQInstruction &pi = _instructions[(size_t)size - 1];
    if (pi.op == OP_PINCL && pi.a0 == reg) {
        // A post-increment whose old value is unused becomes the plain OP_INCL form, with the
        // incremented register moved from a1 into a0.
        pi.op = OP_INCL;
        pi.a0 = (uint8_t)pi.a1;
    } else if ((pi.op == OP_SET || pi.op == OP_SETK || pi.op == OP_NEWSLOT || pi.op == OP_SETOUTER) &&
               pi.a0 == reg) {
        pi.a0 = SQ_NOREG; // assignment used as a statement: no copy of the value
    }
}

SQFuncState::CodeBlock SQFuncState::CutInstructions(SQInteger start)
{
    CodeBlock block;
    SQInteger size = (SQInteger)_instructions.size();
    size_t li = 0;
    SQInteger line = _lineinfos.empty() ? 0 : _lineinfos[0]._line;
    // Lines are resolved by walking the line table from the start, so instructions whose line
    // entry lies before `start` still get the right line.
    for (SQInteger pos = 0; pos < size; pos++) {
        while (li < _lineinfos.size() && _lineinfos[li]._op <= pos) line = _lineinfos[li++]._line;
        if (pos >= start) {
            block.code.push_back(_instructions[(size_t)pos]);
            block.lines.push_back(line);
        }
    }
    // The cut code leaves the function and its line entries are trimmed; AppendInstructions can
    // later re-emit it with the lines kept.
    PopInstructions(size - start);
    return block;
}

void SQFuncState::AppendInstructions(const CodeBlock &block)
{
    for (size_t k = 0; k < block.code.size(); k++) {
        SetJumpTarget(); // copied code is never merged with what precedes it
        // Line entries are rebuilt per instruction because the copies bypass AddInstruction.
        NoteLine(block.lines[k]);
        _instructions.push_back(block.code[k]);
    }
}

bool SQFuncState::TakeIntOperand(SQInteger reg, SQInteger &value)
{
    SQInteger size = (SQInteger)_instructions.size();
    if (size == 0 || _jumptarget == size || reg < GetStackSize()) return false;
    const SQInstruction &pi = _instructions[(size_t)size - 1];
    // Only an OP_LOADINT into the dead temporary qualifies; its 32-bit value is handed to the
    // caller and the load removed, so the constant can be used directly.
    if (pi.op != OP_LOADINT || pi.a0 != reg) return false;
    value = pi.a1;
    PopInstructions(1);
    return true;
}

void SQFuncState::PopInstructions(SQInteger n)
{
    for (SQInteger i = 0; i < n; i++) _instructions.pop_back();
    SQInteger size = (SQInteger)_instructions.size();
    while (!_lineinfos.empty() && _lineinfos.back()._op >= size) _lineinfos.pop_back();
}

SQInteger SQFuncState::EmitJZ(SQInteger reg)
{
    SQInteger size = (SQInteger)_instructions.size();
    if (size > 0 && _jumptarget != size) {
        SQInstruction &pi = _instructions[(size_t)size - 1];
        if (pi.op == OP_CMP && pi.a0 == reg && (pi.a3 & ~SQ_IMMEDIATE_FLAG) != CMP_3W && reg >= GetStackSize()) {
            // CMP t, lhs, rhs ; JZ t  ->  JCMP lhs, rhs
            SQInteger rhs = pi.a1;
            // As in EmitJNZBack, the immediate is moved to a literal and fusion requires its index
            // to fit the operand.
            if (pi.a3 & SQ_IMMEDIATE_FLAG) rhs = GetConstant(SQObjectPtr((SQInteger)pi.a1));
            if (rhs < SQ_NOREG) {
                // Without the jump-if-true flag the JCMP jumps when the comparison fails, matching
                // JZ; its offset stays 0 until PatchJumpHere, and the returned position is the
                // slot it replaced.
                SQInstruction j(OP_JCMP, (int32_t)rhs, 0, pi.a2, pi.a3);
                pi = j;
                return size - 1;
            }
        }
    }
    AddInstruction(OP_JZ, reg, 0);
    return GetCurrentPos();
}

SQInteger SQFuncState::GetConstant(const SQObject &cons)
{
    SQObjectPtr val;
    // Equal constants share one index: "x" gets 0, "y" 1, and "x" again 0.
    if (!_table(_literals)->Get(cons, val)) {
        val = SQObjectPtr(_nliterals);
        _table(_literals)->NewSlot(cons, val);
        _nliterals++;
        if (_nliterals > 0x7FFFFFF) Error("internal compiler error: too many literals");
    }
    return _integer(val);
}

SQInteger SQFuncState::GetStringConstant(const std::string &s)
{
    // Built with an explicit length, so the whole byte range of s is kept.
    SQObjectPtr str(SQString::Create(_sharedstate, s.data(), (SQInteger)s.size()));
    return GetConstant(str);
}

void SQFuncState::EmitLoadInt(SQInteger target, SQInteger value)
{
    // Values that fit int32 go inline in a1; anything larger, such as 1 << 40, is loaded from a
    // literal.
    if (value >= INT32_MIN && value <= INT32_MAX) AddInstruction(OP_LOADINT, target, value);
    else AddInstruction(OP_LOAD, target, GetConstant(SQObjectPtr(value)));
}

void SQFuncState::EmitLoadFloat(SQInteger target, SQFloat value)
{
    int32_t bits;
    // The float's bytes are copied into the operand rather than converted to an integer.
    memcpy(&bits, &value, sizeof(bits));
    AddInstruction(OP_LOADFLOAT, target, bits);
}

SQInteger SQFuncState::AllocStackPos()
{
    SQInteger npos = (SQInteger)_vlocals.size();
    if (npos >= kMaxRegisters) Error("internal compiler error: too many locals");
    _vlocals.emplace_back();
    // A reused slot may still carry a key from an earlier temporary, so it is cleared.
    _pendingkeys[npos] = -1;
    // _stacksize is the high-water mark of registers and becomes the prototype's stack size.
    if ((SQInteger)_vlocals.size() > _stacksize) _stacksize = (SQInteger)_vlocals.size();
    return npos;
}

SQInteger SQFuncState::PushTarget(SQInteger n)
{
    // A caller-given register is reused without allocating; -1 asks for a fresh temporary.
    if (n != -1) {
        _targetstack.push_back(n);
        return n;
    }
    n = AllocStackPos();
    _targetstack.push_back(n);
    return n;
}

SQInteger SQFuncState::PushPendingKey(SQInteger lit)
{
    SQInteger reg = PushTarget();
    // The load of literal `lit` into the new register is deferred; MaterializeKey emits it, or
    // TakePendingKey lets the caller use the literal and skip the load.
    _pendingkeys[reg] = lit;
    return reg;
}

SQInteger SQFuncState::TakePendingKey(SQInteger reg)
{
    // Registers outside 0..255 never carry a pending key.
    if (reg < 0 || reg >= 256) return -1;
    SQInteger lit = _pendingkeys[reg];
    _pendingkeys[reg] = -1;
    return lit;
}

void SQFuncState::MaterializeKey(SQInteger reg)
{
    SQInteger lit = TakePendingKey(reg);
    if (lit >= 0) AddInstruction(OP_LOAD, reg, lit);
}

SQInteger SQFuncState::PopTarget()
{
    SQInteger npos = _targetstack.back();
    // The register is freed only if it is the topmost slot and unnamed; named locals and lower
    // registers stay allocated.
    if (npos < (SQInteger)_vlocals.size() && !_vlocals[(size_t)npos].named &&
        npos == (SQInteger)_vlocals.size() - 1)
        _vlocals.pop_back();
    _targetstack.pop_back();
    return npos;
}

void SQFuncState::SetStackSize(SQInteger n)
{
    while ((SQInteger)_vlocals.size() > n) {
        LocalVar lv = std::move(_vlocals.back());
        _vlocals.pop_back();
        // Each named local leaving scope is recorded with its live range, from its declaration up
        // to the current instruction count; captured ones also lower _outers.
        if (lv.named) {
            if (lv.captured) _outers--;
            SQLocalVarInfo info;
            info._name = lv.name;
            info._start_op = lv.start_op;
            info._end_op = (SQUnsignedInteger)_instructions.size();
            info._pos = lv.pos;
            _localvarinfos.push_back(info);
        }
    }
}

SQInteger SQFuncState::CountOuters(SQInteger stacksize) const
{
    SQInteger outers = 0;
    // Counts captured locals that SetStackSize(stacksize) would remove.
    for (SQInteger k = (SQInteger)_vlocals.size() - 1; k >= stacksize; k--)
        if (_vlocals[(size_t)k].captured) outers++;
    return outers;
}

SQInteger SQFuncState::PushLocalVariable(const SQObjectPtr &name)
{
    SQInteger pos = AllocStackPos();
    LocalVar &lv = _vlocals[(size_t)pos];
    lv.name = name;
    lv.named = true;
    // The variable is live from the next instruction emitted.
    lv.start_op = (SQUnsignedInteger)_instructions.size();
    lv.pos = (SQUnsignedInteger)pos;
    return pos;
}

void SQFuncState::AddParameter(const SQObjectPtr &name)
{
    PushLocalVariable(name);
    _parameters.push_back(name);
}

SQInteger SQFuncState::GetLocalVariable(const SQObject &name) const
{
    // Searching from the top makes the innermost declaration of a name win. Names are matched by
    // raw value, i.e. the same string object.
    for (SQInteger i = (SQInteger)_vlocals.size() - 1; i >= 0; i--) {
        const LocalVar &lv = _vlocals[(size_t)i];
        if (lv.named && _rawval(lv.name) == _rawval(name)) return i;
    }
    return -1;
}

void SQFuncState::MarkLocalAsOuter(SQInteger pos)
{
    LocalVar &lv = _vlocals[(size_t)pos];
    // Each captured local is counted in _outers once.
    if (!lv.captured) {
        lv.captured = true;
        _outers++;
    }
}

SQInteger SQFuncState::GetOuterVariable(const SQObject &name)
{
    // An existing outer entry for the name is reused.
    for (size_t i = 0; i < _outervalues.size(); i++)
        if (_rawval(_outervalues[i]._name) == _rawval(name)) return (SQInteger)i;
    if (!_parent) return -1;
    SQInteger pos = _parent->GetLocalVariable(name);
    if (pos == -1) {
        // If the name is itself an outer of the parent, the chain is resolved recursively and
        // recorded as otOUTER with the parent's outer index; a local of the parent is marked
        // captured and recorded as otLOCAL with its register.
        pos = _parent->GetOuterVariable(name);
        if (pos == -1) return -1;
        _outervalues.push_back(SQOuterVar{SQObjectPtr(name), pos, otOUTER});
    } else {
        _parent->MarkLocalAsOuter(pos);
        _outervalues.push_back(SQOuterVar{SQObjectPtr(name), pos, otLOCAL});
    }
    return (SQInteger)_outervalues.size() - 1;
}

SQFuncState *SQFuncState::PushChildState(SQSharedState *ss)
{
    // The child shares the error callback and lexer; it is owned here, so PopChildState destroys
    // the newest child and its pointer must not be used afterwards.
    _childstates.push_back(std::make_unique<SQFuncState>(ss, this, _errfunc, _errdata, _lex));
    return _childstates.back().get();
}

void SQFuncState::PopChildState()
{
    _childstates.pop_back();
}

SQFunctionProto *SQFuncState::BuildProto()
{
    SQFunctionProto *f = SQFunctionProto::Create();
    f->_name = _name;
    f->_sourcename = _sourcename;
    f->_stacksize = _stacksize;
    f->_bgenerator = _bgenerator;
    f->_varparams = _varparams;
    f->_nparameters = (SQInteger)_parameters.size();
    f->_instructions = _instructions;
    f->_literals.resize((size_t)_nliterals);
    SQObjectPtr refidx, key, val;
    SQInteger idx;
    // Each literal key is stored at the index its table value holds, so the array matches the
    // indices GetConstant handed out.
    while ((idx = _table(_literals)->Next(false, refidx, key, val)) != -1) {
        f->_literals[(size_t)_integer(val)] = key;
        refidx = SQObjectPtr(idx);
    }
    f->_parameters = _parameters;
    f->_functions = _functions;
    f->_outervalues = _outervalues;
    f->_localvarinfos = _localvarinfos;
    f->_lineinfos = _lineinfos;
    f->_defaultparams = _defaultparams;
    return f;
}
