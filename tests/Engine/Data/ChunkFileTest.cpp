/*
 * Binary chunk files: every version and body form yields the same element
 * tree; files that are truncated, lie about sizes or nest without end fail
 * cleanly; unknown chunk kinds survive as raw data.
 */
#include "Engine/Data/ChunkFile.h"

#include "Engine/Data/ChunkTypes.h"
#include "Engine/Data/DataChunk.h"
#include "Engine/Data/ElementChunk.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/StandardStream.h"
#include "Support/ChunkFileBuilder.h"
#include "Support/TempDirectory.h"

#include <gtest/gtest.h>

using namespace Lumen3D;
using namespace LumenTest;

namespace
{

class ChunkFileTest : public ::testing::Test
{
protected:
    // Writes the bytes to a new temp file, opens it for binary reading and hands the stream to
    // CElementChunk::Load, so every case goes through the same file path a real document would.
    // The result is null either when the open fails, which is also recorded as a test failure, or
    // when Load refuses the bytes.
    std::unique_ptr<CElementChunk> LoadFile(const std::string& strBytes)
    {
        // The counter gives every call in a test a fresh name, so a case never reads bytes left
        // behind by an earlier load.
        std::string strPath = m_Directory.WriteFile("document-" + std::to_string(m_iFile++), strBytes);
        Strong<Stream> pStream = Strong<Stream>::Adopt(CStandardStream::Open(strPath.c_str(), "rb"));
        EXPECT_TRUE(pStream);
        return pStream ? CElementChunk::Load(pStream.Get()) : nullptr;
    }

