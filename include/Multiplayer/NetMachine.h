/*
 * CNetMachine: one participant of the game as the server sees it, a connected
 * game client or the server's own console. It carries the client's identity
 * (slot index, name, game, address), its rights, its player element's id, the
 * client data replicated to everyone, and the link to its network peer.
 */
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Weak.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/NetObjectResolver.h"
#include "Network/IPAddress.h"
#include "Network/NetServerEvents.h"
#include "Network/Packet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Lumen3D
{

class CManager;
class CNetObject;
class Stream;

/// The client index that names no client.
constexpr int32_t INVALID_CLIENT_ID = -1;

/// Bits of a client's flags byte (client record and packet 34).
enum eNetMachineFlags : uint8_t
{
    NETMACHINE_FLAG_ADMINISTRATOR = 1,
    NETMACHINE_FLAG_CONSOLE = 2,
};

class CNetMachine : public CBaseObject
{
public:
    explicit CNetMachine(CManager* pManager);
    ~CNetMachine() override;

    /// Sends a packet to this client; false for the console, without a peer or without a network server.
    bool SendPacket(const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags, uint8_t ucChannel);
    /// The player element, found again by its id when the reference was lost; null when there is none.
    CNetObject* GetPlayer();
    /// Makes an element (or none) this client's player and tells everyone (packets 26 and 5).
    void SetPlayer(CNetObject* pPlayer);
    /// The dimension streaming uses: the player's effective dimension, -1 without a player.
    int32_t GetDimension();

    /// Tells a joined client which element is its player (packet 5; -1 while it has none).
    void SendPlayer();
    /// Tells everyone this client's flags (packet 34).
    void SendUpdate();

    /// Sets a data value (null or tag 0 removes it), telling everyone first when replicated; false when it cannot be
    /// stored.
    bool SetData(std::string_view Key, const CArgument* pValue, bool bReplicate);
    /// Removes a data value, telling everyone when it existed.
    void RemoveData(std::string_view Key);
    /// Removes every data value and tells everyone.
    void ClearData();
    /// The stored value of a key (borrowed), or null.
    CArgument* GetData(std::string_view Key) const { return m_Data.Get(Key); }
    const CArgumentMap& GetDataTable() const { return m_Data; }

    /// The flags byte of the client record.
    uint8_t GetFlags() const;
    /// Writes the client record (flags, game, player id, name, data); false at the first failed write.
    bool Write(Stream* pStream) const;

    CManager* GetManager() const { return m_pManager; }

    CIPAddress m_Address;
    tPeerHandle m_pPeer = nullptr;
    std::string m_strGameName;
    int32_t m_iGame = 0;
    int32_t m_iIndex = INVALID_CLIENT_ID;
    std::string m_strName;
    /// Network id of the player element, INVALID_NETWORK_ID when there is none.
    int32_t m_iPlayerId = INVALID_NETWORK_ID;
    /// Finished loading (ready request) and takes part in replication.
    bool m_bJoined = false;
    bool m_bAdministrator = false;
    bool m_bConsole = false;
    /// Elements may be created for this client (the client can switch it).
    bool m_bStreamingEnabled = true;

private:
    bool IsServerSide() const;

    CManager* m_pManager;
    Weak<CNetObject> m_pPlayer;
    CArgumentMap m_Data;
};

} // namespace Lumen3D
