/*
 * CLexer: splits the text of a definition header into tokens. It knows the
 * whole token set of the scripting language the headers were modelled on, so
 * that anything that is not an enumeration is reported by its proper name
 * rather than as a stray character.
 */
#pragma once

#include <cstdint>
#include <string>

namespace Lumen3D
{

/// Token codes above the single characters; the order is fixed because error messages name tokens by it.
enum eToken : int
{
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
    TK_LET,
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
    TK_UNNAMED_309,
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
    TK_RAWCALL,
    TK_END,
};

/// Printed names of the codes from TK_IDENTIFIER to TK_END, in code order.
extern const char* const rgpszTokens[TK_END - TK_IDENTIFIER + 1];

class CLexer
{
public:
    /// Lexes UTF-8 text that has already been read (byte-order mark removed).
    explicit CLexer(std::string strText);

    /// Reads the next token into iToken (0 at the end of the text); false with the reason in the last-error text.
    bool Lex(int& iToken);

    /// Line of the current position, counted from 1.
    int GetLine() const { return m_iLine; }
    /// Text of the last identifier or string.
    const std::string& GetString() const { return m_strString; }
    /// Value of the last integer, wrapped to 32 bits.
    uint32_t GetInteger() const { return m_uiInteger; }

    /// The printed name of a token: its table name, or the character itself.
    static std::string GetTokenName(int iToken);

private:
    int Current() const;
    void Next();
    // Consumes the last character of a multi-character operator.
    bool Take(int& iToken, int iCode);
    bool LexNumber(int& iToken);
    bool LexString(char cDelimiter);
    bool SkipBlockComment();
    void SkipLine();

    std::string m_strText;
    size_t m_uiPosition = 0;
    int m_iLine = 1;
    std::string m_strString;
    uint32_t m_uiInteger = 0;
};

} // namespace Lumen3D
