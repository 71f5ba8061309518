/*
 * Expression compilation. Each level of the precedence ladder parses its
 * operands and leaves the result on top of the target stack. Slot accesses
 * (`a.b`, `a[b]`, globals) are kept unevaluated (OBJECT state: object and
 * key registers) while an assignment, call or increment may follow, so the
 * same parse serves reads, writes and method calls.
 */
#include "SqCompiler.h"

#include "SqVM.h"

// Every operand except the last is evaluated and its register released. Only the final value stays
// on the target stack.
void SQCompiler::CommaExpr()
{
    Expression();
    while (_token == ',') {
        _fs->PopTarget();
        Lex();
        Expression();
    }
}

// Parses a sub-operand with a fresh expression state. An lvalue state from that operand then
// cannot leak into the surrounding operator, and the caller's state is restored afterwards.
void SQCompiler::InvokeExp(void (SQCompiler::*f)())
{
    ExpState es = _es;
    _es.etype = EXPR;
    _es.epos = -1;
    _es.donot_get = false;
    (this->*f)();
    _es = es;
}

// Any left side parsed as a slot access, local or captured variable is still unread when an
// assignment token follows, because NeedGet returned false. The right side is compiled by a
// recursive Expression, so `a = b = c` groups to the right. The caller's ExpState is restored at
// the end, so an enclosing `x[...]` keeps its own OBJECT state.
void SQCompiler::Expression()
{
    DepthGuard guard(this);
    ExpState es = _es;
    _es.etype = EXPR;
    _es.epos = -1;
    _es.donot_get = false;
    LogicalOrExp();
    switch (_token) {
    case '=':
    case TK_NEWSLOT:
    case TK_MINUSEQ:
    case TK_PLUSEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MODEQ: {
        SQInteger op = _token;
        EType ds = _es.etype;
        SQInteger pos = _es.epos;
        if (ds == EXPR) Error("can't assign expression");
        else if (ds == BASE) Error("'base' cannot be modified");
        Lex();
        Expression();
        switch (op) {
        case TK_NEWSLOT:
            if (ds == OBJECT) EmitDerefOp(OP_NEWSLOT);
            else Error("can't 'create' a local slot");
            break;
        case '=':
            switch (ds) {
            // The local's own register is the destination and stays on the stack as the
            // expression's value.
            case LOCAL: {
                SQInteger src = _fs->PopTarget();
                SQInteger dst = _fs->TopTarget();
                _fs->AddInstruction(OP_MOVE, dst, src);
                break;
            }
            case OBJECT: EmitDerefOp(OP_SET); break;
            case OUTER: {
                SQInteger src = _fs->PopTarget();
                SQInteger dst = _fs->PushTarget();
                _fs->AddInstruction(OP_SETOUTER, dst, pos, src);
                break;
            }
            default: break;
            }
            break;
        default: EmitCompoundArith(op, ds, pos); break;
        }
        break;
    }
    // The condition register is popped before `trg` is pushed. Both branches move their value into
    // `trg`, so either path leaves the result in the same register. The JMP placeholder at the end
    // of the true branch is patched to skip the false branch.
    case '?': {
        Lex();
        SQInteger jzpos = _fs->EmitJZ(_fs->PopTarget());
        SQInteger trg = _fs->PushTarget();
        Expression();
        SQInteger first_exp = _fs->PopTarget();
        if (trg != first_exp) _fs->AddInstruction(OP_MOVE, trg, first_exp);
        _fs->AddInstruction(OP_JMP, 0, 0);
        SQInteger jmppos = _fs->GetCurrentPos();
        Expect(':');
        _fs->PatchJumpHere(jzpos);
        Expression();
        SQInteger second_exp = _fs->PopTarget();
        if (trg != second_exp) _fs->AddInstruction(OP_MOVE, trg, second_exp);
        _fs->PatchJumpHere(jmppos);
        break;
    }
    default: break;
    }
    _es = es;
}

