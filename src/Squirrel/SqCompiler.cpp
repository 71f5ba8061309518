/*
 * Compiler entry point, error reporting and statements.
 */
#include "SqCompiler.h"

#include "SqVM.h"

#include <cstdarg>
#include <cstdio>

// Nesting limit for statements and expressions, so hostile source cannot
// exhaust the C stack of the recursive descent.
static const int kMaxNesting = 200;

SQCompiler::DepthGuard::DepthGuard(SQCompiler *c) : _c(c)
{
    // Each nested statement or expression adds one to _depth. The 201st level throws a compile
    // error, and the whole compile unwinds to Compile.
    if (++_c->_depth > kMaxNesting) _c->Error("too many nested expressions or statements");
}

SQCompiler::SQCompiler(SQVM *v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, bool raiseerror,
                       bool lineinfo)
    : _vm(v), _lex(rg, up, &SQCompiler::ErrorThunk, this), _raiseerror(raiseerror), _lineinfo(lineinfo)
{
    // A null source name becomes an empty string.
    _sourcename = _ss(v)->MakeString(sourcename ? sourcename : "");
}

void SQCompiler::ErrorThunk(void *ud, const char *msg)
{
    // The message is passed as a "%s" argument, so any '%' in it is never read as a format
    // directive.
    static_cast<SQCompiler *>(ud)->Error("%s", msg);
}

// Error never returns. It formats the message into at most 512 bytes, truncating anything longer,
// and throws with the lexer's current line and column; Compile catches it.
void SQCompiler::Error(const char *fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    throw SQCompileError{buf, _lex._currentline, _lex._currentcolumn};
}

SQObjectPtr SQCompiler::MakeString(const std::string &s)
{
    return _ss(_vm)->MakeString(s.data(), (SQInteger)s.size());
}

// Token codes above 255 are named tokens and are reported by name; lower codes are single
// characters. The current token is always consumed. Identifiers, strings and numbers return their
// value, and any other token returns null.
SQObjectPtr SQCompiler::Expect(SQInteger tok)
{
    if (_token != tok) {
        if (tok == TK_IDENTIFIER && _token == TK_CONSTRUCTOR) {
            // `constructor` is only special in a few places; elsewhere it
            // is an ordinary name.
        } else if (tok > 255) {
            const char *name = SQLexer::Tok2Str(tok);
            Error("expected '%s'", name ? name : "?");
        } else {
            Error("expected '%c'", (int)tok);
        }
    }
    SQObjectPtr ret;
    switch (tok) {
    case TK_IDENTIFIER:
        ret = _token == TK_CONSTRUCTOR ? _ss(_vm)->_constructorname : MakeString(_lex._svalue);
        break;
    case TK_STRING_LITERAL: ret = MakeString(_lex._svalue); break;
    case TK_INTEGER: ret = SQObjectPtr(_lex._nvalue); break;
    case TK_FLOAT: ret = SQObjectPtr(_lex._fvalue); break;
    default: break;
    }
    Lex();
    return ret;
}

bool SQCompiler::IsEndOfStatement() const
{
    // A newline before the current token is enough to end a statement.
    return _lex._newlinebefore || _token == TK_EOB || _token == '}' || _token == ';';
}

void SQCompiler::OptionalSemicolon()
{
    if (_token == ';') {
        Lex();
        return;
    }
    if (!IsEndOfStatement()) Error("end of statement expected (; or lf)");
}

