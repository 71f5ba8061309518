/*
 * The single-pass compiler: a recursive descent parser that emits register
 * machine code directly (no syntax tree). Statements live in
 * SqCompiler.cpp, expressions in SqCompilerExpr.cpp, functions, classes and
 * table literals in SqCompilerDecl.cpp.
 *
 * A compile error aborts the whole chunk: it is thrown as an SQCompileError
 * from the point of detection and caught in Compile(), which turns it into
 * the VM's error value.
 */
#pragma once

#include "SqFuncState.h"
#include "SqLexer.h"

#include <string>

struct SQVM;

struct SQCompileError {
    std::string message;
    SQInteger line;
    SQInteger column;
};

// Compiles a chunk; on success `out` holds the main function's prototype.
bool sq_compilesource(SQVM *vm, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, SQObjectPtr &out,
                      bool raiseerror, bool lineinfo);

class SQCompiler {
public:
    SQCompiler(SQVM *v, SQLEXREADFUNC rg, SQUserPointer up, const SQChar *sourcename, bool raiseerror,
               bool lineinfo);
    bool Compile(SQObjectPtr &o);

private:
    enum EType { EXPR, OBJECT, BASE, LOCAL, OUTER };
    struct ExpState {
        EType etype = EXPR;
        SQInteger epos = -1;
        bool donot_get = false;
    };
    struct Scope {
        SQInteger outers = 0;
        SQInteger stacksize = 0;
    };
    // Guards the C stack against pathologically nested source.
    struct DepthGuard {
        explicit DepthGuard(SQCompiler *c);
        ~DepthGuard() { _c->_depth--; }
        SQCompiler *_c;
    };

    [[noreturn]] void Error(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    static void ErrorThunk(void *ud, const char *msg);
    void Lex() { _token = _lex.Lex(); }
    SQObjectPtr Expect(SQInteger tok);
    SQObjectPtr MakeString(const std::string &s);
    bool IsEndOfStatement() const;
    void OptionalSemicolon();
    SQObjectPtr ExpectScalar();

    // statements
    void Statements();
    void Statement(bool closeframe = true);
    void IfBlock();
    void IfStatement();
    void WhileStatement();
    void DoWhileStatement();
    void ForStatement();
    void ForEachStatement();
    void SwitchStatement();
    void LocalDeclStatement();
    void ReturnOrYield(SQInteger op);
    void BreakStatement();
    void ContinueStatement();
    void FunctionStatement();
    void ClassStatement();
    void EnumStatement();
    void ConstStatement();
    void TryCatchStatement();
    void BeginScope(Scope &saved);
    void EndScope(const Scope &saved, bool close = true);
    void BeginBreakableBlock(bool isswitch);
    void EndBreakableBlock(SQInteger continuetarget);
    void ResolveJumps(std::vector<SQInteger> &jumps, size_t from, SQInteger target);

    // expressions
    void CommaExpr();
    void Expression();
    void LogicalOrExp();
    void LogicalAndExp();
    void BitwiseOrExp();
    void BitwiseXorExp();
    void BitwiseAndExp();
    void EqExp();
    void CompExp();
    void ShiftExp();
    void PlusExp();
    void MultExp();
    void BinOpExp(SQOpcode op, void (SQCompiler::*f)(), SQInteger a3 = 0);
    void InvokeExp(void (SQCompiler::*f)());
    SQInteger PrefixedExpr();
    void PrefixedExpr2();
    SQInteger Factor();
    void UnaryOp(SQOpcode op);
    void PrefixIncDec(SQInteger token);
    void DeleteExpr();
    bool NeedGet();
    void Emit2ArgsOP(SQOpcode op, SQInteger a3 = 0);
    void EmitDerefOp(SQOpcode op);
    void EmitCompoundArith(SQInteger tok, EType etype, SQInteger pos);
    void MoveIfCurrentTargetIsLocal();
    void FunctionCallArgs(bool rawcall = false);
    void EmitLoadConstValue(const SQObject &value);
    void ParseIdentifier(const SQObjectPtr &id);

    // declarations
    void FunctionExp(bool lambda);
    void CreateFunction(const SQObjectPtr &name, bool lambda);
    void ClassExp();
    void ParseTableOrClass(SQInteger separator, SQInteger terminator);
    void ArrayLiteral();

    SQVM *_vm;
    SQLexer _lex;
    SQInteger _token = 0;
    SQFuncState *_fs = nullptr;
    SQObjectPtr _sourcename;
    ExpState _es;
    Scope _scope;
    bool _raiseerror;
    bool _lineinfo;
    int _depth = 0;
};