// The right operand is popped first, so the instruction receives right then left. When
// TakeIntOperand reports an integer constant on the right, its value replaces the register. For `x
// + 5`, this emits OP_ADD with operand 5 and a3 = 1. Three-way comparison never takes the
// immediate form. The result is a plain value, hence EXPR.
void SQCompiler::BinOpExp(SQOpcode op, void (SQCompiler::*f)(), SQInteger a3)
{
    Lex();
    InvokeExp(f);
    SQInteger op1 = _fs->PopTarget();
    SQInteger op2 = _fs->PopTarget();
    SQInteger imm;
    bool arith = op == OP_ADD || op == OP_SUB || op == OP_MUL || op == OP_DIV || op == OP_MOD;
    if ((arith || (op == OP_CMP && a3 != CMP_3W)) && _fs->TakeIntOperand(op1, imm)) {
        // integer constant on the right: encode it in the instruction
        op1 = imm;
        a3 = arith ? 1 : (a3 | SQ_IMMEDIATE_FLAG);
    }
    _fs->AddInstruction(op, _fs->PushTarget(), op1, op2, a3);
    _es.etype = EXPR;
}

// OP_OR is emitted with a zero jump that PatchJumpHere later aims past the right operand. The
// right side recurses into LogicalOrExp, so `a || b || c` nests to the right. LogicalAndExp
// follows the same pattern.
void SQCompiler::LogicalOrExp()
{
    LogicalAndExp();
    if (_token != TK_OR) return;
    SQInteger first_exp = _fs->PopTarget();
    SQInteger trg = _fs->PushTarget();
    _fs->AddInstruction(OP_OR, trg, 0, first_exp, 0);
    SQInteger jpos = _fs->GetCurrentPos();
    Lex();
    InvokeExp(&SQCompiler::LogicalOrExp);
    SQInteger second_exp = _fs->PopTarget();
    if (trg != second_exp) _fs->AddInstruction(OP_MOVE, trg, second_exp);
    _fs->PatchJumpHere(jpos);
    _es.etype = EXPR;
}

void SQCompiler::LogicalAndExp()
{
    BitwiseOrExp();
    if (_token != TK_AND) return;
    SQInteger first_exp = _fs->PopTarget();
    SQInteger trg = _fs->PushTarget();
    _fs->AddInstruction(OP_AND, trg, 0, first_exp, 0);
    SQInteger jpos = _fs->GetCurrentPos();
    Lex();
    InvokeExp(&SQCompiler::LogicalAndExp);
    SQInteger second_exp = _fs->PopTarget();
    if (trg != second_exp) _fs->AddInstruction(OP_MOVE, trg, second_exp);
    _fs->PatchJumpHere(jpos);
    _es.etype = EXPR;
}

void SQCompiler::BitwiseOrExp()
{
    BitwiseXorExp();
    while (_token == '|') BinOpExp(OP_BITW, &SQCompiler::BitwiseXorExp, BW_OR);
}

void SQCompiler::BitwiseXorExp()
{
    BitwiseAndExp();
    while (_token == '^') BinOpExp(OP_BITW, &SQCompiler::BitwiseAndExp, BW_XOR);
}

void SQCompiler::BitwiseAndExp()
{
    EqExp();
    while (_token == '&') BinOpExp(OP_BITW, &SQCompiler::EqExp, BW_AND);
}

void SQCompiler::EqExp()
{
    CompExp();
    for (;;) {
        switch (_token) {
        case TK_EQ: BinOpExp(OP_EQ, &SQCompiler::CompExp); break;
        case TK_NE: BinOpExp(OP_NE, &SQCompiler::CompExp); break;
        case TK_3WAYSCMP: BinOpExp(OP_CMP, &SQCompiler::CompExp, CMP_3W); break;
        default: return;
        }
    }
}