// The top-level function gets `this` and vargv as parameters and accepts extra arguments. The
// stack size is restored to its parameters-only value before the final OP_RETURN, then set to 0
// before the prototype is built. On a compile error, _lasterror is always set, but the handler
// runs only when raiseerror is true and a handler exists.
bool SQCompiler::Compile(SQObjectPtr &o)
{
    try {
        SQFuncState funcstate(_ss(_vm), nullptr, &SQCompiler::ErrorThunk, this, &_lex);
        _fs = &funcstate;
        funcstate._name = _ss(_vm)->MakeString("main");
        funcstate._sourcename = _sourcename;
        funcstate.AddParameter(_ss(_vm)->_thisname);
        funcstate.AddParameter(_ss(_vm)->_vargvname);
        funcstate._varparams = true;
        SQInteger stacksize = funcstate.GetStackSize();
        Lex();
        while (_token != TK_EOB) {
            Statement();
            // A statement that already ended in '}' or ';' needs no separator.
            if (_lex._prevtoken != '}' && _lex._prevtoken != ';') OptionalSemicolon();
        }
        funcstate.SetStackSize(stacksize);
        funcstate.AddInstruction(OP_RETURN, SQ_NOREG);
        funcstate.SetStackSize(0);
        o = SQObjectPtr(funcstate.BuildProto());
        _fs = nullptr;
        return true;
    } catch (const SQCompileError &e) {
        _fs = nullptr;
        SQSharedState *ss = _ss(_vm);
        if (_raiseerror && ss->_compilererrorhandler)
            ss->_compilererrorhandler(_vm, e.message.c_str(), _stringval(_sourcename), e.line, e.column);
        _vm->_lasterror = ss->MakeString(e.message.c_str(), (SQInteger)e.message.size());
        return false;
    }
}

bool sq_compilesource(SQVM *vm, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, SQObjectPtr &out,
                      bool raiseerror, bool lineinfo)
{
    SQCompiler c(vm, rg, up, sourcename, raiseerror, lineinfo);
    return c.Compile(out);
}

// ---- statements -------------------------------------------------------

void SQCompiler::Statements()
{
    // Stopping at default and case lets a switch compile each case body with this same loop.
    while (_token != '}' && _token != TK_DEFAULT && _token != TK_CASE) {
        Statement();
        if (_lex._prevtoken != '}' && _lex._prevtoken != ';') OptionalSemicolon();
    }
}

void SQCompiler::BeginScope(Scope &saved)
{
    saved = _scope;
    // The scope records the outer count and stack size at its entry, so EndScope can pop the
    // locals declared after that point.
    _scope.outers = _fs->_outers;
    _scope.stacksize = _fs->GetStackSize();
}

void SQCompiler::EndScope(const Scope &saved, bool close)
{
    SQInteger oldouters = _fs->_outers;
    // The outer count is taken before the locals are popped. If popping them lowered the count,
    // some of those locals were captured, and OP_CLOSE moves their values into their cells.
    if (_fs->GetStackSize() != _scope.stacksize) {
        _fs->SetStackSize(_scope.stacksize);
        if (close && oldouters != _fs->_outers) _fs->AddInstruction(OP_CLOSE, 0, _scope.stacksize);
    }
    _scope = saved;
}

void SQCompiler::ResolveJumps(std::vector<SQInteger> &jumps, size_t from, SQInteger target)
{
    // Only jumps recorded after index `from` belong to this construct. Each offset is relative to
    // the next instruction, so a jump at 10 that targets 20 gets 9.
    while (jumps.size() > from) {
        SQInteger pos = jumps.back();
        jumps.pop_back();
        _fs->SetInstructionParam(pos, 1, target - (pos + 1));
    }
}