    CTempDirectory m_Directory;
    int m_iFile = 0;
};

// A small configuration-like tree with text, attributes and nesting.
SChunkLayout SampleTree()
{
    // A root holding one config element whose children are servername at index 0, resources at
    // index 1 with two resource children, and port at index 2, the indices ExpectSampleTree
    // checks.
    return Root({Element("config", "", {},
                         {Element("servername", "My Server"),
                          Element("resources", "", {},
                                  {Element("resource", "", {{"src", "race"}, {"privileged", "true"}}),
                                   Element("resource", "", {{"src", "admin"}})}),
                          Element("port", "22000")})});
}

// The root chunk itself is not returned: config comes back as the document, with no parent and the
// version of the file it was read from. An ASSERT failure here ends only this helper, not the
// calling test.
void ExpectSampleTree(const CElementChunk* pConfig, uint32_t uiVersion)
{
    ASSERT_NE(pConfig, nullptr);
    EXPECT_EQ(pConfig->GetName(), "config");
    EXPECT_EQ(pConfig->GetParent(), nullptr);
    EXPECT_EQ(pConfig->GetVersion(), uiVersion);
    ASSERT_EQ(pConfig->GetChildCount(), 3u);
    EXPECT_EQ(pConfig->GetElement(0)->GetText(), "My Server");
    EXPECT_EQ(pConfig->GetElement(2)->GetText(), "22000");

    CElementChunk* pResources = pConfig->GetElement(1);
    ASSERT_NE(pResources, nullptr);
    // Parent links and indices are set by the loader, not by the layout.
    EXPECT_EQ(pResources->GetParent(), pConfig);
    EXPECT_EQ(pResources->GetIndex(), 1u);
    ASSERT_EQ(pResources->GetChildCount(), 2u);
    EXPECT_STREQ(pResources->GetElement(0)->Attribute("src"), "race");
    EXPECT_STREQ(pResources->GetElement(0)->Attribute("privileged"), "true");
    EXPECT_STREQ(pResources->GetElement(1)->Attribute("src"), "admin");
    // A missing attribute gives null, not an empty string.
    EXPECT_EQ(pResources->GetElement(1)->Attribute("privileged"), nullptr);
    EXPECT_EQ(pResources->GetElement(1)->GetIndex(), 1u);
}

TEST_F(ChunkFileTest, EveryVersionAndBodyFormYieldsTheSameTree)
{
    // Versions 6 to 8 are the accepted range; the header test below shows that 5 and 9 are
    // refused.
    for (uint32_t uiVersion : {6u, 7u, 8u})
    {
        SCOPED_TRACE(uiVersion);
        // The body is encoded once per version and then wrapped both plain and compressed, so any
        // difference between the two loads comes from the wrapping alone.
        std::string strBody = EncodeBody(SampleTree(), uiVersion);
        ExpectSampleTree(LoadFile(PlainFile(strBody, uiVersion)).get(), uiVersion);
        ExpectSampleTree(LoadFile(CompressedFile(strBody, uiVersion)).get(), uiVersion);
    }
}

TEST_F(ChunkFileTest, Version6SectionWithoutSpareBytesReadsTheCountRightAfterTheData)
{
    // Hand-made record: section size = 4 + data size, so nothing is skipped.
    std::string strData = ElementData("text");
    // Built by hand rather than through EncodeBody so that the section size can be set exactly.
    std::string strBody;
    AppendUInt32(strBody, 0);
    AppendUInt16(strBody, 1);
    AppendString(strBody, ""); // root
    AppendUInt32(strBody, 4);
    AppendUInt32(strBody, 0);
    AppendUInt16(strBody, 1);
    AppendUInt32(strBody, 93);
    AppendUInt16(strBody, 5);
    AppendString(strBody, "node");
    // For N data bytes behind the 4-byte data size field the section is N + 4; with a larger value
    // the reader would skip the surplus before reading the child count.
    AppendUInt32(strBody, static_cast<uint32_t>(4 + strData.size()));
    AppendUInt32(strBody, static_cast<uint32_t>(strData.size()));
    strBody += strData;
    // The trailing 16-bit zero is the child count, and the file loads only if it is read straight
    // after the data.
    AppendUInt16(strBody, 0);

    auto pElement = LoadFile(PlainFile(strBody, 6));
    ASSERT_NE(pElement, nullptr);
    EXPECT_EQ(pElement->GetName(), "node");
    EXPECT_EQ(pElement->GetText(), "text");
}

TEST_F(ChunkFileTest, HeadersThatAreNotAChunkFileAreReadAsXmlAndYieldNothing)
{
    std::string strBody = EncodeBody(SampleTree(), 8);
    std::string strBadForm = PlainFile(strBody);
    // Clearing byte 3 spoils the chunk file mark, so the loader reads the bytes as XML, finds no
    // root element and returns null.
    strBadForm[3] = '\0';
    for (const std::string& strFile :
         {strBadForm, PlainFile(strBody, 5), PlainFile(strBody, 9), std::string("ZA"), std::string()})
        EXPECT_EQ(LoadFile(strFile), nullptr);
}

TEST_F(ChunkFileTest, EveryTruncationOfAValidFileFailsCleanly)
{
    for (bool bCompressed : {false, true})
    {
        std::string strBody = EncodeBody(SampleTree(), 8);
        std::string strFile = bCompressed ? CompressedFile(strBody) : PlainFile(strBody);
        // The whole file must load, so any null below comes from the cut alone.
        ASSERT_NE(LoadFile(strFile), nullptr);
        // Every prefix from empty up to one byte short is tried, and each is written to its own
        // temp file.
        for (size_t uiLength = 0; uiLength < strFile.size(); ++uiLength)
            EXPECT_EQ(LoadFile(strFile.substr(0, uiLength)), nullptr) << uiLength << (bCompressed ? " compressed" : "");
    }
}

// Hostile files: each must be refused without crashing or allocating what the file does not hold.
TEST_F(ChunkFileTest, FilesThatLieAboutSizesOrNestEndlesslyAreRefused)
{
    // Builds a version 8 body up to the child record, so every case below differs from the good
    // frame only in the record it passes in.
    auto RootWith = [](const std::string& strChildRecord)
    {
        std::string strBody;
        AppendUInt32(strBody, 0);
        AppendString(strBody, "");
        AppendUInt32(strBody, 0);
        AppendUInt32(strBody, 1);
        AppendUInt32(strBody, 93);
        return strBody + strChildRecord;
    };
    std::string strGoodData = ElementData("x");
    // A well-formed child record: name, data size, data, then a child count of zero.
    std::string strGoodRecord;
    AppendString(strGoodRecord, "node");
    AppendUInt32(strGoodRecord, static_cast<uint32_t>(strGoodData.size()));
    strGoodRecord += strGoodData;
    AppendUInt32(strGoodRecord, 0);
    ASSERT_NE(LoadFile(PlainFile(RootWith(strGoodRecord))), nullptr); // the frame the cases below spoil

    std::string strHugeData; // data size of 4 GiB - 1 in a tiny file
    AppendString(strHugeData, "node");
    AppendUInt32(strHugeData, 0xFFFFFFFF);
    strHugeData += strGoodData;

    std::string strHugeCount; // four billion children announced, none present
    AppendString(strHugeCount, "node");
    AppendUInt32(strHugeCount, static_cast<uint32_t>(strGoodData.size()));
    strHugeCount += strGoodData;
    AppendUInt32(strHugeCount, 0xFFFFFFFF);

    std::string strHugeName; // a name length of 2^28 with three bytes behind it
    // 1u << 28 is 268,435,456 name bytes, against the three that follow.
    AppendLength(strHugeName, 1u << 28);
    strHugeName += "abc";

    std::string strSpansChildren; // data size covering the rest of the file, child count included
    AppendString(strSpansChildren, "node");
    // The extra 4 pulls the 4-byte child count into the data range, which leaves the record with
    // no count to read.
    AppendUInt32(strSpansChildren, static_cast<uint32_t>(strGoodData.size() + 4));
    strSpansChildren += strGoodData;
    AppendUInt32(strSpansChildren, 0);

    std::string strBadElementData; // the element's text claims more bytes than its data range holds
    AppendString(strBadElementData, "node");
    AppendUInt32(strBadElementData, 2);
    strBadElementData += "\x7F"
                         "a";
    AppendUInt32(strBadElementData, 0);

    // Nesting one level past the limit.
    SChunkLayout Deep = Element("leaf");
    // MAX_DEPTH + 1 wrappers around the leaf, against MAX_DEPTH - 1 for the allowed tree below;
    // with a limit of 3 this wraps the leaf four times and the allowed tree wraps it twice.
    for (unsigned i = 0; i < CChunk::MAX_DEPTH + 1; ++i)
        Deep = Element("level", "", {}, {Deep});
    std::string strDeep = PlainFile(EncodeBody(Root({Deep}), 8));

    // Version 6 sizes that would make the reader skip backwards.
    std::string strShortHeader = PlainFile(EncodeBody(Root({Element("a-long-name")}), 6));
    // The child's header size follows the file header, the top type id, the root record and the child's type id.
    size_t uiHeaderSize = PlainFile(EncodeBody(Root({}), 6), 6).size() + 4;
    // The bytes 1 and 0 give a header size smaller than the name alone takes.
    strShortHeader[uiHeaderSize] = 1;
    strShortHeader[uiHeaderSize + 1] = 0;

    std::string strBody = EncodeBody(SampleTree(), 8);
    std::string strCorruptZlib = CompressedFile(strBody);
    // XOR with 0x55 changes both bytes, which lie past the middle of the file in the compressed
    // stream.
    strCorruptZlib[strCorruptZlib.size() / 2 + 10] ^= 0x55;
    strCorruptZlib[strCorruptZlib.size() / 2 + 11] ^= 0x55;

    // In the two inflated size cases the third CompressedFile argument is the announced body size:
    // one byte more than the body inflates to, then one past CHUNK_FILE_MAX_INFLATED_SIZE.
    struct
    {
        const char* m_szName;
        std::string m_strFile;
    } Cases[] = {
        {"data larger than the file", PlainFile(RootWith(strHugeData))},
        {"child count larger than the file", PlainFile(RootWith(strHugeCount))},
        {"name larger than the file", PlainFile(RootWith(strHugeName))},
        {"data spanning the child count", PlainFile(RootWith(strSpansChildren))},
        {"element data shorter than its text", PlainFile(RootWith(strBadElementData))},
        {"nesting beyond the limit", strDeep},
        {"version 6 header size below the name", strShortHeader},
        {"inflated size above the announced body",
         CompressedFile(strBody, 8, static_cast<int64_t>(strBody.size()) + 1)},
        {"inflated size beyond the limit", CompressedFile(strBody, 8, CHUNK_FILE_MAX_INFLATED_SIZE + 1ll)},
        {"corrupt compressed data", strCorruptZlib},
    };
    // Each case is loaded from its own file, and a failure message carries the case name.
    for (const auto& Case : Cases)
        EXPECT_EQ(LoadFile(Case.m_strFile), nullptr) << Case.m_szName;

    // Just inside the nesting limit the same shape loads.
    SChunkLayout Allowed = Element("leaf");
    // MAX_DEPTH - 1 wrappers, two fewer than the refused shape, so the limit lies between the two.
    for (unsigned i = 0; i + 1 < CChunk::MAX_DEPTH; ++i)
        Allowed = Element("level", "", {}, {Allowed});
    EXPECT_NE(LoadFile(PlainFile(EncodeBody(Root({Allowed}), 8))), nullptr);
}

TEST_F(ChunkFileTest, CompressedBodyLongerThanAnnouncedKeepsTheAnnouncedBytes)
{
    // Trailing bytes past the announced size are not part of the body.
    std::string strBody = EncodeBody(SampleTree(), 8);
    // The trailing text is compressed together with the body, but the announced size ends at the
    // body, so the extra eight bytes are dropped and the tree still matches.
    ExpectSampleTree(LoadFile(CompressedFile(strBody + "trailing", 8, static_cast<int64_t>(strBody.size()))).get(), 8);
}

TEST_F(ChunkFileTest, OnlyAnElementAsTheFirstTopChunkMakesADocument)
{
    // A root with no top chunks gives nothing.
    EXPECT_EQ(LoadFile(PlainFile(EncodeBody(Root({}), 8))), nullptr);
    // A data chunk in first place refuses the file even though an element follows it; only the
    // first top chunk is looked at.
    EXPECT_EQ(LoadFile(PlainFile(EncodeBody(Root({SChunkLayout{1, "data", "abc", {}}, Element("config")}), 8))), nullptr);
    // With two top elements the first one is returned, and it has no parent.
    auto pElement = LoadFile(PlainFile(EncodeBody(Root({Element("first"), Element("second")}), 8)));
    ASSERT_NE(pElement, nullptr);
    EXPECT_EQ(pElement->GetName(), "first");
    EXPECT_EQ(pElement->GetParent(), nullptr);
}

TEST_F(ChunkFileTest, UnknownAndRawChunksKeepTheirBytesBesideElements)
{
    // Config holds five children in order: two elements around an unknown type 7, a type 21 chunk
    // and a type 1 chunk with empty data.
    auto pElement = LoadFile(PlainFile(EncodeBody(
        Root({Element("config", "", {},
                      {Element("before"), SChunkLayout{7, "mystery", std::string("\x00\x01\x02", 3), {}},
                       SChunkLayout{21, "history", "log", {}}, SChunkLayout{1, "empty", "", {}}, Element("after")})}),
        8)));
    ASSERT_NE(pElement, nullptr);
    ASSERT_EQ(pElement->GetChildCount(), 5u);

    // Type 7 has no registered kind, so it stays a CDataChunk that keeps its id and all three
    // bytes, zeros included.
    auto* pMystery = dynamic_cast<CDataChunk*>(pElement->GetChild(1));
    ASSERT_NE(pMystery, nullptr);
    EXPECT_EQ(pMystery->GetType(), 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pMystery->GetData()), pMystery->GetSize()),
              std::string("\x00\x01\x02", 3));

    // Type 21 comes back as a CHistoryChunk. The string comparison reads past the three counted
    // bytes, so it also relies on a zero byte stored after them.
    auto* pHistory = dynamic_cast<CHistoryChunk*>(pElement->GetChild(2));
    ASSERT_NE(pHistory, nullptr);
    ASSERT_EQ(pHistory->GetSize(), 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(pHistory->GetData()), "log");

    // Empty data is held as a null pointer rather than as a zero-length buffer.
    auto* pEmpty = dynamic_cast<CDataChunk*>(pElement->GetChild(3));
    ASSERT_NE(pEmpty, nullptr);
    EXPECT_EQ(pEmpty->GetData(), nullptr);

    // Element queries see only elements.
    EXPECT_EQ(pElement->FindElement("mystery"), nullptr);
    // GetElement takes a child index across all chunk kinds and gives null where that child is not
    // an element; if it counted elements only, index 1 would have been after.
    EXPECT_EQ(pElement->GetElement(1), nullptr);
    EXPECT_EQ(pElement->FindElement("after"), pElement->GetChild(4));
}