void SQCompiler::CompExp()
{
    ShiftExp();
    for (;;) {
        switch (_token) {
        case '>': BinOpExp(OP_CMP, &SQCompiler::ShiftExp, CMP_G); break;
        case '<': BinOpExp(OP_CMP, &SQCompiler::ShiftExp, CMP_L); break;
        case TK_GE: BinOpExp(OP_CMP, &SQCompiler::ShiftExp, CMP_GE); break;
        case TK_LE: BinOpExp(OP_CMP, &SQCompiler::ShiftExp, CMP_LE); break;
        case TK_IN: BinOpExp(OP_EXISTS, &SQCompiler::ShiftExp); break;
        case TK_INSTANCEOF: BinOpExp(OP_INSTANCEOF, &SQCompiler::ShiftExp); break;
        default: return;
        }
    }
}

void SQCompiler::ShiftExp()
{
    PlusExp();
    for (;;) {
        switch (_token) {
        case TK_USHIFTR: BinOpExp(OP_BITW, &SQCompiler::PlusExp, BW_USHIFTR); break;
        case TK_SHIFTL: BinOpExp(OP_BITW, &SQCompiler::PlusExp, BW_SHIFTL); break;
        case TK_SHIFTR: BinOpExp(OP_BITW, &SQCompiler::PlusExp, BW_SHIFTR); break;
        default: return;
        }
    }
}

void SQCompiler::PlusExp()
{
    MultExp();
    for (;;) {
        switch (_token) {
        case '+': BinOpExp(OP_ADD, &SQCompiler::MultExp); break;
        case '-': BinOpExp(OP_SUB, &SQCompiler::MultExp); break;
        default: return;
        }
    }
}

void SQCompiler::MultExp()
{
    PrefixedExpr();
    for (;;) {
        switch (_token) {
        case '*': BinOpExp(OP_MUL, &SQCompiler::PrefixedExpr2); break;
        case '/': BinOpExp(OP_DIV, &SQCompiler::PrefixedExpr2); break;
        case '%': BinOpExp(OP_MOD, &SQCompiler::PrefixedExpr2); break;
        default: return;
        }
    }
}

// BinOpExp needs a `void` member pointer, but PrefixedExpr returns SQInteger, so this wrapper
// discards that value.
void SQCompiler::PrefixedExpr2()
{
    PrefixedExpr();
}

// Decides whether a slot access just parsed must be read now. Assignments, calls and a postfix
// `++`/`--` on the same statement consume the object/key pair, so no read is emitted for them.
// `donot_get`, set by prefix `++`/`--` and `delete`, spares only the last link. In `delete a.b.c`,
// `a.b` is still read because '.' follows it.
bool SQCompiler::NeedGet()
{
    switch (_token) {
    case '=':
    case '(':
    case TK_NEWSLOT:
    case TK_MODEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MINUSEQ:
    case TK_PLUSEQ: return false;
    case TK_PLUSPLUS:
    case TK_MINUSMINUS:
        // A `++` or `--` that starts the next statement does not belong to this access.
        if (!IsEndOfStatement()) return false;
        break;
    default: break;
    }
    return !_es.donot_get || _token == '.' || _token == '[';
}

// Pops the key and the object and pushes the result. A key recorded with PushPendingKey yields its
// constant index from TakePendingKey. A read then becomes OP_GETK, and any other opcode first
// loads the key into its register.
void SQCompiler::Emit2ArgsOP(SQOpcode op, SQInteger a3)
{
    SQInteger p2 = _fs->PopTarget(); // key
    SQInteger p1 = _fs->PopTarget(); // object
    SQInteger pending = _fs->TakePendingKey(p2);
    if (pending >= 0) {
        if (op == OP_GET) {
            _fs->AddInstruction(OP_GETK, _fs->PushTarget(), pending, p1);
            return;
        }
        _fs->AddInstruction(OP_LOAD, p2, pending);
    }
    // GetCurrentPos is the index of the last instruction, so `size` is the instruction count.
    SQInteger size = _fs->GetCurrentPos() + 1;
    if (op == OP_GET && size > 0) {
        SQInstruction &last = _fs->GetInstruction(size - 1);
        // For example, `t["k"]` emits an OP_LOAD of "k" followed by a GET, and that pair is
        // rewritten to a single GETK.
        if (last.op == OP_LOAD && last.a0 == p2) {
            // key loaded from a literal just before: fetch with the literal
            SQInteger lit = last.a1;
            _fs->PopInstructions(1);
            _fs->AddInstruction(OP_GETK, _fs->PushTarget(), lit, p1);
            return;
        }
    }
    _fs->AddInstruction(op, _fs->PushTarget(), p1, p2, a3);
}