void SQCompiler::Statement(bool closeframe)
{
    DepthGuard guard(this);
    _fs->AddLineInfos(_lex._tokenline, _lineinfo);
    switch (_token) {
    case ';': Lex(); break;
    case TK_IF: IfStatement(); break;
    case TK_WHILE: WhileStatement(); break;
    case TK_DO: DoWhileStatement(); break;
    case TK_FOR: ForStatement(); break;
    case TK_FOREACH: ForEachStatement(); break;
    case TK_SWITCH: SwitchStatement(); break;
    case TK_LOCAL: LocalDeclStatement(); break;
    case TK_RETURN:
    case TK_YIELD: ReturnOrYield(_token); break;
    case TK_BREAK: BreakStatement(); break;
    case TK_CONTINUE: ContinueStatement(); break;
    case TK_FUNCTION: FunctionStatement(); break;
    case TK_CLASS: ClassStatement(); break;
    case TK_ENUM: EnumStatement(); break;
    case '{': {
        Scope s;
        BeginScope(s);
        Lex();
        Statements();
        Expect('}');
        // When closeframe is false, a block's captured locals are not closed when the block ends.
        EndScope(s, closeframe);
        break;
    }
    case TK_TRY: TryCatchStatement(); break;
    case TK_THROW:
        Lex();
        CommaExpr();
        _fs->AddInstruction(OP_THROW, _fs->PopTarget());
        break;
    case TK_CONST: ConstStatement(); break;
    default:
        CommaExpr();
        // An expression statement is compiled for its side effects, and its result register is
        // released.
        _fs->DiscardResult(_fs->PopTarget());
        break;
    }
}

void SQCompiler::IfBlock()
{
    if (_token == '{') {
        Scope s;
        BeginScope(s);
        Lex();
        Statements();
        Expect('}');
        EndScope(s);
    } else {
        // A brace-less body shares the enclosing scope.
        Statement();
        if (_lex._prevtoken != '}' && _lex._prevtoken != ';') OptionalSemicolon();
    }
}

void SQCompiler::IfStatement()
{
    Lex();
    Expect('(');
    CommaExpr();
    Expect(')');
    // The JZ skips the then-part. With an else, a JMP at the end of the then-part skips the else,
    // and the JZ is patched to land just after that JMP.
    SQInteger jzpos = _fs->EmitJZ(_fs->PopTarget());
    IfBlock();
    if (_token == TK_ELSE) {
        _fs->AddInstruction(OP_JMP, 0, 0);
        SQInteger jmppos = _fs->GetCurrentPos();
        _fs->PatchJumpHere(jzpos);
        Lex();
        IfBlock();
        _fs->PatchJumpHere(jmppos);
    } else {
        _fs->PatchJumpHere(jzpos);
    }
}

void SQCompiler::BeginBreakableBlock(bool isswitch)
{
    SQFuncState::LoopInfo li{0, _fs->GetStackSize(), isswitch};
    _fs->_breaktargets.push_back(li);
    if (!isswitch) _fs->_continuetargets.push_back(li);
}

void SQCompiler::EndBreakableBlock(SQInteger continuetarget)
{
    bool isswitch = _fs->_breaktargets.back().isswitch;
    _fs->_breaktargets.pop_back();
    if (!isswitch) _fs->_continuetargets.pop_back();
    (void)continuetarget;
}

void SQCompiler::WhileStatement()
{
    // The condition is emitted after the body so each iteration ends with a
    // single conditional jump back.
    Lex();
    Expect('(');
    SQInteger condstart = _fs->GetCurrentPos() + 1;
    CommaExpr();
    Expect(')');
    SQInteger condreg = _fs->PopTarget();
    // The condition is compiled, then cut out and put back after the body. The layout becomes: a
    // JMP to the condition, the body, the condition, and a JNZ back to the body. `continue` goes
    // to the condition and `break` goes past the JNZ.
    SQFuncState::CodeBlock cond = _fs->CutInstructions(condstart);
    _fs->AddInstruction(OP_JMP, 0, 0);
    SQInteger jmppos = _fs->GetCurrentPos();
    _fs->SetJumpTarget();
    SQInteger bodypos = _fs->GetCurrentPos() + 1;
    // These sizes are recorded before the body, so only breaks and continues added by this loop
    // are resolved here; nested loops have already resolved their own.
    size_t nbreaks = _fs->_unresolvedbreaks.size();
    size_t nconts = _fs->_unresolvedcontinues.size();
    BeginBreakableBlock(false);
    Scope s;
    BeginScope(s);
    Statement();
    EndScope(s);
    _fs->PatchJumpHere(jmppos);
    SQInteger condpos = _fs->GetCurrentPos() + 1;
    _fs->AppendInstructions(cond);
    _fs->EmitJNZBack(condreg, bodypos);
    _fs->SetJumpTarget();
    ResolveJumps(_fs->_unresolvedbreaks, nbreaks, _fs->GetCurrentPos() + 1);
    ResolveJumps(_fs->_unresolvedcontinues, nconts, condpos);
    EndBreakableBlock(condpos);
}

