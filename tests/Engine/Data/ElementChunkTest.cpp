/*
 * XML documents as element trees: text in any encoding the text reader knows,
 * TinyXML's white-space handling, the leading-text rule, and the promise that
 * an XML file and its binary chunk twin load to the same tree.
 */
#include "Engine/Data/ElementChunk.h"

#include "Engine/Streams/StandardStream.h"
#include "Support/ChunkFileBuilder.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

class ElementChunkTest : public ::testing::Test
{
protected:
    // Writes each document to its own .xml temp file and loads it through CElementChunk::Load; the
    // result is null when opening or loading fails.
    std::unique_ptr<CElementChunk> LoadFile(const std::string& strBytes)
    {
        std::string strPath = m_Directory.WriteFile("document-" + std::to_string(m_iFile++) + ".xml", strBytes);
        Strong<Stream> pStream = Strong<Stream>::Adopt(CStandardStream::Open(strPath.c_str(), "rb"));
        EXPECT_TRUE(pStream);
        return pStream ? CElementChunk::Load(pStream.Get()) : nullptr;
    }

    CTempDirectory m_Directory;
    int m_iFile = 0;
};

// Puts the byte-order mark for the chosen order first, then writes each 16-bit code unit high byte
// first for big-endian and low byte first otherwise.
std::string ToUTF16(const std::u16string& strText, bool bBigEndian)
{
    std::string str = bBigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : strText)
    {
        char cHigh = static_cast<char>(c >> 8), cLow = static_cast<char>(c & 0xFF);
        str += bBigEndian ? cHigh : cLow;
        str += bBigEndian ? cLow : cHigh;
    }
    return str;
}

// Same name, text, string attributes and children, recursively.
void ExpectSameTree(const CElementChunk* pA, const CElementChunk* pB)
{
    // Attribute counts are compared first, so checking every key of pA in pB also rules out extra
    // keys in pB. An ASSERT failure ends only the current level of the recursion.
    ASSERT_NE(pA, nullptr);
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(pA->GetName(), pB->GetName());
    EXPECT_EQ(pA->GetText(), pB->GetText()) << pA->GetName();
    ASSERT_EQ(pA->GetAttributes()->GetCount(), pB->GetAttributes()->GetCount()) << pA->GetName();
    for (const auto& [strKey, pValue] : *pA->GetAttributes())
    {
        ASSERT_NE(pB->Attribute(strKey), nullptr) << strKey;
        EXPECT_STREQ(pA->Attribute(strKey), pB->Attribute(strKey)) << strKey;
    }
    ASSERT_EQ(pA->GetChildCount(), pB->GetChildCount()) << pA->GetName();
    for (size_t i = 0; i < pA->GetChildCount(); ++i)
    {
        EXPECT_EQ(pA->GetElement(i)->GetIndex(), i);
        EXPECT_EQ(pA->GetElement(i)->GetParent(), pA);
        ExpectSameTree(pA->GetElement(i), pB->GetElement(i));
    }
}

// The servername text holds multi-byte UTF-8, so each encoding below spells it with different
// bytes.
const char* const SAMPLE_XML = "<config>\n"
                               "\t<servername>Caf\xC3\xA9 \xE2\x98\x83 server</servername>\n"
                               "\t<resources>\n"
                               "\t\t<resource src=\"race\" privileged=\"true\" />\n"
                               "\t\t<resource src=\"admin\"/>\n"
                               "\t</resources>\n"
                               "</config>\n";

// Container elements get empty text here, matching the white-space-only text between tags in
// SAMPLE_XML.
SChunkLayout SampleBinaryTwin()
{
    return Root({Element("config", "", {},
                         {Element("servername", "Caf\xC3\xA9 \xE2\x98\x83 server"),
                          Element("resources", "", {},
                                  {Element("resource", "", {{"src", "race"}, {"privileged", "true"}}),
                                   Element("resource", "", {{"src", "admin"}})})})});
}