// Pops the value, key and object pushed by an OBJECT-state assignment. A pending key lets OP_SET
// become OP_SETK; OP_NEWSLOT needs the key loaded into its register first.
void SQCompiler::EmitDerefOp(SQOpcode op)
{
    SQInteger val = _fs->PopTarget();
    SQInteger key = _fs->PopTarget();
    SQInteger src = _fs->PopTarget();
    SQInteger pending = _fs->TakePendingKey(key);
    if (pending >= 0) {
        if (op == OP_SET) {
            _fs->AddInstruction(OP_SETK, _fs->PushTarget(), pending, src, val);
            return;
        }
        _fs->AddInstruction(OP_LOAD, key, pending);
    }
    _fs->AddInstruction(op, _fs->PushTarget(), src, key, val);
}

static SQOpcode ArithOpcode(SQInteger oper)
{
    switch (oper) {
    case '+': return OP_ADD;
    case '-': return OP_SUB;
    case '*': return OP_MUL;
    case '/': return OP_DIV;
    default: return OP_MOD;
    }
}

// The default operator '%' covers TK_MODEQ, the only other token Expression sends here.
void SQCompiler::EmitCompoundArith(SQInteger tok, EType etype, SQInteger pos)
{
    SQInteger oper;
    switch (tok) {
    case TK_MINUSEQ: oper = '-'; break;
    case TK_PLUSEQ: oper = '+'; break;
    case TK_MULEQ: oper = '*'; break;
    case TK_DIVEQ: oper = '/'; break;
    default: oper = '%'; break;
    }
    switch (etype) {
    case LOCAL: {
        SQInteger val = _fs->PopTarget();
        SQInteger src = _fs->PopTarget();
        // The result is written back into the local's own register, with operands in the same
        // right-then-left order as BinOpExp.
        _fs->AddInstruction(ArithOpcode(oper), _fs->PushTarget(src), val, src);
        break;
    }
    case OBJECT:
    case BASE: {
        SQInteger val = _fs->PopTarget();
        SQInteger key = _fs->PopTarget();
        SQInteger src = _fs->PopTarget();
        _fs->MaterializeKey(key);
        // Object and key registers are packed into one operand, with the object in the high bits.
        // For example, object 3 and key 4 give 0x30004. MaterializeKey is called first because a
        // pending constant key has no register of its own.
        _fs->AddInstruction(OP_COMPARITH, _fs->PushTarget(), (src << 16) | key, val, oper);
        break;
    }
    case OUTER: {
        // The captured value is fetched into a temporary, combined with the right side and written
        // back. The temporary and the right-side registers are then released, and the SETOUTER
        // result is pushed.
        SQInteger val = _fs->TopTarget();
        SQInteger tmp = _fs->PushTarget();
        _fs->AddInstruction(OP_GETOUTER, tmp, pos);
        _fs->AddInstruction(ArithOpcode(oper), tmp, val, tmp);
        _fs->PopTarget();
        _fs->PopTarget();
        _fs->AddInstruction(OP_SETOUTER, _fs->PushTarget(), pos, tmp);
        break;
    }
    default: break;
    }
}

// Copies a local into a fresh register, so each argument occupies a new slot above the callee and
// `this` registers instead of the local's fixed slot.
void SQCompiler::MoveIfCurrentTargetIsLocal()
{
    SQInteger trg = _fs->TopTarget();
    if (_fs->IsLocal(trg)) {
        trg = _fs->PopTarget();
        _fs->AddInstruction(OP_MOVE, _fs->PushTarget(), trg);
    }
}