void SQCompiler::DoWhileStatement()
{
    Lex();
    _fs->SetJumpTarget();
    SQInteger bodypos = _fs->GetCurrentPos() + 1;
    size_t nbreaks = _fs->_unresolvedbreaks.size();
    size_t nconts = _fs->_unresolvedcontinues.size();
    BeginBreakableBlock(false);
    Scope s;
    BeginScope(s);
    Statement();
    EndScope(s);
    Expect(TK_WHILE);
    _fs->SetJumpTarget();
    SQInteger condpos = _fs->GetCurrentPos() + 1;
    Expect('(');
    CommaExpr();
    Expect(')');
    // The offset counts from the instruction after the JNZ. With bodypos 5 and the JNZ placed at
    // 12, the offset is 5 - 13 = -8.
    _fs->AddInstruction(OP_JNZ, _fs->PopTarget(), bodypos - (_fs->GetCurrentPos() + 2));
    _fs->SetJumpTarget();
    ResolveJumps(_fs->_unresolvedbreaks, nbreaks, _fs->GetCurrentPos() + 1);
    ResolveJumps(_fs->_unresolvedcontinues, nconts, condpos);
    EndBreakableBlock(condpos);
}

void SQCompiler::ForStatement()
{
    // Emitted as: init; jump to cond; body; increment; cond: jump back to
    // body while true.
    Lex();
    Scope s;
    // The outer scope holds locals from the init clause, so they last through the whole loop.
    BeginScope(s);
    Expect('(');
    if (_token == TK_LOCAL) LocalDeclStatement();
    else if (_token != ';') {
        CommaExpr();
        _fs->PopTarget();
    }
    Expect(';');
    _fs->SetJumpTarget();
    SQInteger condstart = _fs->GetCurrentPos() + 1;
    SQInteger condreg = -1;
    if (_token != ';') {
        CommaExpr();
        condreg = _fs->PopTarget();
    }
    SQFuncState::CodeBlock cond = _fs->CutInstructions(condstart);
    Expect(';');
    _fs->SetJumpTarget();
    SQInteger expstart = _fs->GetCurrentPos() + 1;
    if (_token != ')') {
        CommaExpr();
        _fs->DiscardResult(_fs->PopTarget());
    }
    Expect(')');
    // The condition and increment are cut out and re-emitted after the body, in the order
    // increment then condition. `continue` targets the increment.
    SQFuncState::CodeBlock incr = _fs->CutInstructions(expstart);

    _fs->AddInstruction(OP_JMP, 0, 0);
    SQInteger jmppos = _fs->GetCurrentPos();
    _fs->SetJumpTarget();
    SQInteger bodypos = _fs->GetCurrentPos() + 1;
    size_t nbreaks = _fs->_unresolvedbreaks.size();
    size_t nconts = _fs->_unresolvedcontinues.size();
    BeginBreakableBlock(false);
    Scope bs;
    BeginScope(bs);
    Statement();
    EndScope(bs);
    _fs->SetJumpTarget();
    SQInteger continuepos = _fs->GetCurrentPos() + 1;
    _fs->AppendInstructions(incr);
    _fs->PatchJumpHere(jmppos);
    _fs->AppendInstructions(cond);
    if (condreg >= 0) _fs->EmitJNZBack(condreg, bodypos);
    else _fs->AddInstruction(OP_JMP, 0, bodypos - (_fs->GetCurrentPos() + 2));
    _fs->SetJumpTarget();
    ResolveJumps(_fs->_unresolvedbreaks, nbreaks, _fs->GetCurrentPos() + 1);
    ResolveJumps(_fs->_unresolvedcontinues, nconts, continuepos);
    EndBreakableBlock(continuepos);
    EndScope(s);
}

