/*
 * CManager: the replication manager. It knows whether it runs on the server,
 * the network server clients are reached through and the table of client
 * slots, and it sends the packets meant for groups of clients. The game
 * manager derives from it; the net object registry joins it.
 */
#pragma once

#include "Multiplayer/NetGamesList.h"
#include "Network/Packet.h"

namespace Lumen3D
{

class CElementChunk;
class CNetMachine;
class CNetMachines;
class CNetObjectMgr;
class CResource;
class Context;
class INetServer;

class CManager
{
public:
    CManager(Context* pContext, bool bServer);
    virtual ~CManager();
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    /// Builds a resource's map from its element chunk; the base builds nothing.
    virtual bool LoadMap(CElementChunk* pChunk, CResource* pResource);

    /// Sends to every connected peer (low priority, reliable, channel 0); false without a network server.
    bool SendEveryonePacket(const Packet& Packet);
    /// Sends to every client in a slot except the given one and the console (low priority, reliable, channel 0).
    void SendPacketExcluding(const Packet& Packet, CNetMachine* pExcluded);

    /// The element registry when this manager keeps one (the net object manager does), else null.
    virtual CNetObjectMgr* GetObjectMgr() { return nullptr; }

    bool IsServer() const { return m_bServer; }
    Context* GetContext() const { return m_pContext; }
    INetServer* GetNetServer() const { return m_pNetServer; }
    void SetNetServer(INetServer* pNetServer) { m_pNetServer = pNetServer; }
    CNetMachines* GetMachines() const { return m_pMachines; }
    void SetMachines(CNetMachines* pMachines) { m_pMachines = pMachines; }
    CNetGamesList& GetGamesList() { return m_Games; }

private:
    Context* m_pContext;
    bool m_bServer;
    INetServer* m_pNetServer = nullptr;
    CNetMachines* m_pMachines = nullptr;
    CNetGamesList m_Games;
};

} // namespace Lumen3D
