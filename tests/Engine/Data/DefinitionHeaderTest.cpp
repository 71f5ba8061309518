/*
 * Definition headers: every error the lexer and parser report (with the file
 * and line they report it at), the enumerator value rules, the signed 32-bit
 * reading of large values, and the text forms headers arrive in.
 */
#include "Engine/Core/Context.h"
#include "Engine/Core/Error.h"
#include "Engine/Data/DefineHandlers.h"
#include "Engine/Data/Lexer.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using namespace Lumen3D;

namespace
{

// The outcome of one parse: the success flag from Process, the last error text, and every
// definition in order as a name with its signed value.
struct ParseResult
{
    bool m_bSuccess;
    std::string m_strError;
    std::vector<std::pair<std::string, int32_t>> m_Values;
};

// The global error is cleared first so that text left by an earlier test cannot pass as this
// one's; "test.h" is the file name the error messages carry. Definitions are collected even when
// Process fails, so partial results can be checked.
ParseResult Parse(const std::string& strText, CDefineHandlers& Handlers)
{
    ClearError();
    Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(strText.data(), strText.size()));
    ParseResult Result;
    Result.m_bSuccess = Handlers.Process(pStream.Get(), "test.h");
    Result.m_strError = GetLastErrorText();
    for (const CDefineHandlers::Definition& Definition : Handlers.GetDefinitions())
        Result.m_Values.emplace_back(Definition.m_strName, Definition.GetSigned());
    return Result;
}

// Fresh handlers, so no names carry over from one parse to the next.
ParseResult Parse(const std::string& strText)
{
    CDefineHandlers Handlers;
    return Parse(strText, Handlers);
}

using Values = std::vector<std::pair<std::string, int32_t>>;

} // namespace

TEST(DefinitionHeader, EveryErrorStopsTheFileWithItsLine)
{
    struct Case
    {
        const char* m_szText;
        const char* m_szError;
    };
    // Every message names the file and line. Keywords show as their TK_ names, and self-reference
    // such as B = B, names not yet defined, negative numbers and expressions are all refused.
    const Case aCases[] = {
        // parser
        {"int x;", "test.h(1): unexpected 'identifier'"},
        {"enum 5", "test.h(1): got 'integer' expected 'identifier'"},
        {"enum A ( };", "test.h(1): unexpected '('"},
        {"enum A : float { B, };", "test.h(1): unexpected identifier 'float'"},
        {"enum A : unsigned { B, };", "test.h(1): got '{' expected 'identifier'"},
        {"enum A : int unsigned { B, };", "test.h(1): got 'identifier' expected '{'"},
        {"enum A : int;", "test.h(1): got ';' expected '{'"},
        {"enum A { B = 5 };", "test.h(1): got '}' expected ','"},
        {"enum A { B = C, };", "test.h(1): unexpected identifier 'C'"},
        {"enum A { B = B, };", "test.h(1): unexpected identifier 'B'"},
        {"enum A { B = \"text\", };", "test.h(1): unexpected 'string'"},
        {"enum A { B = 'c', };", "test.h(1): unexpected 'string'"},
        {"enum A { B = 1.5, };", "test.h(1): unexpected 'float'"},
        {"enum A { B = -1, };", "test.h(1): unexpected '-'"},
        {"enum A { B C };", "test.h(1): unexpected 'identifier'"},
        {"enum A { B, , };", "test.h(1): got ',' expected 'identifier'"},
        {"enum A { , };", "test.h(1): got ',' expected 'identifier'"},
        {"enum A { B = 1, C = B + 1, };", "test.h(1): got '+' expected ','"},
        {"enum A { B }", "test.h(1): got 'end of file' expected ';'"},
        {"enum A { B } enum", "test.h(1): got 'TK_ENUM' expected ';'"},
        {"enum A { while };", "test.h(1): got 'TK_WHILE' expected 'identifier'"},
        {"enum A { let };", "test.h(1): got 'let' expected 'identifier'"},
        {"enum A { end };", "test.h(1): got 'end' expected 'identifier'"},
        {"enum A { __LINE__ };", "test.h(1): got 'TK___LINE__' expected 'identifier'"},
        {"enum A { B == 1 };", "test.h(1): unexpected 'TK_EQ'"},
        {"enum A { B, }; enum A { C <=> };", "test.h(1): unexpected 'TK_3WAYSCMP'"},
        // lexer
        {"enum A { B = 0x123456789, };", "test.h(1): too many digits for an Hex number"},
        {"enum A { B = 019, };", "test.h(1): invalid octal number"},
        {"enum A { B = 08, };", "test.h(1): invalid octal number"},
        {"enum A { B = 1e, };", "test.h(1): exponent expected"},
        {"enum A { B = 2.5e+, };", "test.h(1): exponent expected"},
        {"enum A { B, };\n/* never closed\n", "test.h(3): missing \"*/\" in comment"},
        {"enum A { B = \"two\nlines\", };", "test.h(1): error parsing the string"},
        {"enum A { B = \"open", "test.h(1): error parsing the string"},
        {"enum A { B = \"escaped end\\", "test.h(1): error parsing the string"},
        {"enum A {\x01 B, };", "test.h(1): unexpected character(control)"},
        {"enum A { B.. };", "test.h(1): invalid token '..'"},
        // the line is where the lexer stands when the error is found
        {"enum\n\nA\n{\nB = 1 }", "test.h(5): got '}' expected ','"},
        {"// comment\n#pragma once\nenum A { B, };\n\nenum X { Y = Z, };", "test.h(5): unexpected identifier 'Z'"},
    };
    for (const Case& Row : aCases)
    {
        SCOPED_TRACE(Row.m_szText);
        ParseResult Result = Parse(Row.m_szText);
        EXPECT_FALSE(Result.m_bSuccess);
        EXPECT_EQ(Result.m_strError, Row.m_szError);
    }
}