void SQCompiler::ForEachStatement()
{
    Lex();
    Expect('(');
    SQObjectPtr idxname;
    SQObjectPtr valname = Expect(TK_IDENTIFIER);
    if (_token == ',') {
        idxname = valname;
        Lex();
        valname = Expect(TK_IDENTIFIER);
    } else {
        // Without an index name, the index still needs a register, so it takes a hidden name.
        idxname = _ss(_vm)->MakeString("@INDEX@");
    }
    Expect(TK_IN);
    Scope s;
    BeginScope(s);
    CommaExpr();
    Expect(')');
    // The container lives in a hidden local so the loop body cannot change
    // what is being iterated.
    SQInteger src = _fs->PopTarget();
    SQInteger container = _fs->PushLocalVariable(_ss(_vm)->MakeString("@CONTAINER@"));
    if (container != src) _fs->AddInstruction(OP_MOVE, container, src);
    SQInteger indexpos = _fs->PushLocalVariable(idxname);
    _fs->PushLocalVariable(valname);
    _fs->PushLocalVariable(_ss(_vm)->MakeString("@ITERATOR@"));
    // The index, value and iterator locals sit in three consecutive registers, which start out
    // null.
    _fs->AddInstruction(OP_LOADNULLS, indexpos, 3);
    _fs->SetJumpTarget();
    SQInteger jmppos = _fs->GetCurrentPos() + 1;
    // OP_FOREACH is the loop head that the back JMP returns to. Both it and OP_POSTFOREACH are
    // patched to jump past the loop.
    _fs->AddInstruction(OP_FOREACH, container, 0, indexpos);
    SQInteger foreachpos = _fs->GetCurrentPos();
    _fs->AddInstruction(OP_POSTFOREACH, container, 0, indexpos);
    size_t nbreaks = _fs->_unresolvedbreaks.size();
    size_t nconts = _fs->_unresolvedcontinues.size();
    BeginBreakableBlock(false);
    Scope bs;
    BeginScope(bs);
    Statement();
    EndScope(bs);
    _fs->AddInstruction(OP_JMP, 0, jmppos - (_fs->GetCurrentPos() + 2));
    _fs->PatchJumpHere(foreachpos);
    _fs->PatchJumpHere(foreachpos + 1);
    ResolveJumps(_fs->_unresolvedbreaks, nbreaks, _fs->GetCurrentPos() + 1);
    ResolveJumps(_fs->_unresolvedcontinues, nconts, jmppos);
    EndBreakableBlock(jmppos);
    EndScope(s);
}