void SQCompiler::FunctionCallArgs(bool rawcall)
{
    // The caller has already pushed the callee and `this` registers, so counting starts at 1.
    SQInteger nargs = 1; // this
    while (_token != ')') {
        Expression();
        MoveIfCurrentTargetIsLocal();
        nargs++;
        if (_token == ',') {
            Lex();
            // A trailing comma before ')' is rejected.
            if (_token == ')') Error("expression expected, found ')'");
        }
    }
    Lex();
    // In `rawcall(f, t, x)` the first two arguments take the callee and `this` slots. The count
    // therefore falls from 4 to 2 (this + x).
    if (rawcall) {
        if (nargs < 3) Error("rawcall requires at least 2 parameters (callee and this)");
        nargs -= 2;
    }
    // After the arguments are popped, the `this` register is the stack base, and the callee sits
    // just below it.
    for (SQInteger i = 0; i < nargs - 1; i++) _fs->PopTarget();
    SQInteger stackbase = _fs->PopTarget();
    SQInteger closure = _fs->PopTarget();
    SQInteger target = _fs->PushTarget();
    _fs->AddInstruction(OP_CALL, target, closure, stackbase, nargs);
    // A `{ key = value, [expr] = value }` block after a call sets each slot on the call result.
    // Commas are optional, and the result stays as the expression's value.
    if (_token == '{') {
        // post-call initializer: assign each item into the result
        Lex();
        while (_token != '}') {
            if (_token == '[') {
                Lex();
                CommaExpr();
                Expect(']');
            } else {
                SQObjectPtr id = Expect(TK_IDENTIFIER);
                _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
            }
            Expect('=');
            Expression();
            SQInteger val = _fs->PopTarget();
            SQInteger key = _fs->PopTarget();
            _fs->AddInstruction(OP_SET, SQ_NOREG, target, key, val);
            if (_token == ',') Lex();
        }
        Lex();
    }
}