// The length 15 makes the constructor take exactly the first line; the NUL byte is appended after
// it.
TEST(DefinitionHeader, ControlCharacterInsideText)
{
    // A NUL byte is not the end of the text: it is a stray control character.
    std::string strText("enum A { B, };\n", 15);
    strText.push_back('\0');
    strText += "enum C { D, };";
    ParseResult Result = Parse(strText);
    EXPECT_FALSE(Result.m_bSuccess);
    EXPECT_EQ(Result.m_strError, "test.h(2): unexpected character(control)");
    // B, defined before the stray byte, is kept.
    EXPECT_EQ(Result.m_Values, (Values{{"B", 0}}));
}

TEST(DefinitionHeader, DefinitionsBeforeAnErrorRemain)
{
    // The second enumeration lacks its trailing comma, yet Z is recorded before the '}' that
    // fails.
    ParseResult Result = Parse("enum A { X, Y = 2, }; enum B { Z = 3 };");
    EXPECT_FALSE(Result.m_bSuccess);
    EXPECT_EQ(Result.m_Values, (Values{{"X", 0}, {"Y", 2}, {"Z", 3}}));
}

TEST(DefinitionHeader, EnumeratorValues)
{
    struct Case
    {
        const char* m_szText;
        Values m_Expected;
    };
    // Without an explicit value an enumerator is the previous value plus one; 010 is octal 8, a
    // bare 0x reads as 0 and 4294967295 wraps to -1.
    const Case aCases[] = {
        {"enum E : uint8_t { A, B = 5, C, };", {{"A", 0}, {"B", 5}, {"C", 6}}},
        {"enum E { X = 0x10, Y = X, Z };", {{"X", 16}, {"Y", 16}, {"Z", 17}}},
        {"enum E : unsigned short { A };", {{"A", 0}}},
        {"enum E : signed char { A };", {{"A", 0}}},
        {"enum E : Uint64 { A };", {{"A", 0}}},
        {"enum E {};", {}},
        {"enum E; enum F { A };", {{"A", 0}}},
        // the running value starts again in every enumeration
        {"enum E { A, B }; enum F { C };", {{"A", 0}, {"B", 1}, {"C", 0}}},
        // a value may name an enumerator of an earlier enumeration of the file
        {"enum E { A = 7, }; enum F { B = A, C };", {{"A", 7}, {"B", 7}, {"C", 8}}},
        {"enum E { A = 010, B = 0, C = 0X1f, D = 4294967295, };", {{"A", 8}, {"B", 0}, {"C", 31}, {"D", -1}}},
        {"enum E { A = 0x, };", {{"A", 0}}},
        // a repeated name is defined again; later references see the latest value
        {"enum E { A = 1, }; enum F { A = 2, B = A, };", {{"A", 1}, {"A", 2}, {"B", 2}}},
        // preprocessor lines, comments and trailing commas are all fine
        {"#pragma once\n#include <cstdint>\n// line\n/* block\n * comment */\nenum E /* here */ : int32_t\n{\n"
         "    A, // first\n    B,\n};\n",
         {{"A", 0}, {"B", 1}}},
    };
    for (const Case& Row : aCases)
    {
        SCOPED_TRACE(Row.m_szText);
        ParseResult Result = Parse(Row.m_szText);
        EXPECT_TRUE(Result.m_bSuccess) << Result.m_strError;
        EXPECT_EQ(Result.m_Values, Row.m_Expected);
    }
}