void SQCompiler::SwitchStatement()
{
    Lex();
    Expect('(');
    CommaExpr();
    Expect(')');
    Expect('{');
    // The switch value stays in its register until the PopTarget after the closing brace.
    SQInteger expr = _fs->TopTarget();
    bool bfirst = true;
    SQInteger tonextcondjmp = -1;
    SQInteger skipcondjmp = -1;
    size_t nbreaks = _fs->_unresolvedbreaks.size();
    BeginBreakableBlock(true);
    while (_token == TK_CASE) {
        if (!bfirst) {
            // When a case body ends, this JMP skips the next case's test, so control falls through
            // into the next body. A failed test's JZ lands on that test instead.
            _fs->AddInstruction(OP_JMP, 0, 0);
            skipcondjmp = _fs->GetCurrentPos();
            _fs->PatchJumpHere(tonextcondjmp);
        }
        Lex();
        Expression();
        Expect(':');
        SQInteger trg = _fs->PopTarget();
        bool local = _fs->IsLocal(trg);
        // When the case value is a local, the comparison goes into a fresh temporary so the local
        // is not overwritten.
        SQInteger eqtarget = local ? _fs->PushTarget() : trg;
        _fs->AddInstruction(OP_EQ, eqtarget, trg, expr);
        if (local) _fs->PopTarget();
        _fs->AddInstruction(OP_JZ, eqtarget, 0);
        tonextcondjmp = _fs->GetCurrentPos();
        if (skipcondjmp != -1) {
            _fs->PatchJumpHere(skipcondjmp);
            skipcondjmp = -1;
        }
        Scope cs;
        BeginScope(cs);
        Statements();
        EndScope(cs);
        bfirst = false;
    }
    // The last failed test falls through to default, or past the switch when there is no default.
    if (tonextcondjmp != -1) _fs->PatchJumpHere(tonextcondjmp);
    if (_token == TK_DEFAULT) {
        Lex();
        Expect(':');
        Scope ds;
        BeginScope(ds);
        Statements();
        EndScope(ds);
    }
    Expect('}');
    _fs->PopTarget();
    _fs->SetJumpTarget();
    ResolveJumps(_fs->_unresolvedbreaks, nbreaks, _fs->GetCurrentPos() + 1);
    // Only breaks apply to a switch; a `continue` inside it goes to the enclosing loop.
    EndBreakableBlock(-1);
}

void SQCompiler::LocalDeclStatement()
{
    Lex();
    if (_token == TK_FUNCTION) {
        Lex();
        SQObjectPtr varname = Expect(TK_IDENTIFIER);
        SQInteger boundtarget = SQ_NOREG;
        if (_token == '[') {
            Lex();
            Expression();
            Expect(']');
            // The bracketed expression sets the function's bound environment.
            boundtarget = _fs->TopTarget();
        }
        Expect('(');
        CreateFunction(varname, false);
        if (boundtarget != SQ_NOREG) _fs->PopTarget();
        _fs->AddInstruction(OP_CLOSURE, _fs->PushTarget(), (SQInteger)_fs->_functions.size() - 1, boundtarget);
        _fs->PopTarget();
        // The name becomes a local only after the closure is emitted, so it is not a local while
        // the body is being compiled.
        _fs->PushLocalVariable(varname);
        return;
    }
    for (;;) {
        SQObjectPtr varname = Expect(TK_IDENTIFIER);
        if (_token == '=') {
            Lex();
            Expression();
            SQInteger src = _fs->PopTarget();
            SQInteger dest = _fs->PushTarget();
            // If the value landed in another register, such as an existing local, it is copied
            // into the new slot.
            if (dest != src) _fs->AddInstruction(OP_MOVE, dest, src);
        } else {
            _fs->AddInstruction(OP_LOADNULLS, _fs->PushTarget(), 1);
        }
        _fs->PopTarget();
        _fs->PushLocalVariable(varname);
        if (_token != ',') break;
        Lex();
    }
}

void SQCompiler::ReturnOrYield(SQInteger op)
{
    SQOpcode opcode = op == TK_RETURN ? OP_RETURN : OP_YIELD;
    Lex();
    // Any `yield` marks the whole function as a generator.
    if (op == TK_YIELD) _fs->_bgenerator = true;
    if (IsEndOfStatement()) {
        _fs->AddInstruction(opcode, SQ_NOREG, 0);
        return;
    }
    _fs->_returnexp = _fs->GetCurrentPos() + 1;
    CommaExpr();
    SQInteger reg = _fs->PopTarget();
    SQInteger size = _fs->GetCurrentPos() + 1;
    // The return becomes a tail call only when no try trap is active and the last instruction is
    // part of the return expression. That instruction must also be a call whose result register is
    // the value being returned.
    if (opcode == OP_RETURN && _fs->_traps == 0 && size > 0 && size - 1 >= _fs->_returnexp) {
        SQInstruction &last = _fs->GetInstruction(size - 1);
        // `return f(...)`: the callee may reuse this frame.
        if (last.op == OP_CALL && last.a0 == reg) last.op = OP_TAILCALL;
    }
    _fs->AddInstruction(opcode, 1, reg);
}

