/*
 * Compilation of function bodies and parameter lists, classes, table and
 * array literals.
 */
#include "SqCompiler.h"

#include "SqVM.h"

// Compiles a function literal; the optional `[expr]` after `function` is evaluated first, and its
// register becomes the third operand of OP_CLOSURE. Otherwise that operand is SQ_NOREG. The bound
// value's register is released before the closure's result register is pushed.
void SQCompiler::FunctionExp(bool lambda)
{
    Lex();
    SQInteger boundtarget = SQ_NOREG;
    if (_token == '[') {
        Lex();
        Expression();
        Expect(']');
        boundtarget = _fs->TopTarget();
    }
    Expect('(');
    CreateFunction(SQObjectPtr(), lambda);
    if (boundtarget != SQ_NOREG) _fs->PopTarget();
    // CreateFunction has just appended the new prototype to `_functions`, so its index is size -
    // 1.
    _fs->AddInstruction(OP_CLOSURE, _fs->PushTarget(), (SQInteger)_fs->_functions.size() - 1, boundtarget);
}

// Each default value is compiled while `_fs` is still the enclosing state, so it lands in an
// enclosing-function register. Those registers stay pushed until ')' and are then popped together.
// For example, `(a, b = 1, c = 2)` gives parameters this, a, b, c and two default registers. Once
// one parameter has a default, every later one must have one, and `...` may not follow defaults.
void SQCompiler::CreateFunction(const SQObjectPtr &name, bool lambda)
{
    SQFuncState *funcstate = _fs->PushChildState(_ss(_vm));
    funcstate->_name = name;
    funcstate->_sourcename = _sourcename;
    // Parameter 0 is always `this`, so declared parameters start at slot 1.
    funcstate->AddParameter(_ss(_vm)->_thisname);
    SQInteger defparams = 0;
    while (_token != ')') {
        if (_token == TK_VARPARAMS) {
            if (defparams > 0) Error("function with default parameters cannot have variable number of parameters");
            funcstate->AddParameter(_ss(_vm)->_vargvname);
            funcstate->_varparams = true;
            Lex();
            if (_token != ')') Error("expected ')'");
            break;
        }
        SQObjectPtr paramname = Expect(TK_IDENTIFIER);
        funcstate->AddParameter(paramname);
        if (_token == '=') {
            // defaults are evaluated in the enclosing function when the
            // closure is created
            Lex();
            Expression();
            funcstate->AddDefaultParam(_fs->TopTarget());
            defparams++;
        } else if (defparams > 0) {
            Error("expected '='");
        }
        if (_token == ',') Lex();
        else if (_token != ')') Error("expected ')' or ','");
    }
    Expect(')');
    for (SQInteger n = 0; n < defparams; n++) _fs->PopTarget();

    SQFuncState *currchunk = _fs;
    _fs = funcstate;
    Scope saved = _scope;
    // The body starts with a fresh scope whose stack size equals the parameter count. The caller's
    // scope is put back before returning to the enclosing function.
    _scope = Scope();
    _scope.stacksize = _fs->GetStackSize();
    if (lambda) {
        Expression();
        _fs->AddInstruction(OP_RETURN, 1, _fs->PopTarget());
    } else {
        Statement(false);
    }
    _scope = saved;
    // This return is appended after the body, so a body that falls off its end still returns with
    // no value.
    funcstate->AddInstruction(OP_RETURN, SQ_NOREG);
    funcstate->SetStackSize(0);
    SQObjectPtr proto(funcstate->BuildProto());
    _fs = currchunk;
    // The prototype is stored in the parent before PopChildState, so FunctionExp and
    // ParseTableOrClass can still find it at `_functions.size() - 1`.
    _fs->_functions.push_back(proto);
    _fs->PopChildState();
}

// The base expression and the attribute table are each left on the target stack. Both are popped
// after '{' in the reverse order of pushing. The class register then takes their place, so
// ParseTableOrClass sees the class as the top target.
void SQCompiler::ClassExp()
{
    SQInteger base = -1;
    SQInteger attrs = -1;
    if (_token == TK_EXTENDS) {
        Lex();
        Expression();
        base = _fs->TopTarget();
    }
    if (_token == TK_ATTR_OPEN) {
        Lex();
        _fs->AddInstruction(OP_NEWOBJ, _fs->PushTarget(), 0, 0, NOT_TABLE);
        ParseTableOrClass(',', TK_ATTR_CLOSE);
        attrs = _fs->TopTarget();
    }
    Expect('{');
    if (attrs != -1) _fs->PopTarget();
    if (base != -1) _fs->PopTarget();
    _fs->AddInstruction(OP_NEWOBJ, _fs->PushTarget(), base, attrs == -1 ? SQ_NOREG : attrs, NOT_CLASS);
    ParseTableOrClass(';', '}');
}

