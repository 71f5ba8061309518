/*
 * Compiled functions: the bytecode, literals, nested function prototypes and
 * the debug tables (locals with their live ranges, line numbers) a closure
 * is instantiated from.
 */
#pragma once

#include "SqOpcodes.h"
#include "SqString.h"

#include <vector>

enum SQOuterType { otLOCAL = 0, otOUTER = 1 };

struct SQOuterVar {
    SQObjectPtr _name;
    SQInteger _src = 0; // register of the enclosing function, or its outer index
    SQOuterType _type = otLOCAL;
};

struct SQLocalVarInfo {
    SQObjectPtr _name;
    SQUnsignedInteger _start_op = 0;
    SQUnsignedInteger _end_op = 0;
    SQUnsignedInteger _pos = 0;
};

struct SQLineInfo {
    SQInteger _line;
    SQInteger _op;
};

struct SQFunctionProto final : SQRefCounted {
    static SQFunctionProto *Create() { return new SQFunctionProto(); }
    void Release() override { delete this; }
    // Source line of the instruction at index op.
    SQInteger GetLine(SQInteger op) const;

    SQObjectPtr _sourcename;
    SQObjectPtr _name;
    SQInteger _stacksize = 0;
    bool _bgenerator = false;
    bool _varparams = false;
    SQInteger _nparameters = 0; // including `this` (and vargv)
    std::vector<SQInstruction> _instructions;
    std::vector<SQObjectPtr> _literals;
    std::vector<SQObjectPtr> _parameters;
    std::vector<SQObjectPtr> _functions;
    std::vector<SQOuterVar> _outervalues;
    std::vector<SQLocalVarInfo> _localvarinfos;
    std::vector<SQLineInfo> _lineinfos;
    std::vector<SQInteger> _defaultparams; // registers holding the defaults at closure creation

private:
    SQFunctionProto() = default;
};