void SQCompiler::BreakStatement()
{
    if (_fs->_breaktargets.empty()) Error("'break' has to be in a loop block");
    const SQFuncState::LoopInfo &li = _fs->_breaktargets.back();
    // Before jumping, the break pops the traps opened inside the loop and closes captured locals
    // above the loop's stack size. The JMP itself is patched when the loop ends.
    if (li.traps > 0) _fs->AddInstruction(OP_POPTRAP, li.traps);
    if (_fs->CountOuters(li.stacksize) > 0) _fs->AddInstruction(OP_CLOSE, 0, li.stacksize);
    _fs->AddInstruction(OP_JMP, 0, 0);
    _fs->_unresolvedbreaks.push_back(_fs->GetCurrentPos());
    Lex();
}

void SQCompiler::ContinueStatement()
{
    if (_fs->_continuetargets.empty()) Error("'continue' has to be in a loop block");
    const SQFuncState::LoopInfo &li = _fs->_continuetargets.back();
    // This follows the same cleanup as break, but the jump is resolved to the loop's continue
    // point.
    if (li.traps > 0) _fs->AddInstruction(OP_POPTRAP, li.traps);
    if (_fs->CountOuters(li.stacksize) > 0) _fs->AddInstruction(OP_CLOSE, 0, li.stacksize);
    _fs->AddInstruction(OP_JMP, 0, 0);
    _fs->_unresolvedcontinues.push_back(_fs->GetCurrentPos());
    Lex();
}

void SQCompiler::FunctionStatement()
{
    Lex();
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    // Register 0 is the receiving object. For a::b::c, an OP_GET fetches a and then b, and
    // OP_NEWSLOT stores the closure under c.
    _fs->PushTarget(0);
    _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
    if (_token == TK_DOUBLE_COLON) Emit2ArgsOP(OP_GET);
    while (_token == TK_DOUBLE_COLON) {
        Lex();
        id = Expect(TK_IDENTIFIER);
        _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
        if (_token == TK_DOUBLE_COLON) Emit2ArgsOP(OP_GET);
    }
    SQInteger boundtarget = SQ_NOREG;
    if (_token == '[') {
        Lex();
        Expression();
        Expect(']');
        boundtarget = _fs->TopTarget();
    }
    Expect('(');
    CreateFunction(id, false);
    if (boundtarget != SQ_NOREG) _fs->PopTarget();
    _fs->AddInstruction(OP_CLOSURE, _fs->PushTarget(), (SQInteger)_fs->_functions.size() - 1, boundtarget);
    EmitDerefOp(OP_NEWSLOT);
    _fs->PopTarget();
}

void SQCompiler::ClassStatement()
{
    Lex();
    ExpState es = _es;
    // With donot_get set, the name is left as object and key instead of being read, so the class
    // can be stored with a new slot. Local names and plain expressions are rejected.
    _es.donot_get = true;
    PrefixedExpr();
    if (_es.etype == EXPR) {
        Error("invalid class name");
    } else if (_es.etype == OBJECT || _es.etype == BASE) {
        ClassExp();
        EmitDerefOp(OP_NEWSLOT);
        _fs->PopTarget();
    } else {
        Error("cannot create a class in a local with the syntax(class <local>)");
    }
    _es = es;
}