TEST(DefinitionHeader, LargeValuesAreSigned32Bit)
{
    CDefineHandlers Handlers;
    // 0x9FEEACE1 is 2,683,219,169, which minus 2^32 is -1,611,748,127; the implicit C after
    // 0x7FFFFFFF wraps to INT32_MIN, and E after -1 wraps to 0.
    ParseResult Result = Parse("enum E : uint32_t { A = 0x9FEEACE1, B = 0x7FFFFFFF, C, D = 0xFFFFFFFF, E, };", Handlers);
    ASSERT_TRUE(Result.m_bSuccess) << Result.m_strError;
    EXPECT_EQ(Result.m_Values,
              (Values{{"A", -1611748127}, {"B", 2147483647}, {"C", INT32_MIN}, {"D", -1}, {"E", 0}}));
    // Enumerators are stored as signed whatever underlying type the enumeration names.
    for (const CDefineHandlers::Definition& Definition : Handlers.GetDefinitions())
        EXPECT_EQ(Definition.m_eKind, CDefineHandlers::DEFINITION_SIGNED) << Definition.m_strName;
}

TEST(DefinitionHeader, TextFormsParseAlike)
{
    const Values Expected = {{"A", 0}, {"B", 2}};
    const std::string strPlain = "enum E { A, B = 2, };";

    // Each ASCII byte is followed by a zero after the FF FE mark, which is valid little-endian
    // UTF-16 only because the text is plain ASCII.
    std::string strUTF16 = "\xFF\xFE";
    for (char c : strPlain)
        strUTF16 += std::string{c, '\0'};
    // Plain text, UTF-8 with a byte-order mark, UTF-16 and CRLF line ends with tabs must all give
    // the same two values.
    const std::string aTexts[] = {strPlain, "\xEF\xBB\xBF" + strPlain, strUTF16,
                                  "enum E\r\n{\r\n\tA,\r\n\tB = 2,\r\n};\r\n"};
    for (const std::string& strText : aTexts)
    {
        ParseResult Result = Parse(strText);
        EXPECT_TRUE(Result.m_bSuccess) << Result.m_strError;
        EXPECT_EQ(Result.m_Values, Expected);
    }
}

TEST(DefinitionHeader, ProgramDefinitionsKeepTheirKind)
{
    CDefineHandlers Handlers;
    // Define keeps every call as its own entry, so redefining a name adds a third entry; Find
    // answers with the latest one, and the uint32_t overload records the unsigned kind.
    Handlers.Define("GAME_GTA_IV", 5);
    Handlers.Define("RAND_MAX", uint32_t{0xFFFFFFFF});
    Handlers.Define("GAME_GTA_IV", 6);
    ASSERT_EQ(Handlers.GetDefinitions().size(), 3u);
    EXPECT_EQ(Handlers.GetDefinitions()[1].m_eKind, CDefineHandlers::DEFINITION_UNSIGNED);
    EXPECT_EQ(Handlers.GetDefinitions()[1].m_uiValue, 0xFFFFFFFFu);
    ASSERT_NE(Handlers.Find("GAME_GTA_IV"), nullptr);
    EXPECT_EQ(Handlers.Find("GAME_GTA_IV")->GetSigned(), 6);
    EXPECT_EQ(Handlers.Find("GAME_GTA_V"), nullptr);
}

