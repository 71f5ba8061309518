// A client record: its packets and its encoding.
#include "Multiplayer/NetMachine.h"

#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/DataTable.h"
#include "Multiplayer/Manager.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/PacketIds.h"
#include "Network/NetServer.h"

namespace Lumen3D
{

CNetMachine::CNetMachine(CManager* pManager) : m_pManager(pManager)
{
    // Until admission sets the peer's address, a record (the console's for good) reads as IPv4 "0.0.0.0",
    // never as an address of no family that cannot be turned into text.
    m_Address.SetIPv4(0, 0);
}

// Clearing here sends nothing. Only ClearData() broadcasts the change.
CNetMachine::~CNetMachine()
{
    m_Data.Clear();
}

bool CNetMachine::IsServerSide() const
{
    return m_pManager && m_pManager->IsServer();
}

// This fails for the console record and for any record without a peer, manager or net server.
bool CNetMachine::SendPacket(const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags, uint8_t ucChannel)
{
    if (m_bConsole || !m_pPeer || !m_pManager || !m_pManager->GetNetServer())
        return false;
    return m_pManager->GetNetServer()->SendPacket(m_pPeer, Packet, ePriority, uiFlags, ucChannel);
}

// The player id is resolved through the object manager and the result cached. While the lookup
// finds nothing, the pointer stays empty and the next call tries again.
CNetObject* CNetMachine::GetPlayer()
{
    if (!m_pPlayer && m_iPlayerId != INVALID_NETWORK_ID && m_pManager && m_pManager->GetObjectMgr())
        m_pPlayer = m_pManager->GetObjectMgr()->GetObjectFromId(m_iPlayerId);
    return m_pPlayer.Get();
}

// Setting the same player again returns before anything is sent. Otherwise the id, the name and
// the broadcast follow, and the client is told its own player afterwards.
void CNetMachine::SetPlayer(CNetObject* pPlayer)
{
    if (pPlayer == GetPlayer())
        return;
    m_pPlayer = pPlayer;
    m_iPlayerId = pPlayer ? pPlayer->GetId() : INVALID_NETWORK_ID;
    if (pPlayer)
        pPlayer->SetName(m_strName.c_str());
    if (!IsServerSide())
        return;
    CRecordListPacket Out(PACKET_CLIENT_PLAYER);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(m_iIndex);
    Writer.WriteInt32(m_iPlayerId);
    // The record is broadcast only when it was counted and the packet finished.
    if (Out.CountRecord() && Out.Finish())
        m_pManager->SendEveryonePacket(Out);
    SendPlayer();
}

int32_t CNetMachine::GetDimension()
{
    CNetObject* pPlayer = GetPlayer();
    // Without a player the dimension reads as -1.
    return pPlayer ? pPlayer->GetEffectiveDimension() : -1;
}

// Clients that have not yet joined get nothing. A player not created for this client is sent as
// INVALID_NETWORK_ID.
void CNetMachine::SendPlayer()
{
    if (!IsServerSide() || !m_bJoined)
        return;
    CNetObject* pPlayer = GetPlayer();
    Packet Packet(PACKET_YOUR_PLAYER);
    CBinaryWriter(&Packet).WriteInt32(pPlayer && pPlayer->IsCreatedFor(this) ? pPlayer->GetId() : INVALID_NETWORK_ID);
    SendPacket(Packet, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

void CNetMachine::SendUpdate()
{
    if (!IsServerSide())
        return;
    Packet Packet(PACKET_CLIENT_FLAGS);
    CBinaryWriter Writer(&Packet);
    // The leading count of 1 says that the packet carries one client's index and flags.
    Writer.WriteUInt16(1);
    Writer.WriteInt32(m_iIndex);
    Writer.WriteUInt8(GetFlags());
    m_pManager->SendEveryonePacket(Packet);
}

// The broadcast goes out before the value is stored. The value is stored even when replication is
// off or the encoding failed, so the server and clients can then differ.
bool CNetMachine::SetData(std::string_view Key, const CArgument* pValue, bool bReplicate)
{
    if (IsServerSide() && bReplicate)
    {
        Packet Packet(PACKET_CLIENT_DATA);
        CBinaryWriter Writer(&Packet);
        // A value without an encoding is not sent at all rather than sent cut short.
        if (Writer.WriteUInt16(1) && Writer.WriteInt32(m_iIndex) && Writer.WriteUInt16(1) &&
            WriteDataEntry(&Packet, Key, pValue))
            m_pManager->SendEveryonePacket(Packet);
    }
    return StoreDataValue(m_Data, Key, pValue);
}

void CNetMachine::RemoveData(std::string_view Key)
{
    // A key that was never present leads to no packet.
    if (!m_Data.Remove(Key) || !IsServerSide())
        return;
    Packet Packet(PACKET_CLIENT_DATA);
    CBinaryWriter Writer(&Packet);
    Writer.WriteUInt16(1);
    Writer.WriteInt32(m_iIndex);
    Writer.WriteUInt16(1);
    WriteDataEntry(&Packet, Key, nullptr);
    m_pManager->SendEveryonePacket(Packet);
}

// On the server, the cleared notice is sent even when there was no data to clear.
void CNetMachine::ClearData()
{
    m_Data.Clear();
    if (!IsServerSide())
        return;
    Packet Packet(PACKET_CLIENT_DATA_CLEARED);
    CBinaryWriter Writer(&Packet);
    Writer.WriteUInt16(1);
    Writer.WriteInt32(m_iIndex);
    m_pManager->SendEveryonePacket(Packet);
}

// Each flag is one bit, so administrator and console can both be set in the same byte.
uint8_t CNetMachine::GetFlags() const
{
    uint8_t ucFlags = 0;
    if (m_bAdministrator)
        ucFlags |= NETMACHINE_FLAG_ADMINISTRATOR;
    if (m_bConsole)
        ucFlags |= NETMACHINE_FLAG_CONSOLE;
    return ucFlags;
}

// The order must match the reader: flags, then the game as one byte (only its low 8 bits survive),
// then the player id, the name and the data table.
bool CNetMachine::Write(Stream* pStream) const
{
    CBinaryWriter Writer(pStream);
    return Writer.WriteUInt8(GetFlags()) && Writer.WriteUInt8(static_cast<uint8_t>(m_iGame)) &&
           Writer.WriteInt32(m_iPlayerId) && Writer.WriteString(m_strName) && WriteDataTable(pStream, m_Data);
}

} // namespace Lumen3D