TEST_F(ChunkFileTest, AttributeAnswersOnlyForStringValues)
{
    // Attribute map with a string and an integer (tag 4) value.
    std::string strData;
    // The leading empty string comes before the attribute count of 2, and each entry then starts
    // with its one-byte tag.
    AppendString(strData, "");
    AppendLength(strData, 2);
    strData += '\x02';
    AppendString(strData, "name");
    AppendString(strData, std::string("a\0b", 3));
    strData += '\x04';
    AppendString(strData, "count");
    AppendUInt32(strData, 7);

    auto pElement = LoadFile(PlainFile(EncodeBody(Root({SChunkLayout{93, "node", strData, {}}}), 8)));
    ASSERT_NE(pElement, nullptr);
    size_t uiLength = 0;
    // The length out-parameter returns 3, which keeps the embedded zero that a plain C-string read
    // would stop at.
    const char* szName = pElement->Attribute("name", &uiLength);
    ASSERT_NE(szName, nullptr);
    EXPECT_EQ(std::string(szName, uiLength), std::string("a\0b", 3));
    // A present attribute whose value is not a string answers like a missing one.
    EXPECT_EQ(pElement->Attribute("count"), nullptr);
    EXPECT_EQ(pElement->Attribute("Name"), nullptr); // attribute names are exact
    EXPECT_EQ(pElement->Attribute("missing"), nullptr);
}

