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

enum SQOpcode : uint8_t {
    OP_LINE,
    OP_LOAD,
    OP_LOADINT,
    OP_LOADFLOAT,
    OP_DLOAD,
    OP_LOADNULLS,
    OP_LOADBOOL,
    OP_LOADROOT,
    OP_MOVE,
    OP_DMOVE,
    OP_CALL,
    OP_TAILCALL,
    OP_PREPCALL,
    OP_PREPCALLK,
    OP_GETK,
    OP_GET,
    OP_SET,
    OP_NEWSLOT,
    OP_NEWSLOTA,
    OP_DELETE,
    OP_EQ,
    OP_NE,
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_BITW,
    OP_CMP,
    OP_JCMP,
    OP_RETURN,
    OP_JMP,
    OP_JZ,
    OP_JNZ,
    OP_AND,
    OP_OR,
    OP_NEG,
    OP_NOT,
    OP_BWNOT,
    OP_GETOUTER,
    OP_SETOUTER,
    OP_NEWOBJ,
    OP_APPENDARRAY,
    OP_COMPARITH,
    OP_INC,
    OP_INCL,
    OP_PINC,
    OP_PINCL,
    OP_EXISTS,
    OP_INSTANCEOF,
    OP_CLOSURE,
    OP_YIELD,
    OP_RESUME,
    OP_FOREACH,
    OP_POSTFOREACH,
    OP_CLONE,
    OP_TYPEOF,
    OP_PUSHTRAP,
    OP_POPTRAP,
    OP_THROW,
    OP_GETBASE,
    OP_CLOSE,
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
