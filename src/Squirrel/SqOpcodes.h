/*
 * The instruction set of the register machine. An instruction is 8 bytes:
 * an opcode, three 8-bit operands (registers of the current frame, flags) and
 * one 32-bit operand (a register, literal index, immediate or jump offset).
 * Jump offsets are relative to the instruction after the jump.
 *
 * Operand use per opcode (r[] = frame register, k[] = literal):
 *   LINE        a1 = line (only emitted with debug info on, drives line hooks)
 *   LOAD        r[a0] = k[a1]
 *   LOADINT     r[a0] = a1
 *   LOADFLOAT   r[a0] = float bits a1
 *   DLOAD       r[a0] = k[a1]; r[a2] = k[a3]
 *   LOADNULLS   r[a0 .. a0+a1-1] = null
 *   LOADBOOL    r[a0] = a1 != 0
 *   LOADROOT    r[a0] = root table
 *   MOVE        r[a0] = r[a1]
 *   DMOVE       r[a0] = r[a1]; r[a2] = r[a3]
 *   CALL        a0 = result register (0xFF: discard), a1 = callee register,
 *               a2 = first argument register (`this`), a3 = argument count
 *   TAILCALL    same operands; reuses the frame for script callees
 *   PREPCALL    r[a0] = r[a2][r[a1]]; r[a3] = r[a2]     (method lookup + this)
 *   PREPCALLK   r[a0] = r[a2][k[a1]]; r[a3] = r[a2]
 *   GETK        r[a0] = r[a2][k[a1]]
 *   GET         r[a0] = r[a1][r[a2]]
 *   SET         r[a1][r[a2]] = r[a3]; r[a0] = r[a3] unless a0 == 0xFF
 *   SETK        r[a2][k[a1]] = r[a3]; r[a0] = r[a3] unless a0 == 0xFF
 *   NEWSLOT     r[a1][r[a2]] <- r[a3]; r[a0] = r[a3] unless a0 == 0xFF
 *   NEWSLOTA    class member: a0 = flags (1 attrs in r[a2-1], 2 static),
 *               class r[a1], key r[a2], value r[a3]
 *   DELETE      r[a0] = delete r[a1][r[a2]]
 *   EQ, NE      r[a0] = r[a2] ==/!= (a3 ? k[a1] : r[a1])
 *   ADD .. MOD  r[a0] = r[a2] op r[a1]; with a3 != 0 the right operand is
 *               the integer a1 itself
 *   BITW        r[a0] = r[a2] (bitwise op a3) r[a1]
 *   CMP         r[a0] = r[a2] (comparison a3) r[a1]; with SQ_IMMEDIATE_FLAG
 *               in a3 the right operand is the integer a1
 *   JCMP        if !(r[a2] (comparison a3) r[a0]) jump a1; with
 *               SQ_IMMEDIATE_FLAG in a3 the right operand is k[a0], with
 *               SQ_JUMPIFTRUE_FLAG the jump is taken when the comparison holds
 *   RETURN      a0 == 0xFF: return null, else return r[a1]
 *   JMP         jump a1
 *   JZ / JNZ    if r[a0] is false / true: jump a1
 *   AND / OR    r[a0] = r[a2]; jump a1 if it is false / true
 *   NEG NOT BWNOT  r[a0] = op r[a1]
 *   GETOUTER    r[a0] = outer[a1]
 *   SETOUTER    outer[a1] = r[a2]; r[a0] = r[a2] unless a0 == 0xFF
 *   NEWOBJ      a3 = kind: table (a1 = size hint), array (a1 = size hint),
 *               class (a1 = base register or -1, a2 = attributes register or 0xFF)
 *   APPENDARRAY r[a0].append(value): a2 = kind of a1 (register, literal,
 *               integer, float bits, bool)
 *   COMPARITH   r[a0] = (r[a1>>16][r[a1&0xFFFF]] op= r[a2]), a3 = op char
 *   INC / PINC  r[a0] = ++/post++ r[a1][r[a2]] by a3 (signed)
 *   INCL/PINCL  r[a0] = ++/post++ r[a1] by a3 (signed)
 *   EXISTS      r[a0] = r[a2] in r[a1]
 *   INSTANCEOF  r[a0] = r[a2] instanceof r[a1]
 *   CLOSURE     r[a0] = new closure of function a1; a2 = env register or 0xFF
 *   YIELD       a0 == 0xFF: yield null, else yield r[a1]
 *   RESUME      r[a0] = resume r[a1]
 *   FOREACH     container r[a0], key/value/iterator r[a2], r[a2+1], r[a2+2];
 *               jump a1 when done
 *   POSTFOREACH container r[a0]; jump a1 when a generator finished
 *   CLONE       r[a0] = clone r[a1]
 *   TYPEOF      r[a0] = typeof r[a1]
 *   PUSHTRAP    handler at jump a1, error value into r[a0]
 *   POPTRAP     pop a0 traps
 *   THROW       throw r[a0]
 *   GETBASE     r[a0] = base class of the running method
 *   CLOSE       close outers at registers >= a1
 */
