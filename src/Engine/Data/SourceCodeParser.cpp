/*
 * The enumeration grammar of definition headers:
 *
 *   file        := { "enum" name ( ";" | [ ":" { modifier } type ] "{" body "}" ";" ) }
 *   body        := [ enumerator { "," enumerator } [ "," ] ]
 *   enumerator  := name [ "=" ( integer | earlier enumerator ) ]
 *
 * with one quirk kept from the headers' origin: an enumerator with an explicit
 * value must be followed by a comma, never directly by the closing brace.
 */
#include "Engine/Data/SourceCodeParser.h"

#include "Engine/Core/Error.h"
#include "Engine/Data/DefineHandlers.h"
#include "Engine/Data/Lexer.h"
#include "Engine/Streams/TextReader.h"

#include <string>
#include <unordered_map>

namespace Lumen3D
{

namespace
{

// One run over one file. Enumerators are remembered per file so that a later
// value may name an earlier enumerator of any enumeration in the same file.
class CEnumerationReader
{
public:
    CEnumerationReader(CLexer& Lexer, const CSourceCodeParser& Parser, CDefineHandlers& Handlers)
        : m_Lexer(Lexer), m_Parser(Parser), m_Handlers(Handlers)
    {
    }

    bool ReadFile()
    {
        for (;;)
        {
            if (!Lex())
                return false;
            if (m_iToken == 0)
                return true;
            if (m_iToken != TK_ENUM)
                return Unexpected();
            if (!ReadEnumeration())
                return false;
        }
    }

private:
    bool Lex() { return m_Lexer.Lex(m_iToken); }

    bool Unexpected() { return SetError("unexpected '%s'", CLexer::GetTokenName(m_iToken).c_str()); }

    // Reads the next token and checks it is the expected one.
    bool Expect(int iExpected)
    {
        if (!Lex())
            return false;
        return m_iToken == iExpected || Mismatch(iExpected);
    }

    bool Mismatch(int iExpected)
    {
        std::string strExpected = iExpected > 257 ? "identifier" : std::string(1, static_cast<char>(iExpected));
        return SetError("got '%s' expected '%s'", CLexer::GetTokenName(m_iToken).c_str(), strExpected.c_str());
    }

    bool ReadEnumeration()
    {
        m_uiNextValue = 0;
        if (!Expect(TK_IDENTIFIER) || !Lex())
            return false;
        if (m_iToken == ';')
            return true; // forward declaration
        if (m_iToken == ':')
        {
            if (!ReadUnderlyingType() || !Expect('{'))
                return false;
        }
        else if (m_iToken != '{')
            return Unexpected();
        return ReadBody() && Expect(';');
    }

    // Modifiers (size 0) may come first; the first sized type ends the list.
    bool ReadUnderlyingType()
    {
        for (;;)
        {
            if (!Expect(TK_IDENTIFIER))
                return false;
            int iSize = m_Parser.GetTypeSize(m_Lexer.GetString());
            if (iSize < 0)
                return SetError("unexpected identifier '%s'", m_Lexer.GetString().c_str());
            if (iSize > 0)
                return true;
        }
    }

    bool ReadBody()
    {
        if (!Lex())
            return false;
        if (m_iToken == '}')
            return true;
        for (;;)
        {
            if (m_iToken != TK_IDENTIFIER)
                return Mismatch(TK_IDENTIFIER);
            std::string strName = m_Lexer.GetString();
            if (!Lex())
                return false;
            if (m_iToken == '=')
            {
                uint32_t uiValue = 0;
                if (!ReadValue(uiValue))
                    return false;
                Define(strName, uiValue);
                if (!Expect(','))
                    return false;
            }
            else if (m_iToken == ',' || m_iToken == '}')
                Define(strName, m_uiNextValue);
            else
                return Unexpected();

            if (m_iToken == '}')
                return true;
            // After a comma: the next enumerator, or the closing brace.
            if (!Lex())
                return false;
            if (m_iToken == '}')
                return true;
        }
    }

    bool ReadValue(uint32_t& uiValue)
    {
        if (!Lex())
            return false;
        if (m_iToken == TK_INTEGER)
        {
            uiValue = m_Lexer.GetInteger();
            return true;
        }
        if (m_iToken != TK_IDENTIFIER)
            return Unexpected();
        auto it = m_Known.find(m_Lexer.GetString());
        if (it == m_Known.end())
            return SetError("unexpected identifier '%s'", m_Lexer.GetString().c_str());
        uiValue = it->second;
        return true;
    }

    // Every enumerator is a signed constant whatever the underlying type, so
    // 0x80000000 and above read as negative numbers.
    void Define(const std::string& strName, uint32_t uiValue)
    {
        m_Handlers.Define(strName.c_str(), static_cast<int32_t>(uiValue));
        m_Known[strName] = uiValue;
        m_uiNextValue = uiValue + 1;
    }

    CLexer& m_Lexer;
    const CSourceCodeParser& m_Parser;
    CDefineHandlers& m_Handlers;
    std::unordered_map<std::string, uint32_t> m_Known;
    uint32_t m_uiNextValue = 0;
    int m_iToken = 0;
};

} // namespace

void CSourceCodeParser::RegisterType(const char* szName, size_t uiSize)
{
    m_Types[szName] = uiSize;
}

int CSourceCodeParser::GetTypeSize(const std::string& strName) const
{
    auto it = m_Types.find(strName);
    return it == m_Types.end() ? -1 : static_cast<int>(it->second);
}

bool CSourceCodeParser::Parse(Stream* pStream, const char* szFileName, CDefineHandlers& Handlers)
{
    if (!pStream)
        return SetError("%s(0): nothing to read", szFileName);
    CTextReader Reader(pStream);
    CLexer Lexer(Reader.ReadAll());
    CEnumerationReader EnumerationReader(Lexer, *this, Handlers);
    if (EnumerationReader.ReadFile())
        return true;
    std::string strReason = GetLastErrorText();
    return SetError("%s(%d): %s", szFileName, Lexer.GetLine(), strReason.c_str());
}

} // namespace Lumen3D
