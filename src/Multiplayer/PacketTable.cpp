// The packet tables of the client stages and the one dispatch through them.
#include "Multiplayer/PacketTable.h"

#include "Engine/Streams/BinaryReader.h"
#include "Network/BadPacketReport.h"

namespace Lumen3D
{

// Refuses an out-of-range stage or id, a null handler or a null name, and any second registration
// for a stage and id that already has one. The first handler stays, and a duplicate returns false
// instead of replacing it.
bool CPacketTable::Register(eClientStage eStage, uint32_t uiId, const char* szName, tHandlerFn pfnHandle, void* pUser)
{
    if (eStage >= CLIENT_STAGE_COUNT || uiId >= MAX_PACKET_ID || !pfnHandle || !szName)
        return false;
    tHandler& Handler = m_aHandlers[eStage][uiId];
    if (Handler.m_pfnHandle)
        return false;
    Handler = tHandler{szName, pfnHandle, pUser};
    return true;
}

const CPacketTable::tHandler* CPacketTable::Find(eClientStage eStage, uint32_t uiId) const
{
    if (eStage >= CLIENT_STAGE_COUNT || uiId >= MAX_PACKET_ID)
        return nullptr;
    const tHandler& Handler = m_aHandlers[eStage][uiId];
    // A slot counts as registered only when it has a handler function, so an empty slot and an
    // out-of-range id both give null.
    return Handler.m_pfnHandle ? &Handler : nullptr;
}

bool CPacketTable::Dispatch(eClientStage eStage, uint32_t uiId, tPeerHandle pPeer, CNetMachine* pClient,
                            Stream* pBody) const
{
    const tHandler* pHandler = Find(eStage, uiId);
    if (!pHandler)
        return false;
    CBinaryReader Reader(pBody);
    // A handler that returns false refused the body. The packet still counts as handled, and the
    // drop is reported under the handler's name. Dispatch returns false only when no handler
    // exists for the stage and id.
    if (!pHandler->m_pfnHandle(pHandler->m_pUser, pPeer, pClient, Reader))
        ReportBadPacket(pPeer, pHandler->m_szName);
    return true;
}

} // namespace Lumen3D
