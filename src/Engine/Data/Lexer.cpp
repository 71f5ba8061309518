/*
 * The definition-header lexer. It works on the bytes of the UTF-8 text: all
 * syntax is ASCII, and a byte from a multi-byte character outside a string is
 * a single-character token like any other stray symbol.
 */
#include "Engine/Data/Lexer.h"

#include "Engine/Core/Error.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace Lumen3D
{

// Display names indexed by token code minus TK_IDENTIFIER, so entries must stay in the order of
// the token codes from TK_IDENTIFIER to TK_END; GetTokenName reads it for error messages.
const char* const rgpszTokens[TK_END - TK_IDENTIFIER + 1] = {
    "identifier", "string", "integer", "float", "base", "delete", "TK_EQ", "TK_NE", "TK_LE", "TK_GE",
    "TK_SWITCH", "TK_ARROW", "TK_AND", "TK_OR", "TK_IF", "TK_ELSE", "TK_WHILE", "TK_BREAK", "TK_FOR", "TK_DO",
    "TK_NULL", "TK_FOREACH", "TK_IN", "TK_NEWSLOT", "TK_MODULO", "let", "TK_CLONE", "TK_FUNCTION", "TK_RETURN",
    "TK_TYPEOF", "TK_UMINUS", "TK_PLUSEQ", "TK_MINUSEQ", "TK_CONTINUE", "yield", "TK_TRY", "TK_CATCH", "TK_THROW",
    "TK_SHIFTL", "TK_SHIFTR", "TK_RESUME", "TK_DOUBLE_COLON", "TK_CASE", "TK_DEFAULT", "TK_THIS", "TK_PLUSPLUS",
    "TK_MINUSMINUS", "TK_3WAYSCMP", "TK_USHIFTR", "TK_CLASS", "TK_EXTENDS", "", "TK_CONSTRUCTOR",
    "TK_INSTANCEOF", "TK_VARPARAMS", "TK___LINE__", "TK___FILE__", "TK_TRUE", "TK_FALSE", "TK_MULEQ", "TK_DIVEQ",
    "TK_MODEQ", "TK_ATTR_OPEN", "TK_ATTR_CLOSE", "TK_STATIC", "TK_ENUM", "TK_CONST", "TK_RAWCALL", "end",
};

namespace
{

// Current returns bytes as 0 to 255, so -1 never collides with a real byte, including NUL.
constexpr int END_OF_TEXT = -1;
// A uint32_t holds 32 bits, four per hex digit, so eight digits fill it.
constexpr size_t MAX_HEX_DIGITS = 8;

struct KeywordEntry
{
    const char* m_szWord;
    int m_iToken;
};

// Searched linearly after a whole identifier is read, so matching is exact and case-sensitive:
// "foreach" is never taken as "for", and "While" stays an identifier.
constexpr KeywordEntry g_aKeywords[] = {
    {"while", TK_WHILE},
    {"do", TK_DO},
    {"if", TK_IF},
    {"else", TK_ELSE},
    {"break", TK_BREAK},
    {"continue", TK_CONTINUE},
    {"return", TK_RETURN},
    {"null", TK_NULL},
    {"function", TK_FUNCTION},
    {"let", TK_LET},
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
    {"end", TK_END},
};

// ASCII-only classification: <cctype> depends on the locale and on the sign of char.
bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool IsOctalDigit(int c)
{
    return c >= '0' && c <= '7';
}

bool IsHexDigit(int c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(int c)
{
    if (IsDigit(c))
        return c - '0';
    // Precondition: c is a hex digit. OR-ing 0x20 lowercases an ASCII letter, so 'C' becomes 'c'
    // and yields 12.
    return (c | 0x20) - 'a' + 10;
}

bool IsIdentifierStart(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierPart(int c)
{
    return IsIdentifierStart(c) || IsDigit(c);
}

bool IsControl(int c)
{
    // Tab, CR and LF are consumed as blanks in Lex before this check, so only the other control
    // bytes reach it and are rejected.
    return (c >= 0 && c < 0x20) || c == 0x7F;
}

} // namespace

CLexer::CLexer(std::string strText) : m_strText(std::move(strText))
{
}

int CLexer::Current() const
{
    if (m_uiPosition >= m_strText.size())
        return END_OF_TEXT;
    // The cast through uint8_t keeps bytes at or above 0x80 positive.
    return static_cast<uint8_t>(m_strText[m_uiPosition]);
}

void CLexer::Next()
{
    // Stepping at the end is a no-op, so callers may advance without checking first; the line
    // count rises only when a newline is stepped over.
    if (m_uiPosition < m_strText.size())
    {
        if (m_strText[m_uiPosition] == '\n')
            ++m_iLine;
        ++m_uiPosition;
    }
}

std::string CLexer::GetTokenName(int iToken)
{
    if (iToken >= TK_IDENTIFIER && iToken <= TK_END)
        return rgpszTokens[iToken - TK_IDENTIFIER];
    if (iToken == 0)
        return "end of file";
    // Space and other non-printable codes are shown as an escape, so a tab gives \x09.
    if (iToken > 0x20 && iToken < 0x7F)
        return std::string(1, static_cast<char>(iToken));
    char szEscaped[8];
    snprintf(szEscaped, sizeof(szEscaped), "\\x%02X", static_cast<unsigned>(iToken) & 0xFFu);
    return szEscaped;
}

bool CLexer::Take(int& iToken, int iCode)
{
    // Consumes the character that completed a multi-character token; returning true lets callers
    // write return Take(...) in one step.
    Next();
    iToken = iCode;
    return true;
}

void CLexer::SkipLine()
{
    // The newline itself is left for the blank handling in Lex, which steps over it and counts the
    // line.
    while (Current() != '\n' && Current() != END_OF_TEXT)
        Next();
}

bool CLexer::SkipBlockComment()
{
    for (;;)
    {
        int c = Current();
        if (c == END_OF_TEXT)
            return SetError("missing \"*/\" in comment");
        Next();
        if (c == '*' && Current() == '/')
        {
            Next();
            return true;
        }
    }
}

bool CLexer::LexNumber(int& iToken)
{
    // Entered on a digit; m_uiInteger receives the value for integer tokens.
    int cFirst = Current();
    Next();
    m_uiInteger = 0;

    if (cFirst == '0' && (Current() == 'x' || Current() == 'X'))
    {
        Next();
        size_t uiDigits = 0;
        while (IsHexDigit(Current()))
        {
            m_uiInteger = (m_uiInteger << 4) | static_cast<uint32_t>(HexValue(Current()));
            ++uiDigits;
            Next();
        }
        // Leading zeros count as digits, so "0x000000001" fails even though its value fits.
        if (uiDigits > MAX_HEX_DIGITS)
            return SetError("too many digits for an Hex number");
        iToken = TK_INTEGER;
        return true;
    }

    // A 0 followed by any digit is octal: "017" gives 15, and "09" or "018" fail at the 8 or 9. A
    // lone 0 falls through to the decimal path.
    if (cFirst == '0' && IsDigit(Current()))
    {
        while (IsOctalDigit(Current()))
        {
            m_uiInteger = m_uiInteger * 8 + static_cast<uint32_t>(Current() - '0');
            Next();
        }
        if (IsDigit(Current()))
            return SetError("invalid octal number");
        iToken = TK_INTEGER;
        return true;
    }

    // Decimal, or a float as soon as a point or an exponent shows up. Floats
    // are never valid in a header, so only their extent matters, not their value.
    bool bFloat = false;
    // Decimal digits build the value left to right: "123" goes 1, 12, 123.
    m_uiInteger = static_cast<uint32_t>(cFirst - '0');
    for (;;)
    {
        int c = Current();
        if (IsDigit(c))
        {
            m_uiInteger = m_uiInteger * 10 + static_cast<uint32_t>(c - '0');
            Next();
        }
        else if (c == '.')
        {
            bFloat = true;
            Next();
        }
        else if (c == 'e' || c == 'E')
        {
            bFloat = true;
            Next();
            // After an e, one sign is allowed and a digit must follow, so "1e" or "1e+" fails; the
            // digit itself is consumed by the next pass of the loop.
            if (Current() == '+' || Current() == '-')
                Next();
            if (!IsDigit(Current()))
                return SetError("exponent expected");
        }
        else
            break;
    }
    iToken = bFloat ? TK_FLOAT : TK_INTEGER;
    return true;
}

bool CLexer::LexString(char cDelimiter)
{
    // Reads into the same m_strString that identifiers use, so the caller must take the text
    // before the next Lex call. Entered on the opening delimiter, which may be either quote; the
    // other quote is ordinary text inside.
    m_strString.clear();
    Next();
    for (;;)
    {
        int c = Current();
        // Strings cannot span lines: a raw CR or LF, or the end of text, before the closing
        // delimiter fails.
        if (c == END_OF_TEXT || c == '\n' || c == '\r')
            return SetError("error parsing the string");
        Next();
        if (c == cDelimiter)
            return true;
        if (c != '\\')
        {
            m_strString.push_back(static_cast<char>(c));
            continue;
        }
        int cEscape = Current();
        if (cEscape == END_OF_TEXT || cEscape == '\n' || cEscape == '\r')
            return SetError("error parsing the string");
        Next();
        switch (cEscape)
        {
        case 't': m_strString.push_back('\t'); break;
        case 'n': m_strString.push_back('\n'); break;
        case 'r': m_strString.push_back('\r'); break;
        case 'a': m_strString.push_back('\a'); break;
        case 'b': m_strString.push_back('\b'); break;
        case 'f': m_strString.push_back('\f'); break;
        case 'v': m_strString.push_back('\v'); break;
        // std::string keeps embedded NUL bytes, so \0 stores a real zero byte.
        case '0': m_strString.push_back('\0'); break;
        case 'x':
        {
            unsigned uiValue = 0;
            int iDigits = 0;
            // At most two hex digits are taken: "\x41" yields 0x41, "\x4g" yields 4 followed by g,
            // and "\xg" with no digit keeps a literal x.
            while (iDigits < 2 && IsHexDigit(Current()))
            {
                uiValue = uiValue * 16 + static_cast<unsigned>(HexValue(Current()));
                ++iDigits;
                Next();
            }
            m_strString.push_back(iDigits ? static_cast<char>(uiValue) : 'x');
            break;
        }
        // Any other escaped byte stands for itself, which covers backslash and both quotes; "\q"
        // gives q.
        default: m_strString.push_back(static_cast<char>(cEscape)); break;
        }
    }
}

bool CLexer::Lex(int& iToken)
{
    // Blanks and comments loop back via continue; every other path returns exactly one token or
    // fails.
    for (;;)
    {
        int c = Current();
        switch (c)
        {
        // Token 0 marks the end of text; repeated calls keep returning it, since Current stays at
        // END_OF_TEXT.
        case END_OF_TEXT: iToken = 0; return true;
        case ' ':
        case '\t':
        case '\r':
        case '\n': Next(); continue;
        // A # starts a line comment, as // does.
        case '#': SkipLine(); continue;
        case '/':
            Next();
            if (Current() == '*')
            {
                Next();
                if (!SkipBlockComment())
                    return false;
                continue;
            }
            if (Current() == '/')
            {
                SkipLine();
                continue;
            }
            if (Current() == '=')
                return Take(iToken, TK_DIVEQ);
            // "/>" and "</" are lexed as attribute delimiters, so "a</b" yields a, TK_ATTR_OPEN,
            // b.
            if (Current() == '>')
                return Take(iToken, TK_ATTR_CLOSE);
            iToken = '/';
            return true;
        case '=':
            Next();
            if (Current() == '=')
                return Take(iToken, TK_EQ);
            iToken = '=';
            return true;
        case '<':
            Next();
            // "<=" then checks for a third character: "<=>" is the three-way compare, and anything
            // else leaves TK_LE with the next byte unread.
            if (Current() == '=')
            {
                Next();
                if (Current() == '>')
                    return Take(iToken, TK_3WAYSCMP);
                iToken = TK_LE;
                return true;
            }
            if (Current() == '-')
                return Take(iToken, TK_NEWSLOT);
            if (Current() == '<')
                return Take(iToken, TK_SHIFTL);
            if (Current() == '/')
                return Take(iToken, TK_ATTR_OPEN);
            iToken = '<';
            return true;
        case '>':
            Next();
            if (Current() == '=')
                return Take(iToken, TK_GE);
            // Longest match: ">>>" is one TK_USHIFTR and ">>" one TK_SHIFTR.
            if (Current() == '>')
            {
                Next();
                if (Current() == '>')
                    return Take(iToken, TK_USHIFTR);
                iToken = TK_SHIFTR;
                return true;
            }
            iToken = '>';
            return true;
        case '!':
            Next();
            if (Current() == '=')
                return Take(iToken, TK_NE);
            iToken = '!';
            return true;
        case '"':
        case '\'':
            if (!LexString(static_cast<char>(c)))
                return false;
            iToken = TK_STRING_LITERAL;
            return true;
        case '.':
            Next();
            if (Current() != '.')
            {
                iToken = '.';
                return true;
            }
            // Two dots must become three: "..." is TK_VARPARAMS, while exactly ".." is an error
            // rather than two '.' tokens.
            Next();
            if (Current() != '.')
                return SetError("invalid token '..'");
            Next();
            iToken = TK_VARPARAMS;
            return true;
        case '&':
            Next();
            if (Current() == '&')
                return Take(iToken, TK_AND);
            iToken = '&';
            return true;
        case '|':
            Next();
            if (Current() == '|')
                return Take(iToken, TK_OR);
            iToken = '|';
            return true;
        case ':':
            Next();
            if (Current() == ':')
                return Take(iToken, TK_DOUBLE_COLON);
            iToken = ':';
            return true;
        case '*':
            Next();
            if (Current() == '=')
                return Take(iToken, TK_MULEQ);
            iToken = '*';
            return true;
        case '%':
            Next();
            if (Current() == '=')
                return Take(iToken, TK_MODEQ);
            iToken = '%';
            return true;
        case '-':
            Next();
            if (Current() == '=')
                return Take(iToken, TK_MINUSEQ);
            if (Current() == '-')
                return Take(iToken, TK_MINUSMINUS);
            iToken = '-';
            return true;
        case '+':
            Next();
            if (Current() == '=')
                return Take(iToken, TK_PLUSEQ);
            if (Current() == '+')
                return Take(iToken, TK_PLUSPLUS);
            iToken = '+';
            return true;
        default: break;
        }

        if (IsDigit(c))
            return LexNumber(iToken);
        if (IsIdentifierStart(c))
        {
            // Takes the longest run of letters, digits and underscores; a digit cannot start one
            // because digits were dispatched to LexNumber above.
            m_strString.clear();
            while (IsIdentifierPart(Current()))
            {
                m_strString.push_back(static_cast<char>(Current()));
                Next();
            }
            iToken = TK_IDENTIFIER;
            for (const KeywordEntry& Keyword : g_aKeywords)
            {
                if (m_strString == Keyword.m_szWord)
                {
                    iToken = Keyword.m_iToken;
                    break;
                }
            }
            return true;
        }
        if (IsControl(c))
            return SetError("unexpected character(control)");
        // Any other byte, such as '(', ';' or a byte at or above 0x80, is consumed and returned
        // with its own value as the token.
        Next();
        iToken = c;
        return true;
    }
}

} // namespace Lumen3D
