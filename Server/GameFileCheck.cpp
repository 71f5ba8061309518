// Building the game file list and checking a client's digests against it.
#include "Server/GameFileCheck.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"

namespace Lumen3D
{

bool WriteGameFileList(Stream* pStream, const std::vector<CAnticheatFile>& Files)
{
    CBinaryWriter Writer(pStream);
    if (!Writer.WriteUInt32(static_cast<uint32_t>(Files.size())))
        return false;
    for (const CAnticheatFile& File : Files)
    {
        if (!Writer.WriteString(File.m_strGamePath))
            return false;
    }
    return true;
}

eGameFileCheck CheckGameFileAnswer(Stream* pStream, const std::vector<CAnticheatFile>& Files, size_t& uiFailed)
{
    CBinaryReader Reader(pStream);
    uint32_t uiCount;
    if (!Reader.ReadUInt32(uiCount) || uiCount != Files.size())
        return GAME_FILE_CHECK_WRONG_COUNT;
    for (size_t i = 0; i < Files.size(); ++i)
    {
        // A word the answer does not hold counts as a wrong one.
        for (uint32_t uiExpected : Files[i].m_auiDigest)
        {
            uint32_t uiWord;
            if (!Reader.ReadUInt32(uiWord) || uiWord != uiExpected)
            {
                uiFailed = i;
                return GAME_FILE_CHECK_MISMATCH;
            }
        }
    }
    return GAME_FILE_CHECK_PASSED;
}

} // namespace Lumen3D