SQObjectPtr SQCompiler::ExpectScalar()
{
    SQObjectPtr val;
    switch (_token) {
    case TK_INTEGER: val = SQObjectPtr(_lex._nvalue); break;
    case TK_FLOAT: val = SQObjectPtr(_lex._fvalue); break;
    case TK_STRING_LITERAL: val = MakeString(_lex._svalue); break;
    case TK_TRUE:
    case TK_FALSE: val = SQObjectPtr::Bool(_token == TK_TRUE); break;
    case '-':
        Lex();
        switch (_token) {
        // The negation is done in unsigned arithmetic, so negating the minimum integer wraps
        // instead of overflowing.
        case TK_INTEGER: val = SQObjectPtr((SQInteger)(0 - (SQUnsignedInteger)_lex._nvalue)); break;
        case TK_FLOAT: val = SQObjectPtr(-_lex._fvalue); break;
        default: Error("scalar expected : integer, float");
        }
        break;
    default: Error("scalar expected : integer, float, or string");
    }
    Lex();
    return val;
}

// An enum emits no code. Its table is built at compile time and stored in the shared constants
// table. Members without a value take a counter that explicit values do not advance: {A, B=10, C}
// gives 0, 10 and 1.
void SQCompiler::EnumStatement()
{
    Lex();
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    Expect('{');
    SQObjectPtr table(SQTable::Create(_ss(_vm), 0));
    SQInteger nval = 0;
    while (_token != '}') {
        SQObjectPtr key = Expect(TK_IDENTIFIER);
        SQObjectPtr val;
        if (_token == '=') {
            Lex();
            val = ExpectScalar();
        } else {
            val = SQObjectPtr(nval++);
        }
        _table(table)->NewSlot(key, val);
        if (_token == ',') Lex();
    }
    SQObjectPtr &consts = _ss(_vm)->_consts;
    // If the shared constants value is not a table, the enum or constant is dropped without an
    // error.
    if (sq_type(consts) == OT_TABLE) _table(consts)->NewSlot(id, table);
    Lex();
}

void SQCompiler::ConstStatement()
{
    Lex();
    SQObjectPtr id = Expect(TK_IDENTIFIER);
    Expect('=');
    SQObjectPtr val = ExpectScalar();
    SQObjectPtr &consts = _ss(_vm)->_consts;
    if (sq_type(consts) == OT_TABLE) _table(consts)->NewSlot(id, val);
}

void SQCompiler::TryCatchStatement()
{
    Lex();
    _fs->AddInstruction(OP_PUSHTRAP, 0, 0);
    SQInteger trappos = _fs->GetCurrentPos();
    _fs->_traps++;
    // The trap counts of the enclosing loops are raised while the try body compiles, so a break or
    // continue inside it pops this trap.
    if (!_fs->_breaktargets.empty()) _fs->_breaktargets.back().traps++;
    if (!_fs->_continuetargets.empty()) _fs->_continuetargets.back().traps++;
    {
        Scope s;
        BeginScope(s);
        Statement();
        EndScope(s);
    }
    _fs->_traps--;
    if (!_fs->_breaktargets.empty()) _fs->_breaktargets.back().traps--;
    if (!_fs->_continuetargets.empty()) _fs->_continuetargets.back().traps--;
    // On normal exit the trap is popped and the catch is skipped. The trap's jump is patched to
    // the catch, and its first parameter is set to the catch variable's register.
    _fs->AddInstruction(OP_POPTRAP, 1, 0);
    _fs->AddInstruction(OP_JMP, 0, 0);
    SQInteger jmppos = _fs->GetCurrentPos();
    _fs->PatchJumpHere(trappos);
    Expect(TK_CATCH);
    Expect('(');
    SQObjectPtr exid = Expect(TK_IDENTIFIER);
    Expect(')');
    {
        Scope s;
        BeginScope(s);
        SQInteger ex_target = _fs->PushLocalVariable(exid);
        _fs->SetInstructionParam(trappos, 0, ex_target);
        Statement();
        EndScope(s);
    }
    _fs->PatchJumpHere(jmppos);
}
