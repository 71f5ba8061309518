/*
 * Tokenizer implementation: operators (recognised greedily), numbers,
 * strings with their escapes, comments and keywords.
 */
#include "SqLexer.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

struct Keyword {
    const char *text;
    SQInteger tok;
};

// Serves both directions: ReadID maps text to token and Tok2Str maps token to text, each by a
// linear scan, so one entry here is enough for a new keyword.
const Keyword kKeywords[] = {
    {"while", TK_WHILE},
    {"do", TK_DO},
    {"if", TK_IF},
    {"else", TK_ELSE},
    {"break", TK_BREAK},
    {"continue", TK_CONTINUE},
    {"return", TK_RETURN},
    {"null", TK_NULL},
    {"function", TK_FUNCTION},
    {"local", TK_LOCAL},
    {"for", TK_FOR},
    {"foreach", TK_FOREACH},
    {"in", TK_IN},
    {"typeof", TK_TYPEOF},
    {"base", TK_BASE},
    {"delete", TK_DELETE},
    {"try", TK_TRY},
    {"catch", TK_CATCH},
    {"throw", TK_THROW},
    {"clone", TK_CLONE},
    {"yield", TK_YIELD},
    {"resume", TK_RESUME},
    {"switch", TK_SWITCH},
    {"case", TK_CASE},
    {"default", TK_DEFAULT},
    {"this", TK_THIS},
    {"class", TK_CLASS},
    {"extends", TK_EXTENDS},
    {"constructor", TK_CONSTRUCTOR},
    {"instanceof", TK_INSTANCEOF},
    {"true", TK_TRUE},
    {"false", TK_FALSE},
    {"static", TK_STATIC},
    {"enum", TK_ENUM},
    {"const", TK_CONST},
    {"__LINE__", TK___LINE__},
    {"__FILE__", TK___FILE__},
    {"rawcall", TK_RAWCALL},
};

bool IsOctDigit(int c) { return c >= '0' && c <= '7'; }
bool IsExponent(int c) { return c == 'e' || c == 'E'; }

} // namespace

SQLexer::SQLexer(SQLEXREADFUNC rg, SQUserPointer up, SQLexErrorFunc efunc, void *ed)
    : _readf(rg), _up(up), _errfunc(efunc), _errdata(ed)
{
    // Primes _currdata with the first byte so Lex can inspect it without reading ahead; the column
    // becomes 1.
    Next();
}

void SQLexer::Error(const char *msg)
{
    _errfunc(_errdata, msg);
    // abort keeps the [[noreturn]] promise even if the callback comes back.
    abort(); // the error function does not return
}

void SQLexer::Next()
{
    SQInteger t = _readf(_up);
    // Negative or out-of-range results become 0, which every scanning loop treats as the end of
    // the source; a NUL byte in the source ends it too.
    if (t < 0 || t > 255) t = 0;
    _currdata = (int)t;
    _currentcolumn++;
}

const char *SQLexer::Tok2Str(SQInteger tok)
{
    switch (tok) {
    case TK_IDENTIFIER: return "IDENTIFIER";
    case TK_STRING_LITERAL: return "STRING_LITERAL";
    case TK_INTEGER: return "INTEGER";
    case TK_FLOAT: return "FLOAT";
    default: break;
    }
    // Other token codes, including single-character tokens, find no entry and give null.
    for (const Keyword &k : kKeywords)
        if (k.tok == tok) return k.text;
    return nullptr;
}

void SQLexer::LexBlockComment()
{
    for (;;) {
        switch (_currdata) {
        case '*':
            Next();
            if (_currdata == '/') {
                Next();
                return;
            }
            continue;
        case '\n':
            // Line breaks inside a block comment advance the line count but do not set
            // _newlinebefore.
            _currentline++;
            Next();
            continue;
        // Error does not return, so this case never falls into the default.
        case 0: Error("missing \"*/\" in comment");
        default: Next();
        }
    }
}

// Stops at the line feed without consuming it, so Lex still counts the line and sets
// _newlinebefore.
void SQLexer::LexLineComment()
{
    while (_currdata != '\n' && _currdata != 0) Next();
}

