/*
 * Fuzz target: server-browser queries. Each datagram is answered from two
 * snapshots, one empty and one filled to every limit of the format (all
 * players and rules, every text at its longest), since the answer's size and
 * its length fields depend on what the snapshot holds.
 */
#include "Engine/Streams/UnlimitedStream.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "Server/OutriderGameProtocolHandler.h"
#include "Server/QuerySnapshot.h"

#include <string>

namespace Lumen3D::Fuzz
{

namespace
{

CQuerySnapshot& EmptySnapshot()
{
    static CQuerySnapshot s_Snapshot;
    static bool s_bFilled = []
    {
        CQuerySnapshotWriter Writer(s_Snapshot);
        Writer.SetHeader(0, "", false, "", "", "", 0, 0);
        return true;
    }();
    (void)s_bFilled;
    return s_Snapshot;
}

CQuerySnapshot& FullSnapshot()
{
    static CQuerySnapshot s_Snapshot;
    static bool s_bFilled = []
    {
        const std::string strLong(QUERY_TEXT_SIZE - 1, 'x');
        CQuerySnapshotWriter Writer(s_Snapshot);
        Writer.SetHeader(255, strLong.c_str(), true, strLong.c_str(), strLong.c_str(), strLong.c_str(), 255, 255);
        for (size_t i = 0; i < QUERY_MAX_PLAYERS; ++i)
            Writer.AddPlayer(static_cast<uint8_t>(i), strLong.c_str());
        for (size_t i = 0; i < QUERY_MAX_RULES; ++i)
            Writer.AddRule(strLong.c_str(), strLong.c_str());
        return true;
    }();
    (void)s_bFilled;
    return s_Snapshot;
}

void Answer(CQuerySnapshot& Snapshot, const uint8_t* pData, size_t uiSize)
{
    COutriderGameProtocolHandler Handler(&Snapshot);
    CUnlimitedStream Answer;
    if (!Handler.BuildAnswer(pData, uiSize, Answer))
        return;
    // An answer starts with the marker and never approaches a datagram's limit by accident.
    FUZZ_CHECK(Answer.GetSize() >= 2 && Answer.GetData()[0] == 0xFF && Answer.GetData()[1] == 0xFF);
    FUZZ_CHECK(Answer.GetSize() <= 1024 * 1024);
}

} // namespace

void FuzzQueryRequest(const uint8_t* pData, size_t uiSize)
{
    Answer(EmptySnapshot(), pData, uiSize);
    Answer(FullSnapshot(), pData, uiSize);
}

} // namespace Lumen3D::Fuzz

LUMEN_FUZZ_ENTRY(FuzzQueryRequest)