// Fills the object on top of the target stack. With ',' it parses a table literal or an attribute
// table; with ';' it parses a class body. Each member pushes an optional attribute table, then a
// key, then a value. All of these are popped again, leaving the object register on top.
void SQCompiler::ParseTableOrClass(SQInteger separator, SQInteger terminator)
{
    // This is the NEWOBJ the caller emitted just before; for tables its operand 1 is later patched
    // with the key count.
    SQInteger tpos = _fs->GetCurrentPos();
    SQInteger nkeys = 0;
    while (_token != terminator) {
        bool hasattrs = false;
        bool isstatic = false;
        if (separator == ';') {
            if (_token == TK_ATTR_OPEN) {
                _fs->AddInstruction(OP_NEWOBJ, _fs->PushTarget(), 0, 0, NOT_TABLE);
                Lex();
                ParseTableOrClass(',', TK_ATTR_CLOSE);
                hasattrs = true;
            }
            if (_token == TK_STATIC) {
                isstatic = true;
                Lex();
            }
        }
        switch (_token) {
        case TK_FUNCTION:
        case TK_CONSTRUCTOR: {
            SQInteger tk = _token;
            Lex();
            SQObjectPtr id = tk == TK_FUNCTION ? Expect(TK_IDENTIFIER) : _ss(_vm)->_constructorname;
            Expect('(');
            _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
            CreateFunction(id, false);
            _fs->AddInstruction(OP_CLOSURE, _fs->PushTarget(), (SQInteger)_fs->_functions.size() - 1, SQ_NOREG);
            break;
        }
        case '[':
            Lex();
            CommaExpr();
            Expect(']');
            Expect('=');
            Expression();
            break;
        // `"key": value` is accepted only in tables. In a class body it falls through to the
        // identifier form and fails in Expect.
        case TK_STRING_LITERAL:
            if (separator == ',') {
                _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(Expect(TK_STRING_LITERAL)));
                Expect(':');
                Expression();
                break;
            }
            [[fallthrough]];
        default:
            _fs->AddInstruction(OP_LOAD, _fs->PushTarget(), _fs->GetConstant(Expect(TK_IDENTIFIER)));
            Expect('=');
            Expression();
            break;
        }
        // The separator is optional, so `{a = 1 b = 2}` parses as two entries.
        if (_token == separator) Lex();
        nkeys++;
        SQInteger val = _fs->PopTarget();
        SQInteger key = _fs->PopTarget();
        if (hasattrs) _fs->PopTarget();
        SQInteger flags = (hasattrs ? NEW_SLOT_ATTRIBUTES_FLAG : 0) | (isstatic ? NEW_SLOT_STATIC_FLAG : 0);
        SQInteger table = _fs->TopTarget();
        if (separator == ',') _fs->AddInstruction(OP_NEWSLOT, SQ_NOREG, table, key, val);
        else _fs->AddInstruction(OP_NEWSLOTA, flags, table, key, val);
    }
    // For example, `{a = 1, b = 2}` patches 2 into the NEWOBJ. Class bodies leave their NEWOBJ
    // untouched.
    if (separator == ',') _fs->SetInstructionParam(tpos, 1, nkeys);
    // Consumes the terminator.
    Lex();
}

void SQCompiler::ArrayLiteral()
{
    // Factor calls this with '[' still current, and it is consumed after NEWOBJ is emitted.
    // Operand 1 of NEWOBJ is later patched with the element count. Each element is appended as
    // soon as it is evaluated, so its register is freed right away. Commas between elements are
    // optional.
    _fs->AddInstruction(OP_NEWOBJ, _fs->PushTarget(), 0, 0, NOT_ARRAY);
    SQInteger apos = _fs->GetCurrentPos();
    SQInteger count = 0;
    Lex();
    while (_token != ']') {
        Expression();
        if (_token == ',') Lex();
        SQInteger val = _fs->PopTarget();
        SQInteger array = _fs->TopTarget();
        _fs->AddInstruction(OP_APPENDARRAY, array, val, AAT_STACK);
        count++;
    }
    _fs->SetInstructionParam(apos, 1, count);
    Lex();
}