SQInteger SQLexer::Lex()
{
    _prevtoken = _curtoken;
    _prevtokenline = _currentline;
    _newlinebefore = false;
    for (;;) {
        // Reset on each pass, so after skipped blanks and comments it holds the line where the
        // token actually starts.
        _tokenline = _currentline;
        int c = _currdata;
        switch (c) {
        case '\t':
        case '\r':
        case ' ': Next(); continue;
        case '\n':
            _currentline++;
            _newlinebefore = true;
            Next();
            // Set after Next so the first byte of the new line is column 1.
            _currentcolumn = 1;
            continue;
        case '#': LexLineComment(); continue;
        // '/' may open a block or line comment, or form '/=' or the attribute closer '/>';
        // otherwise it is division.
        case '/':
            Next();
            switch (_currdata) {
            case '*':
                Next();
                LexBlockComment();
                continue;
            case '/': LexLineComment(); continue;
            case '=': Next(); return _curtoken = TK_DIVEQ;
            case '>': Next(); return _curtoken = TK_ATTR_CLOSE;
            default: return _curtoken = '/';
            }
        case '=':
            Next();
            if (_currdata != '=') return _curtoken = '=';
            Next();
            return _curtoken = TK_EQ;
        // Matched greedily: '<=>' beats '<=', and '<-', '<<' and '</' are each one token.
        case '<':
            Next();
            switch (_currdata) {
            case '=':
                Next();
                if (_currdata == '>') {
                    Next();
                    return _curtoken = TK_3WAYSCMP;
                }
                return _curtoken = TK_LE;
            case '-': Next(); return _curtoken = TK_NEWSLOT;
            case '<': Next(); return _curtoken = TK_SHIFTL;
            case '/': Next(); return _curtoken = TK_ATTR_OPEN;
            default: return _curtoken = '<';
            }
        // '>>>' is checked after '>>', so the longest of '>', '>>' and '>>>' wins.
        case '>':
            Next();
            if (_currdata == '=') {
                Next();
                return _curtoken = TK_GE;
            }
            if (_currdata == '>') {
                Next();
                if (_currdata == '>') {
                    Next();
                    return _curtoken = TK_USHIFTR;
                }
                return _curtoken = TK_SHIFTR;
            }
            return _curtoken = '>';
        case '!':
            Next();
            if (_currdata != '=') return _curtoken = '!';
            Next();
            return _curtoken = TK_NE;
        // '@' only starts a verbatim string when a double quote follows; that quote is still
        // current and ReadString skips it.
        case '@':
            Next();
            if (_currdata != '"') return _curtoken = '@';
            return _curtoken = ReadString('"', true);
        case '"':
        case '\'': return _curtoken = ReadString(c, false);
        case '{':
        case '}':
        case '(':
        case ')':
        case '[':
        case ']':
        case ';':
        case ',':
        case '?':
        case '^':
        case '~': Next(); return _curtoken = c;
        // Two dots are an error; only one or three form tokens.
        case '.':
            Next();
            if (_currdata != '.') return _curtoken = '.';
            Next();
            if (_currdata != '.') Error("invalid token '..'");
            Next();
            return _curtoken = TK_VARPARAMS;
        case '&':
            Next();
            if (_currdata != '&') return _curtoken = '&';
            Next();
            return _curtoken = TK_AND;
        case '|':
            Next();
            if (_currdata != '|') return _curtoken = '|';
            Next();
            return _curtoken = TK_OR;
        case ':':
            Next();
            if (_currdata != ':') return _curtoken = ':';
            Next();
            return _curtoken = TK_DOUBLE_COLON;
        case '*':
            Next();
            if (_currdata == '=') {
                Next();
                return _curtoken = TK_MULEQ;
            }
            return _curtoken = '*';
        case '%':
            Next();
            if (_currdata == '=') {
                Next();
                return _curtoken = TK_MODEQ;
            }
            return _curtoken = '%';
        case '-':
            Next();
            if (_currdata == '=') {
                Next();
                return _curtoken = TK_MINUSEQ;
            }
            if (_currdata == '-') {
                Next();
                return _curtoken = TK_MINUSMINUS;
            }
            return _curtoken = '-';
        case '+':
            Next();
            if (_currdata == '=') {
                Next();
                return _curtoken = TK_PLUSEQ;
            }
            if (_currdata == '+') {
                Next();
                return _curtoken = TK_PLUSPLUS;
            }
            return _curtoken = '+';
        case 0: return _curtoken = TK_EOB;
        // Single-character tokens return the byte itself, which stays below TK_IDENTIFIER (258),
        // so they never collide with named tokens.
        default:
            if (isdigit(c)) return _curtoken = ReadNumber();
            if (isalpha(c) || c == '_') return _curtoken = ReadID();
            if (iscntrl(c)) Error("unexpected character(control)");
            Next();
            return _curtoken = c;
        }
    }
}

