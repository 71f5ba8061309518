// CENetServer forwards the transport interface to its ENet system.
#include "Network/ENetServer.h"

#include "ENetSystem.h"

namespace Lumen3D
{

CENetServer::CENetServer(CPacketHandlerBase* pHandler) : m_pSystem(std::make_unique<CENetSystem>(pHandler)) {}

// Defaulted here, where ENetSystem.h makes CENetSystem a complete type, which destroying the
// unique_ptr needs.
CENetServer::~CENetServer() = default;

bool CENetServer::Initialise(uint16_t usPort, const char* szBindAddress, bool bMultithreaded)
{
    return m_pSystem->Initialise(usPort, szBindAddress, bMultithreaded);
}

void CENetServer::Disconnect(tPeerHandle pPeer, uint32_t uiReason)
{
    // Each handle is cast straight to an ENetPeer, so it must be one of this system's own peers.
    m_pSystem->Disconnect(static_cast<ENetPeer*>(pPeer), uiReason);
}

void CENetServer::Update()
{
    // Delivers the events the network thread queued, in arrival order. When no thread runs, it
    // services the host directly on the caller's thread.
    m_pSystem->Update();
}

bool CENetServer::SendPacket(tPeerHandle pPeer, const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags,
                             uint8_t ucChannel)
{
    return m_pSystem->SendPacket(static_cast<ENetPeer*>(pPeer), Packet, ePriority, uiFlags, ucChannel);
}

bool CENetServer::SendEveryonePacket(const Packet& Packet, ePacketPriority ePriority, uint32_t uiFlags,
                                     uint8_t ucChannel)
{
    // A broadcast is a null peer with PACKET_FLAG_EVERYONE added, so callers need not set that
    // flag themselves.
    return m_pSystem->SendPacket(nullptr, Packet, ePriority, uiFlags | PACKET_FLAG_EVERYONE, ucChannel);
}

bool CENetServer::GetIPAddress(tPeerHandle pPeer, CIPAddress& Address)
{
    return m_pSystem->GetIPAddress(static_cast<ENetPeer*>(pPeer), Address);
}

uint32_t CENetServer::GetLastPing(tPeerHandle pPeer)
{
    return m_pSystem->GetLastPing(static_cast<ENetPeer*>(pPeer));
}

void CENetServer::SetPeersPerAddress(size_t uiPeers)
{
    m_pSystem->SetPeersPerAddress(uiPeers);
}

void CENetServer::SetPeerDeadlines(uint32_t uiHandshakeMs, uint32_t uiConnectRequestMs)
{
    m_pSystem->SetPeerDeadlines(uiHandshakeMs, uiConnectRequestMs);
}

void CENetServer::KeepPeer(tPeerHandle pPeer)
{
    m_pSystem->KeepPeer(static_cast<ENetPeer*>(pPeer));
}

void CENetServer::SetCompressOutgoing(bool bCompress)
{
    m_pSystem->SetCompressOutgoing(bCompress);
}

uint16_t CENetServer::GetPort() const
{
    return m_pSystem->GetPort();
}

size_t CENetServer::GetConnectedCount() const
{
    // Counted up on each connect event and down on each disconnect event.
    return m_pSystem->GetConnectedCount();
}

bool CENetServer::IsNetworkThreadRunning() const
{
    // In multithreaded mode the thread starts on the first connect and is joined when the
    // connected count falls back to zero.
    return m_pSystem->IsNetworkThreadRunning();
}

} // namespace Lumen3D