// Applies postfix `.`, `[]`, `++`/`--` and calls to the value Factor produced. The return value is
// the result register only where a `base` access resolved it, otherwise -1.
SQInteger SQCompiler::PrefixedExpr()
{
    SQInteger pos = Factor();
    for (;;) {
        switch (_token) {
        case '.': {
            pos = -1;
            Lex();
            SQObjectPtr id;
            if (_token == TK_CONSTRUCTOR) {
                id = _ss(_vm)->_constructorname;
                Lex();
            } else {
                id = Expect(TK_IDENTIFIER);
            }
            _fs->PushPendingKey(_fs->GetConstant(id));
            // A slot of `base` is read at once, since `base` accesses are never assignable.
            if (_es.etype == BASE) {
                Emit2ArgsOP(OP_GET);
                pos = _fs->TopTarget();
                _es.etype = EXPR;
                _es.epos = pos;
            } else {
                if (NeedGet()) Emit2ArgsOP(OP_GET);
                _es.etype = OBJECT;
            }
            break;
        }
        case '[':
            // This stops `[k] = v` on a new line inside a literal from being read as an index into
            // the previous value.
            if (_lex._newlinebefore) Error("cannot break deref/or comma needed after [exp]=exp slot declaration");
            Lex();
            Expression();
            Expect(']');
            pos = -1;
            if (_es.etype == BASE) {
                Emit2ArgsOP(OP_GET);
                pos = _fs->TopTarget();
                _es.etype = EXPR;
                _es.epos = pos;
            } else {
                if (NeedGet()) Emit2ArgsOP(OP_GET);
                _es.etype = OBJECT;
            }
            break;
        case TK_MINUSMINUS:
        case TK_PLUSPLUS: {
            // A `++` or `--` that starts the next statement is left for that statement.
            if (IsEndOfStatement()) return pos;
            SQInteger diff = _token == TK_MINUSMINUS ? -1 : 1;
            Lex();
            switch (_es.etype) {
            case EXPR: Error("can't '++' or '--' an expression");
            case BASE: Error("'base' cannot be modified");
            case OBJECT: Emit2ArgsOP(OP_PINC, diff); break;
            case LOCAL: {
                SQInteger src = _fs->PopTarget();
                // The local's register is the source, and the expression's value goes to a fresh
                // register.
                _fs->AddInstruction(OP_PINCL, _fs->PushTarget(), src, 0, diff);
                break;
            }
            case OUTER: {
                // `tmp2` receives the captured value, `tmp1` the expression's result, and the
                // updated `tmp2` is stored back. Popping `tmp2` leaves `tmp1` on top.
                SQInteger tmp1 = _fs->PushTarget();
                SQInteger tmp2 = _fs->PushTarget();
                _fs->AddInstruction(OP_GETOUTER, tmp2, _es.epos);
                _fs->AddInstruction(OP_PINCL, tmp1, tmp2, 0, diff);
                _fs->AddInstruction(OP_SETOUTER, SQ_NOREG, _es.epos, tmp2);
                _fs->PopTarget();
                break;
            }
            }
            _es.etype = EXPR;
            // Returning here means nothing further can be chained after a postfix `++`/`--`.
            return pos;
        }
        case '(':
            switch (_es.etype) {
            // This is a method call: PREPCALL fetches the member by key into `closure` and puts
            // the object in `ttarget` as `this`. A pending or just-loaded literal key selects the
            // PREPCALLK form, as in Emit2ArgsOP.
            case OBJECT: {
                SQInteger key = _fs->PopTarget();
                SQInteger table = _fs->PopTarget();
                SQInteger pending = _fs->TakePendingKey(key);
                SQInteger closure = _fs->PushTarget();
                SQInteger ttarget = _fs->PushTarget();
                SQInteger size = _fs->GetCurrentPos() + 1;
                if (pending >= 0) {
                    _fs->AddInstruction(OP_PREPCALLK, closure, pending, table, ttarget);
                    break;
                }
                SQInstruction &last = _fs->GetInstruction(size - 1);
                if (size > 0 && last.op == OP_LOAD && last.a0 == key) {
                    SQInteger lit = last.a1;
                    _fs->PopInstructions(1);
                    _fs->AddInstruction(OP_PREPCALLK, closure, lit, table, ttarget);
                } else {
                    _fs->AddInstruction(OP_PREPCALL, closure, key, table, ttarget);
                }
                break;
            }
            case OUTER:
                _fs->AddInstruction(OP_GETOUTER, _fs->PushTarget(), _es.epos);
                // Callees that are not slot accesses get register 0, the current function's
                // `this`, as their `this`.
                _fs->AddInstruction(OP_MOVE, _fs->PushTarget(), 0);
                break;
            default: _fs->AddInstruction(OP_MOVE, _fs->PushTarget(), 0); break;
            }
            _es.etype = EXPR;
            Lex();
            FunctionCallArgs();
            break;
        default: return pos;
        }
    }
}

// Integers, floats, booleans and null get direct load instructions. Every other constant type goes
// through the constant pool.
void SQCompiler::EmitLoadConstValue(const SQObject &value)
{
    SQInteger trg = _fs->PushTarget();
    switch (sq_type(value)) {
    case OT_INTEGER: _fs->EmitLoadInt(trg, _integer(value)); break;
    case OT_FLOAT: _fs->EmitLoadFloat(trg, _float(value)); break;
    case OT_BOOL: _fs->AddInstruction(OP_LOADBOOL, trg, _integer(value)); break;
    case OT_NULL: _fs->AddInstruction(OP_LOADNULLS, trg, 1); break;
    default: _fs->AddInstruction(OP_LOAD, trg, _fs->GetConstant(value)); break;
    }
}