SQInteger SQLexer::ReadID()
{
    _svalue.clear();
    // The first byte is already known to be a letter or '_', later ones may also be digits;
    // keywords are only matched after the whole word is read, so 'iffy' stays an identifier.
    do {
        _svalue.push_back((char)_currdata);
        Next();
    } while (isalnum(_currdata) || _currdata == '_');
    for (const Keyword &k : kKeywords)
        if (_svalue == k.text) return k.tok;
    return TK_IDENTIFIER;
}

void SQLexer::AddUTF8(SQUnsignedInteger ch)
{
    // Encodes a code point as 1 to 4 UTF-8 bytes; e.g. 0xE9 takes the two-byte branch:
    // 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) = 0xA9.
    if (ch < 0x80) {
        _svalue.push_back((char)ch);
    } else if (ch < 0x800) {
        _svalue.push_back((char)(0xC0 | (ch >> 6)));
        _svalue.push_back((char)(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        _svalue.push_back((char)(0xE0 | (ch >> 12)));
        _svalue.push_back((char)(0x80 | ((ch >> 6) & 0x3F)));
        _svalue.push_back((char)(0x80 | (ch & 0x3F)));
    } else if (ch < 0x110000) {
        // Values from 0x110000 up fall through every branch and append nothing.
        _svalue.push_back((char)(0xF0 | (ch >> 18)));
        _svalue.push_back((char)(0x80 | ((ch >> 12) & 0x3F)));
        _svalue.push_back((char)(0x80 | ((ch >> 6) & 0x3F)));
        _svalue.push_back((char)(0x80 | (ch & 0x3F)));
    }
}

static int HexValue(int c)
{
    // Only called on hex digits; toupper lets 'a' and 'A' both give 10.
    if (c >= '0' && c <= '9') return c - '0';
    return toupper(c) - 'A' + 10;
}

SQInteger SQLexer::ReadString(int ndelim, bool verbatim)
{
    _svalue.clear();
    // Skips the opening delimiter, which is still current on entry.
    Next();
    for (;;) {
        while (_currdata != ndelim) {
            switch (_currdata) {
            case 0: Error("unfinished string");
            case '\n':
                // Ordinary strings may not span lines; verbatim ones keep the line feed and
                // advance the line count.
                if (!verbatim) Error("newline in a constant");
                _svalue.push_back('\n');
                Next();
                _currentline++;
                break;
            case '\\':
                // In verbatim strings a backslash is an ordinary byte.
                if (verbatim) {
                    _svalue.push_back('\\');
                    Next();
                    break;
                }
                Next();
                switch (_currdata) {
                case 'x': {
                    Next();
                    if (!isxdigit(_currdata)) Error("hexadecimal number expected");
                    int v = 0;
                    // At most two hex digits are read, so \x41 gives one byte 65 and \x414 gives
                    // that byte followed by '4'.
                    for (int n = 0; n < 2 && isxdigit(_currdata); n++) {
                        v = v * 16 + HexValue(_currdata);
                        Next();
                    }
                    _svalue.push_back((char)v);
                    break;
                }
                case 'u':
                case 'U': {
                    int maxdigits = _currdata == 'u' ? 4 : 8;
                    Next();
                    if (!isxdigit(_currdata)) Error("hexadecimal number expected");
                    SQUnsignedInteger v = 0;
                    for (int n = 0; n < maxdigits && isxdigit(_currdata); n++) {
                        v = v * 16 + (SQUnsignedInteger)HexValue(_currdata);
                        Next();
                    }
                    AddUTF8(v);
                    break;
                }
                case 't': _svalue.push_back('\t'); Next(); break;
                case 'a': _svalue.push_back('\a'); Next(); break;
                case 'b': _svalue.push_back('\b'); Next(); break;
                case 'n': _svalue.push_back('\n'); Next(); break;
                case 'r': _svalue.push_back('\r'); Next(); break;
                case 'v': _svalue.push_back('\v'); Next(); break;
                case 'f': _svalue.push_back('\f'); Next(); break;
                // \0 stores a real NUL byte, which std::string keeps inside the value.
                case '0': _svalue.push_back('\0'); Next(); break;
                case '\\': _svalue.push_back('\\'); Next(); break;
                case '"': _svalue.push_back('"'); Next(); break;
                case '\'': _svalue.push_back('\''); Next(); break;
                default: Error("unrecognised escaper char");
                }
                break;
            default:
                _svalue.push_back((char)_currdata);
                Next();
            }
        }
        Next();
        // Scanning then resumes after the second quote, so @"a""b" yields a"b.
        if (verbatim && _currdata == '"') {
            // "" inside a verbatim string stands for one quote
            _svalue.push_back('"');
            Next();
            continue;
        }
        break;
    }
    // A single-quoted literal is a character constant: exactly one byte, returned as an integer
    // through a signed char, so 'a' gives 97 and '\xFF' gives -1.
    if (ndelim == '\'') {
        if (_svalue.empty()) Error("empty constant");
        if (_svalue.size() > 1) Error("constant too long");
        _nvalue = (SQInteger)(signed char)_svalue[0];
        return TK_INTEGER;
    }
    return TK_STRING_LITERAL;
}

SQInteger SQLexer::ReadNumber()
{
    enum { TINT, TFLOAT, THEX, TOCTAL } type = TINT;
    std::string buf;
    int firstchar = _currdata;
    Next();
    // A leading 0 picks the base: 0x1F is hex (31); 017 is octal (15); 08 takes the decimal branch
    // because 8 is not an octal digit and gives 8.
    if (firstchar == '0' && toupper(_currdata) == 'X') {
        Next();
        type = THEX;
        while (isxdigit(_currdata)) {
            buf.push_back((char)_currdata);
            Next();
        }
        // 16 hex digits fill 64 bits, so more are rejected.
        if (buf.size() > 16) Error("too many digits for an Hex number");
    } else if (firstchar == '0' && IsOctDigit(_currdata)) {
        type = TOCTAL;
        while (IsOctDigit(_currdata)) {
            buf.push_back((char)_currdata);
            Next();
        }
        // An 8 or 9 right after octal digits, as in 078, is rejected rather than ending the
        // number.
        if (isdigit(_currdata)) Error("invalid octal number");
    } else {
        buf.push_back((char)firstchar);
        // Any '.' or exponent makes the number a float; e.g. for 1e+5 the 'e' and the optional
        // sign are copied, a digit must follow, and the loop's own push then copies that digit.
        while (_currdata == '.' || isdigit(_currdata) || IsExponent(_currdata)) {
            if (_currdata == '.' || IsExponent(_currdata)) type = TFLOAT;
            if (IsExponent(_currdata)) {
                buf.push_back((char)_currdata);
                Next();
                if (_currdata == '+' || _currdata == '-') {
                    buf.push_back((char)_currdata);
                    Next();
                }
                if (!isdigit(_currdata)) Error("exponent expected");
            }
            buf.push_back((char)_currdata);
            Next();
        }
    }
    SQUnsignedInteger v = 0;
    switch (type) {
    // Floats are converted by strtod from the collected text; integers are accumulated below in
    // unsigned arithmetic and stored as SQInteger.
    case TFLOAT: _fvalue = (SQFloat)strtod(buf.c_str(), nullptr); return TK_FLOAT;
    case THEX:
        for (char ch : buf) v = v * 16 + (SQUnsignedInteger)HexValue(ch);
        break;
    case TOCTAL:
        for (char ch : buf) v = v * 8 + (SQUnsignedInteger)(ch - '0');
        break;
    case TINT:
        for (char ch : buf) v = v * 10 + (SQUnsignedInteger)(ch - '0');
        break;
    }
    _nvalue = (SQInteger)v;
    return TK_INTEGER;
}