TEST_F(ElementChunkTest, EveryEncodingAndTheBinaryTwinLoadToTheSameTree)
{
    // The binary load is the reference that each XML encoding is compared against.
    std::unique_ptr<CElementChunk> pBinary = LoadFile(PlainFile(EncodeBody(SampleBinaryTwin(), 8)));
    ASSERT_NE(pBinary, nullptr);

    // The same document as UTF-16 code units, which ToUTF16 serializes in both byte orders.
    std::u16string strUTF16 = u"<config>\n\t<servername>Caf\u00E9 \u2603 server</servername>\n\t<resources>\n"
                              u"\t\t<resource src=\"race\" privileged=\"true\" />\n\t\t<resource src=\"admin\"/>\n"
                              u"\t</resources>\n</config>\n";
    struct
    {
        const char* m_szName;
        std::string m_strBytes;
    } Encodings[] = {
        {"UTF-8", SAMPLE_XML},
        {"UTF-8 with byte-order mark", std::string("\xEF\xBB\xBF") + SAMPLE_XML},
        {"UTF-16 little-endian with byte-order mark", ToUTF16(strUTF16, false)},
        {"UTF-16 big-endian with byte-order mark", ToUTF16(strUTF16, true)},
    };
    for (const auto& Encoding : Encodings)
    {
        SCOPED_TRACE(Encoding.m_szName);
        std::unique_ptr<CElementChunk> pXML = LoadFile(Encoding.m_strBytes);
        ExpectSameTree(pXML.get(), pBinary.get());
        EXPECT_EQ(pXML->GetParent(), nullptr);
    }
}

TEST_F(ElementChunkTest, TextIsTheLeadingTextNodeWithWhiteSpaceCollapsed)
{
    // A comment or a child element before the text leaves the text empty, and a comment is not
    // counted as a child; character references are decoded, and CDATA keeps its inner spaces,
    // unlike plain text.
    struct
    {
        const char* m_szXML;
        const char* m_szText;
        size_t m_uiChildren;
    } Cases[] = {
        {"<a>word<b/></a>", "word", 1},
        {"<a><!-- note -->word</a>", "", 0},
        {"<a><b/>word</a>", "", 1},
        {"<a>  two   words \n\t </a>", "two words", 0},
        {"<a>\n  </a>", "", 0},
        {"<a>&amp;&lt;&gt;&quot;&#65;</a>", "&<>\"A", 0},
        {"<a><![CDATA[x <  y]]></a>", "x <  y", 0},
        {"<?xml version=\"1.0\"?>\n<!-- before -->\n<a>after declaration</a>", "after declaration", 0},
    };
    for (const auto& Case : Cases)
    {
        std::unique_ptr<CElementChunk> pElement = LoadFile(Case.m_szXML);
        ASSERT_NE(pElement, nullptr) << Case.m_szXML;
        EXPECT_EQ(pElement->GetName(), "a");
        EXPECT_EQ(pElement->GetText(), Case.m_szText) << Case.m_szXML;
        EXPECT_EQ(pElement->GetChildCount(), Case.m_uiChildren) << Case.m_szXML;
    }
}

// Names match exactly: name and Name are two different attributes, and NAME is neither.
TEST_F(ElementChunkTest, AttributesAreExactNamedStrings)
{
    std::unique_ptr<CElementChunk> pElement =
        LoadFile("<cvar name=\"Trainers\" value=\"1\" Name=\"other\" empty=\"\"/>");
    ASSERT_NE(pElement, nullptr);
    EXPECT_STREQ(pElement->Attribute("name"), "Trainers");
    EXPECT_STREQ(pElement->Attribute("Name"), "other");
    EXPECT_STREQ(pElement->Attribute("value"), "1");
    // The length starts at 99 so the check shows that Attribute wrote 0 for the empty value.
    size_t uiLength = 99;
    ASSERT_NE(pElement->Attribute("empty", &uiLength), nullptr);
    EXPECT_EQ(uiLength, 0u);
    EXPECT_EQ(pElement->Attribute("NAME"), nullptr);
}

TEST_F(ElementChunkTest, DocumentsWithoutARootElementYieldNothing)
{
    // Two thousand nested opening tags with no closing ones.
    std::string strTooDeep;
    for (int i = 0; i < 2000; ++i)
        strTooDeep += "<a>";
    // Empty input, a lone byte-order mark, bare text, a comment alone, mismatched tags and a
    // duplicate attribute each give null as well.
    for (const std::string& strXML :
         {std::string(), std::string("\xEF\xBB\xBF"), std::string("just text"), std::string("<!-- only a comment -->"),
          std::string("<a><b></a>"), std::string("<a x=\"1\" x=\"2\"/>"), strTooDeep})
        EXPECT_EQ(LoadFile(strXML), nullptr) << strXML.substr(0, 40);
}

} // namespace