// Names resolve in order: local, captured variable, entry in the VM's constants table, and finally
// a slot of `this`. For a local, the variable's own register is pushed with no copy, which lets
// `=` and `++` write it in place.
void SQCompiler::ParseIdentifier(const SQObjectPtr &id)
{
    SQInteger pos;
    if ((pos = _fs->GetLocalVariable(id)) != -1) {
        _fs->PushTarget(pos);
        _es.etype = LOCAL;
        _es.epos = pos;
        return;
    }
    if ((pos = _fs->GetOuterVariable(id)) != -1) {
        if (NeedGet()) {
            _es.epos = _fs->PushTarget();
            _fs->AddInstruction(OP_GETOUTER, _es.epos, pos);
            _es.etype = EXPR;
        } else {
            _es.etype = OUTER;
            _es.epos = pos;
        }
        return;
    }
    SQObjectPtr constant;
    const SQObjectPtr &consts = _ss(_vm)->_consts;
    if (sq_type(consts) == OT_TABLE && _table(consts)->Get(id, constant)) {
        SQObjectPtr constval = constant;
        // A table-valued constant, such as an enum, must be followed by `.member`; that member's
        // value is loaded.
        if (sq_type(constant) == OT_TABLE) {
            Expect('.');
            SQObjectPtr constid = Expect(TK_IDENTIFIER);
            if (!_table(constant)->Get(constid, constval))
                Error("invalid constant [%s.%s]", _stringval(id), _stringval(constid));
        }
        EmitLoadConstValue(constval);
        _es.etype = EXPR;
        return;
    }
    // this.id
    _fs->PushTarget(0);
    _fs->PushPendingKey(_fs->GetConstant(id));
    if (NeedGet()) Emit2ArgsOP(OP_GET);
    _es.etype = OBJECT;
}

// Parses one operand and pushes its register. Only identifiers and `base` keep an lvalue state.
// Every other form ends in EXPR, so, for example, `(a) = 1` is rejected as assigning an
// expression.
SQInteger SQCompiler::Factor()
{
    DepthGuard guard(this);
    switch (_token) {
    case TK_STRING_LITERAL:
        _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetStringConstant(_lex._svalue));
        Lex();
        break;
    case TK_BASE:
        Lex();
        _fs->AddInstruction(OP_GETBASE, _fs->PushTarget());
        _es.etype = BASE;
        _es.epos = _fs->TopTarget();
        return _es.epos;
    case TK_IDENTIFIER:
    case TK_CONSTRUCTOR:
    case TK_THIS: {
        SQObjectPtr id;
        if (_token == TK_IDENTIFIER) id = MakeString(_lex._svalue);
        else if (_token == TK_THIS) id = _ss(_vm)->_thisname;
        else id = _ss(_vm)->_constructorname;
        Lex();
        ParseIdentifier(id);
        return _es.epos;
    }
    case TK_DOUBLE_COLON:
        // `::name` reads the root table: continue as if it were `root.name`.
        _fs->AddInstruction(OP_LOADROOT, _fs->PushTarget());
        _es.etype = EXPR;
        // The current token is replaced without reading a new one. PrefixedExpr then sees '.' and
        // treats the next identifier as a member of the root table.
        _token = '.';
        _es.epos = -1;
        return -1;
    case TK_NULL:
        _fs->AddInstruction(OP_LOADNULLS, _fs->PushTarget(), 1);
        Lex();
        break;
    case TK_INTEGER:
        _fs->EmitLoadInt(_fs->PushTarget(), _lex._nvalue);
        Lex();
        break;
    case TK_FLOAT:
        _fs->EmitLoadFloat(_fs->PushTarget(), _lex._fvalue);
        Lex();
        break;
    case TK_TRUE:
    case TK_FALSE:
        _fs->AddInstruction(OP_LOADBOOL, _fs->PushTarget(), _token == TK_TRUE ? 1 : 0);
        Lex();
        break;
    case '[': ArrayLiteral(); break;
    case '{':
        _fs->AddInstruction(OP_NEWOBJ, _fs->PushTarget(), 0, 0, NOT_TABLE);
        Lex();
        ParseTableOrClass(',', '}');
        break;
    case TK_FUNCTION: FunctionExp(false); break;
    case '@': FunctionExp(true); break;
    case TK_CLASS:
        Lex();
        ClassExp();
        break;
    case '-':
        Lex();
        switch (_token) {
        case TK_INTEGER:
            // Subtracting in unsigned arithmetic keeps negation of the most negative integer free
            // of signed overflow.
            _fs->EmitLoadInt(_fs->PushTarget(), (SQInteger)(0 - (SQUnsignedInteger)_lex._nvalue));
            Lex();
            break;
        case TK_FLOAT:
            _fs->EmitLoadFloat(_fs->PushTarget(), -_lex._fvalue);
            Lex();
            break;
        default: UnaryOp(OP_NEG); break;
        }
        break;
    case '!':
        Lex();
        UnaryOp(OP_NOT);
        break;
    case '~':
        Lex();
        if (_token == TK_INTEGER) {
            // `~` applied to an integer literal is folded at compile time.
            _fs->EmitLoadInt(_fs->PushTarget(), ~_lex._nvalue);
            Lex();
        } else {
            UnaryOp(OP_BWNOT);
        }
        break;
    case TK_TYPEOF:
        Lex();
        UnaryOp(OP_TYPEOF);
        break;
    case TK_RESUME:
        Lex();
        UnaryOp(OP_RESUME);
        break;
    case TK_CLONE:
        Lex();
        UnaryOp(OP_CLONE);
        break;
    case TK_RAWCALL:
        Lex();
        Expect('(');
        FunctionCallArgs(true);
        break;
    case TK_MINUSMINUS:
    case TK_PLUSPLUS: PrefixIncDec(_token); break;
    case TK_DELETE: DeleteExpr(); break;
    case '(':
        Lex();
        CommaExpr();
        Expect(')');
        break;
    case TK___LINE__:
        // This is the line of the `__LINE__` token itself.
        _fs->EmitLoadInt(_fs->PushTarget(), _lex._tokenline);
        Lex();
        break;
    case TK___FILE__:
        _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(_sourcename));
        Lex();
        break;
    default: Error("expression expected");
    }
    _es.etype = EXPR;
    return -1;
}