// FindChunk(type, start index, name) searches the children from the start index with a
// case-insensitive name match, so starting one past the previous hit steps through every match.
TEST(ChunkTreeTest, FindChunkIgnoresCaseAndOrphanKeepsSiblingIndicesInStep)
{
    CRootChunk Root;
    for (const char* szName : {"Resource", "other", "RESOURCE", "last"})
    {
        auto pChild = std::make_unique<CElementChunk>();
        pChild->SetName(szName);
        Root.AddChild(std::move(pChild));
    }
    CChunk* pFirst = Root.FindChunk(CHUNK_ELEMENT, 0, "resource");
    ASSERT_EQ(pFirst, Root.GetChild(0));
    CChunk* pSecond = Root.FindChunk(CHUNK_ELEMENT, pFirst->GetIndex() + 1, "resource");
    ASSERT_EQ(pSecond, Root.GetChild(2));
    EXPECT_EQ(Root.FindChunk(CHUNK_ELEMENT, pSecond->GetIndex() + 1, "resource"), nullptr);
    EXPECT_EQ(Root.FindChunk(CHUNK_DATA, 0, "resource"), nullptr);

    // Orphan removes the chunk from its parent and hands over ownership; the detached chunk has no
    // parent and index 0, and orphaning it again gives null.
    std::unique_ptr<CChunk> pDetached = Root.GetChild(1)->Orphan();
    ASSERT_NE(pDetached, nullptr);
    EXPECT_EQ(pDetached->GetName(), "other");
    EXPECT_EQ(pDetached->GetParent(), nullptr);
    EXPECT_EQ(pDetached->GetIndex(), 0u);
    EXPECT_EQ(pDetached->Orphan(), nullptr);
    ASSERT_EQ(Root.GetChildCount(), 3u);
    for (size_t i = 0; i < Root.GetChildCount(); ++i)
        EXPECT_EQ(Root.GetChild(i)->GetIndex(), i);

    // Detaching the siblings one after another removes exactly each one.
    std::unique_ptr<CChunk> pA = Root.GetChild(0)->Orphan();
    std::unique_ptr<CChunk> pB = Root.GetChild(0)->Orphan();
    EXPECT_EQ(pA->GetName(), "Resource");
    EXPECT_EQ(pB->GetName(), "RESOURCE");
    ASSERT_EQ(Root.GetChildCount(), 1u);
    EXPECT_EQ(Root.GetChild(0)->GetName(), "last");
}