TEST(DefinitionHeader, ErrorIsLogged)
{
    // LGlobal.m_pContext is pointed at a local context whose file log writes into memory, and it
    // is reset before that context goes out of scope so nothing later logs through a dangling
    // pointer.
    Context LogContext;
    Strong<CUnlimitedStream> pLog = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    LogContext.GetFileLog().AttachStream(pLog.Get(), "");
    LGlobal.m_pContext = &LogContext;
    Parse("enum A\n{ B = 5 };");
    LGlobal.m_pContext = nullptr;
    std::string strLog(reinterpret_cast<const char*>(pLog->GetData()), pLog->GetSize());
    // The logged line is the same name(line) text that Parse reports.
    EXPECT_NE(strLog.find("test.h(2): got '}' expected ','"), std::string::npos) << strLog;
}

TEST(Lexer, OperatorsAndKeywords)
{
    CLexer Lexer("== != <= >= <=> <- << >> >>> && || :: ++ -- += -= *= /= %= </ /> ... "
                 "while base delete end __FILE__ enum rawcall Enum 'x' 1.0 7 ; @ \xC3\xA9");
    // Enum with a capital letter is an identifier, so keywords are case-sensitive; 'x' in single
    // quotes is a string literal, and the two non-ASCII bytes come back as tokens of their own
    // byte values.
    const std::vector<int> Expected = {
        TK_EQ,      TK_NE,     TK_LE,     TK_GE,     TK_3WAYSCMP,  TK_NEWSLOT,     TK_SHIFTL,   TK_SHIFTR,
        TK_USHIFTR, TK_AND,    TK_OR,     TK_DOUBLE_COLON, TK_PLUSPLUS, TK_MINUSMINUS, TK_PLUSEQ, TK_MINUSEQ,
        TK_MULEQ,   TK_DIVEQ,  TK_MODEQ,  TK_ATTR_OPEN, TK_ATTR_CLOSE, TK_VARPARAMS, TK_WHILE,  TK_BASE,
        TK_DELETE,  TK_END,    TK___FILE__, TK_ENUM, TK_RAWCALL,   TK_IDENTIFIER,  TK_STRING_LITERAL,
        TK_FLOAT,   TK_INTEGER, ';',      '@',       0xC3,         0xA9,           0};
    std::vector<int> Tokens;
    int iToken = -1;
    // Lex reports each token through iToken; 0 marks the end of input and is kept, so Expected
    // ends with it.
    while (iToken != 0 && Lexer.Lex(iToken))
        Tokens.push_back(iToken);
    EXPECT_EQ(Tokens, Expected);

    // Pins the numeric values of two token constants.
    EXPECT_EQ(TK_ENUM, 323);
    EXPECT_EQ(TK_END, 326);
    // Literal kinds read as words, some keywords as their text and others as their TK_ name,
    // single characters as themselves and high bytes as a backslash-x escape.
    EXPECT_EQ(CLexer::GetTokenName(TK_STRING_LITERAL), "string");
    EXPECT_EQ(CLexer::GetTokenName(TK_YIELD), "yield");
    EXPECT_EQ(CLexer::GetTokenName(TK_RAWCALL), "TK_RAWCALL");
    EXPECT_EQ(CLexer::GetTokenName('{'), "{");
    EXPECT_EQ(CLexer::GetTokenName(0xC3), "\\xC3");
}

TEST(Lexer, StringEscapes)
{
    CLexer Lexer("\"a\\tb\\x41\\x4a2\\\"\\\\\" 'it\\'s'");
    int iToken;
    ASSERT_TRUE(Lexer.Lex(iToken));
    EXPECT_EQ(iToken, TK_STRING_LITERAL);
    EXPECT_EQ(Lexer.GetString(), "a\tbAJ2\"\\");
    ASSERT_TRUE(Lexer.Lex(iToken));
    EXPECT_EQ(Lexer.GetString(), "it's");
}