void SQCompiler::UnaryOp(SQOpcode op)
{
    PrefixedExpr();
    // A captured variable followed by an assignment operator was left unread (the
    // assignment would store into it); the operator needs its value, and the
    // assignment then fails as one to an expression.
    if (_es.etype == OUTER) {
        SQInteger tmp = _fs->PushTarget();
        _fs->AddInstruction(OP_GETOUTER, tmp, _es.epos);
        _es.etype = EXPR;
    }
    SQInteger src = _fs->PopTarget();
    _fs->AddInstruction(op, _fs->PushTarget(), src);
}

// `donot_get` keeps the final slot unread, so the increment can operate on the object/key pair.
// Error never returns, so the EXPR and BASE cases do not fall through. The restored state is later
// overridden to EXPR by Factor.
void SQCompiler::PrefixIncDec(SQInteger token)
{
    SQInteger diff = token == TK_MINUSMINUS ? -1 : 1;
    Lex();
    ExpState es = _es;
    _es.donot_get = true;
    PrefixedExpr();
    switch (_es.etype) {
    case EXPR: Error("can't '++' or '--' an expression");
    case BASE: Error("can't '++' or '--' a base");
    case OBJECT: Emit2ArgsOP(OP_INC, diff); break;
    case LOCAL: {
        SQInteger src = _fs->TopTarget();
        // The local is incremented in its own register, which remains as the expression's value.
        _fs->AddInstruction(OP_INCL, src, src, 0, diff);
        break;
    }
    case OUTER: {
        SQInteger tmp = _fs->PushTarget();
        _fs->AddInstruction(OP_GETOUTER, tmp, _es.epos);
        _fs->AddInstruction(OP_INCL, tmp, tmp, 0, diff);
        _fs->AddInstruction(OP_SETOUTER, tmp, _es.epos, tmp);
        break;
    }
    }
    _es = es;
}

// Only a slot access can be deleted. `donot_get` keeps the final object/key pair unread so that
// OP_DELETE can use it.
void SQCompiler::DeleteExpr()
{
    Lex();
    ExpState es = _es;
    _es.donot_get = true;
    PrefixedExpr();
    switch (_es.etype) {
    case EXPR: Error("can't delete an expression");
    case BASE: Error("can't delete 'base'");
    case OBJECT: Emit2ArgsOP(OP_DELETE); break;
    default: Error("cannot delete an (outer) local");
    }
    _es = es;
}
