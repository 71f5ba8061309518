// The game file check: the list a client is sent and the answers it may give.
#include "Server/GameFileCheck.h"

#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <gtest/gtest.h>
#include <initializer_list>

using namespace Lumen3D;

namespace
{

// Two entries. The first has a path and digest words 0 and 3 set. The second has an empty path and
// word 1 set. The answer cases send 0 for the words left unset.
std::vector<CAnticheatFile> TwoFiles()
{
    std::vector<CAnticheatFile> Files(2);
    Files[0].m_strGamePath = "data/handling.cfg";
    Files[0].m_auiDigest[0] = 0x11111111;
    Files[0].m_auiDigest[3] = 0x44444444;
    Files[1].m_strGamePath = "";
    Files[1].m_auiDigest[1] = 0xABCDEF01;
    return Files;
}

// Writes each value as a uint32 and then rewinds, because the check reads from the stream's
// current position.
void Words(CUnlimitedStream& Stream, std::initializer_list<uint32_t> Values)
{
    for (uint32_t uiValue : Values)
        CBinaryWriter(&Stream).WriteUInt32(uiValue);
    Stream.Seek(0, SEEK_ORIGIN_SET);
}

} // namespace

TEST(GameFileCheck, TheListNamesEveryPathAndAnEmptyPathIsOneZeroByte)
{
    CUnlimitedStream Stream;
    ASSERT_TRUE(WriteGameFileList(&Stream, TwoFiles()));
    // A 4-byte count of 2, then a length byte of 17 and the path's characters for the first entry,
    // then a single 0 for the empty path.
    std::vector<uint8_t> Expected = {2, 0, 0, 0, 17};
    for (char c : std::string("data/handling.cfg"))
        Expected.push_back(static_cast<uint8_t>(c));
    Expected.push_back(0);
    EXPECT_EQ(std::vector<uint8_t>(Stream.GetData(), Stream.GetData() + Stream.GetSize()), Expected);
}

TEST(GameFileCheck, AnswersAreCheckedEntryByEntry)
{
    struct tCase
    {
        const char* szWhat;
        std::initializer_list<uint32_t> Answer;
        eGameFileCheck eResult;
        size_t uiFailed;
    };
    // An answer is a count followed by four words per entry: "all equal" is 1 + 2×4 = 9 words. A
    // wrong count leaves uiFailed at 0. "second cut short" has 8 words and is a mismatch at entry
    // 1, not a wrong count.
    const tCase Cases[] = {
        {"all equal", {2, 0x11111111, 0, 0, 0x44444444, 0, 0xABCDEF01, 0, 0}, GAME_FILE_CHECK_PASSED, 0},
        {"empty answer", {}, GAME_FILE_CHECK_WRONG_COUNT, 0},
        {"one entry fewer", {1, 0x11111111, 0, 0, 0x44444444}, GAME_FILE_CHECK_WRONG_COUNT, 0},
        {"one entry more", {3}, GAME_FILE_CHECK_WRONG_COUNT, 0},
        {"first differs", {2, 0x11111111, 0, 0, 0x44444445, 0, 0xABCDEF01, 0, 0}, GAME_FILE_CHECK_MISMATCH, 0},
        {"second differs", {2, 0x11111111, 0, 0, 0x44444444, 0, 0xABCDEF00, 0, 0}, GAME_FILE_CHECK_MISMATCH, 1},
        {"second cut short", {2, 0x11111111, 0, 0, 0x44444444, 0, 0xABCDEF01, 0}, GAME_FILE_CHECK_MISMATCH, 1},
        {"second missing", {2, 0x11111111, 0, 0, 0x44444444}, GAME_FILE_CHECK_MISMATCH, 1},
    };
    for (const tCase& Case : Cases)
    {
        CUnlimitedStream Stream;
        Words(Stream, Case.Answer);
        size_t uiFailed = 0;
        // uiFailed receives the index of the entry that failed.
        EXPECT_EQ(CheckGameFileAnswer(&Stream, TwoFiles(), uiFailed), Case.eResult) << Case.szWhat;
        EXPECT_EQ(uiFailed, Case.uiFailed) << Case.szWhat;
    }
}

TEST(GameFileCheck, AnEmptyListStillWantsACountOfZero)
{
    std::vector<CAnticheatFile> None;
    size_t uiFailed = 0;
    CUnlimitedStream Zero;
    Words(Zero, {0});
    EXPECT_EQ(CheckGameFileAnswer(&Zero, None, uiFailed), GAME_FILE_CHECK_PASSED);
    CUnlimitedStream Nothing;
    // A stream with no count at all is a wrong count, not a pass.
    EXPECT_EQ(CheckGameFileAnswer(&Nothing, None, uiFailed), GAME_FILE_CHECK_WRONG_COUNT);
}
