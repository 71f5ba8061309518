// The replication manager's group sends.
#include "Multiplayer/Manager.h"

#include "Multiplayer/NetMachines.h"
#include "Network/NetServer.h"

namespace Lumen3D
{

// m_bServer decides whether the records this manager owns broadcast their changes.
CManager::CManager(Context* pContext, bool bServer) : m_pContext(pContext), m_bServer(bServer)
{
}

CManager::~CManager() = default;

// The map chunk and resource are ignored, and the load always reports success.
bool CManager::LoadMap(CElementChunk*, CResource*)
{
    return true;
}

// Without a net server nothing is sent and false comes back. Every group send here goes reliable,
// at low priority, on the default channel.
bool CManager::SendEveryonePacket(const Packet& Packet)
{
    if (!m_pNetServer)
        return false;
    return m_pNetServer->SendEveryonePacket(Packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

// This goes record by record, skipping the excluded record and every console record. A null
// pExcluded reaches every non-console client.
void CManager::SendPacketExcluding(const Packet& Packet, CNetMachine* pExcluded)
{
    if (!m_pMachines)
        return;
    m_pMachines->ForEach([&](CNetMachine* pMachine) {
        if (pMachine != pExcluded && !pMachine->m_bConsole)
            pMachine->SendPacket(Packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
    });
}

} // namespace Lumen3D
