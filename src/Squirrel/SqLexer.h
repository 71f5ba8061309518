/*
 * The tokenizer. It pulls source bytes one at a time from the host's read
 * function, so a chunk never has to be in memory as a whole, and remembers
 * whether a line break preceded the current token (line breaks can end
 * statements).
 */
#pragma once

#include "Squirrel/squirrel.h"

#include <string>

enum SQToken {
    TK_EOB = 0,
    TK_IDENTIFIER = 258,
    TK_STRING_LITERAL,
    TK_INTEGER,
    TK_FLOAT,
    TK_BASE,
    TK_DELETE,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SWITCH,
    TK_ARROW,
    TK_AND,
    TK_OR,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_BREAK,
    TK_FOR,
    TK_DO,
    TK_NULL,
    TK_FOREACH,
    TK_IN,
    TK_NEWSLOT,
    TK_MODULO,
    TK_LOCAL,
    TK_CLONE,
    TK_FUNCTION,
    TK_RETURN,
    TK_TYPEOF,
    TK_UMINUS,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_CONTINUE,
    TK_YIELD,
    TK_TRY,
    TK_CATCH,
    TK_THROW,
    TK_SHIFTL,
    TK_SHIFTR,
    TK_RESUME,
    TK_DOUBLE_COLON,
    TK_CASE,
    TK_DEFAULT,
    TK_THIS,
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_3WAYSCMP,
    TK_USHIFTR,
    TK_CLASS,
    TK_EXTENDS,
    TK_CONSTRUCTOR,
    TK_INSTANCEOF,
    TK_VARPARAMS,
    TK___LINE__,
    TK___FILE__,
    TK_TRUE,
    TK_FALSE,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_ATTR_OPEN,
    TK_ATTR_CLOSE,
    TK_STATIC,
    TK_ENUM,
    TK_CONST,
    TK_RAWCALL
};

// Receives lexer errors; it never returns (the compiler aborts the chunk).
using SQLexErrorFunc = void (*)(void *ud, const char *msg);

struct SQLexer {
    SQLexer(SQLEXREADFUNC rg, SQUserPointer up, SQLexErrorFunc efunc, void *ed);

    SQInteger Lex();
    // Keyword text or token name for "expected '...'" messages.
    static const char *Tok2Str(SQInteger tok);

    SQInteger _curtoken = 0;
    SQInteger _prevtoken = -1;      // previous real token
    bool _newlinebefore = false;    // a line feed separates _prevtoken and _curtoken
    SQInteger _currentline = 1;
    SQInteger _currentcolumn = 0;
    SQInteger _tokenline = 1;       // line where the current token starts
    SQInteger _prevtokenline = 1;   // line of the previous token
    std::string _svalue;            // identifier or string literal bytes
    SQInteger _nvalue = 0;
    SQFloat _fvalue = 0;

private:
    void Next();
    [[noreturn]] void Error(const char *msg);
    SQInteger ReadString(int ndelim, bool verbatim);
    SQInteger ReadNumber();
    SQInteger ReadID();
    void LexBlockComment();
    void LexLineComment();
    void AddUTF8(SQUnsignedInteger ch);

    SQLEXREADFUNC _readf;
    SQUserPointer _up;
    SQLexErrorFunc _errfunc;
    void *_errdata;
    int _currdata = 0; // current byte, 0 at the end of the source
};