#pragma once

#include <cstdint>

// Every opcode, in encoding order (expanded into the enum and the
// interpreter's dispatch table).
#define SQ_OPCODES(X) \
    X(OP_LINE) X(OP_LOAD) X(OP_LOADINT) X(OP_LOADFLOAT) X(OP_DLOAD) X(OP_LOADNULLS) \
    X(OP_LOADBOOL) X(OP_LOADROOT) X(OP_MOVE) X(OP_DMOVE) X(OP_CALL) X(OP_TAILCALL) \
    X(OP_PREPCALL) X(OP_PREPCALLK) X(OP_GETK) X(OP_GET) X(OP_SET) X(OP_NEWSLOT) \
    X(OP_NEWSLOTA) X(OP_DELETE) X(OP_EQ) X(OP_NE) X(OP_ADD) X(OP_SUB) \
    X(OP_MUL) X(OP_DIV) X(OP_MOD) X(OP_BITW) X(OP_CMP) X(OP_JCMP) \
    X(OP_RETURN) X(OP_JMP) X(OP_JZ) X(OP_JNZ) X(OP_AND) X(OP_OR) \
    X(OP_NEG) X(OP_NOT) X(OP_BWNOT) X(OP_GETOUTER) X(OP_SETOUTER) X(OP_NEWOBJ) \
    X(OP_APPENDARRAY) X(OP_COMPARITH) X(OP_INC) X(OP_INCL) X(OP_PINC) X(OP_PINCL) \
    X(OP_EXISTS) X(OP_INSTANCEOF) X(OP_CLOSURE) X(OP_YIELD) X(OP_RESUME) X(OP_FOREACH) \
    X(OP_POSTFOREACH) X(OP_CLONE) X(OP_TYPEOF) X(OP_PUSHTRAP) X(OP_POPTRAP) X(OP_THROW) \
    X(OP_GETBASE) X(OP_CLOSE) X(OP_SETK)

enum SQOpcode : uint8_t {
#define SQ_OPCODE_ENUM(name) name,
    SQ_OPCODES(SQ_OPCODE_ENUM)
#undef SQ_OPCODE_ENUM
    OP_COUNT
};

enum SQBitwiseOp : uint8_t { BW_AND, BW_OR, BW_XOR, BW_SHIFTL, BW_SHIFTR, BW_USHIFTR };
enum SQCmpOp : uint8_t { CMP_G, CMP_GE, CMP_L, CMP_LE, CMP_3W };
enum SQNewObjKind : uint8_t { NOT_TABLE, NOT_ARRAY, NOT_CLASS };
enum SQAppendKind : uint8_t { AAT_STACK, AAT_LITERAL, AAT_INT, AAT_FLOAT, AAT_BOOL };

// NEWSLOTA flags
#define NEW_SLOT_ATTRIBUTES_FLAG 0x01
#define NEW_SLOT_STATIC_FLAG 0x02

// CMP/JCMP: the right operand is a constant (see above)
#define SQ_IMMEDIATE_FLAG 0x80
// JCMP: jump when the comparison holds (loops test their condition last)
#define SQ_JUMPIFTRUE_FLAG 0x40
#define SQ_CMPOP_MASK 0x3F

// "no register" marker for optional operands
#define SQ_NOREG 0xFF

struct SQInstruction {
    SQInstruction() = default;
    SQInstruction(SQOpcode o, int32_t arg0 = 0, int32_t arg1 = 0, int32_t arg2 = 0, int32_t arg3 = 0)
        : op(o), a0((uint8_t)arg0), a2((uint8_t)arg2), a3((uint8_t)arg3), a1(arg1)
    {
    }
    uint8_t op = OP_LINE;
    uint8_t a0 = 0;
    uint8_t a2 = 0;
    uint8_t a3 = 0;
    int32_t a1 = 0;
};
static_assert(sizeof(SQInstruction) == 8, "instructions are 8 bytes");