TEST(ChunkTypesTest, RegistryMakesKnownKindsAndDataChunksForTheRest)
{
    CChunkTypes Types;
    EXPECT_NE(dynamic_cast<CElementChunk*>(Types._Create(CHUNK_ELEMENT).get()), nullptr);
    EXPECT_NE(dynamic_cast<CHistoryChunk*>(Types._Create(CHUNK_HISTORY).get()), nullptr);
    EXPECT_NE(dynamic_cast<CImageDataChunk*>(Types._Create(CHUNK_IMAGEDATA).get()), nullptr);

    // Ids without a kind, zero included, become data chunks that keep the id, start at
    // CHUNK_VERSION_CURRENT and have no parent.
    for (uint32_t uiType : {0u, 7u, 99u, 100u, 123456u})
    {
        std::unique_ptr<CChunk> pChunk = Types._Create(uiType);
        EXPECT_NE(dynamic_cast<CDataChunk*>(pChunk.get()), nullptr) << uiType;
        EXPECT_EQ(pChunk->GetType(), uiType);
        EXPECT_EQ(pChunk->GetVersion(), CHUNK_VERSION_CURRENT);
        EXPECT_EQ(pChunk->GetParent(), nullptr);
    }

    // Custom kinds in both the direct table and the map, and replacing a built-in kind.
    auto MakeHistory = []() -> std::unique_ptr<CChunk> { return std::make_unique<CHistoryChunk>(); };
    // Each id gets the history factory and then nullptr, which removes the custom kind again, so
    // _Create no longer makes a history chunk for it, not even for the built-in CHUNK_DATA.
    for (uint32_t uiType : {50u, 500u, static_cast<uint32_t>(CHUNK_DATA)})
    {
        Types.RegisterCustomChunk(uiType, MakeHistory);
        EXPECT_NE(dynamic_cast<CHistoryChunk*>(Types._Create(uiType).get()), nullptr) << uiType;
        Types.RegisterCustomChunk(uiType, nullptr);
        EXPECT_EQ(dynamic_cast<CHistoryChunk*>(Types._Create(uiType).get()), nullptr) << uiType;
    }
}

} // namespace
