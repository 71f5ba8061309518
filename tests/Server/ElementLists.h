// Test support: reading the element lists a client receives (create records,
// packet 11, and deletes, packet 12) and waiting for one that names an element.
#pragma once

#include "GameClient.h"

#include <cstdint>
#include <set>

namespace LumenTest
{

/// The element ids a list packet (11 or 12) names: create records carry the id after the type, deletes are plain ids.
inline std::set<int32_t> IdsIn(const tReceivedPacket& Packet)
{
    std::set<int32_t> Ids;
    CMemoryStream Body(Packet.m_Body.data(), Packet.m_Body.size());
    CBinaryReader Reader(&Body);
    uint16_t usCount;
    if (!Reader.ReadUInt16(usCount))
        return Ids;
    for (uint16_t i = 0; i < usCount; ++i)
    {
        int32_t iType, iId;
        if (Packet.m_uiId == PACKET_ELEMENT_DELETE)
        {
            if (!Reader.ReadInt32(iId))
                break;
            Ids.insert(iId);
            continue;
        }
        uint16_t usLength;
        if (!Reader.ReadUInt16(usLength) || !Reader.ReadInt32(iType) || !Reader.ReadInt32(iId) ||
            !Body.Seek(usLength - 8, SEEK_ORIGIN_CUR))
            break;
        Ids.insert(iId);
    }
    return Ids;
}

/// Waits for a list packet of the id that names the element.
inline bool WaitForElement(CGameClient& Client, uint32_t uiPacket, int32_t iId)
{
    tReceivedPacket Packet;
    while (Client.m_Net.WaitForPacket(uiPacket, WAIT_MS, &Packet))
    {
        if (IdsIn(Packet).count(iId))
            return true;
    }
    return false;
}

} // namespace LumenTest
