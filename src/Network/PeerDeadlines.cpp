// Deadlines of the peers that are not clients yet.
#include "PeerDeadlines.h"

#include "Network/DisconnectReason.h"

namespace Lumen3D
{

void CPeerDeadlines::SetDeadlines(uint32_t uiHandshakeMs, uint32_t uiConnectRequestMs)
{
    m_uiHandshakeMs = uiHandshakeMs;
    m_uiConnectRequestMs = uiConnectRequestMs;
}

CPeerDeadlines::ePhase CPeerDeadlines::PhaseOf(const ENetPeer& Peer)
{
    switch (Peer.state)
    {
    case ENET_PEER_STATE_ACKNOWLEDGING_CONNECT:
    case ENET_PEER_STATE_CONNECTION_SUCCEEDED:
        return PHASE_HANDSHAKE;
    // Pending: the handshake is done and the connect event waits in ENet's dispatch queue.
    case ENET_PEER_STATE_CONNECTION_PENDING:
    case ENET_PEER_STATE_CONNECTED:
        return PHASE_CONNECTED;
    default:
        // Free, or leaving: ENet's own time-outs see those out.
        return PHASE_NONE;
    }
}

void CPeerDeadlines::Sweep(ENetHost* pHost, uint64_t uiNowMs)
{
    if (m_bSwept && uiNowMs - m_uiLastSweep < SWEEP_INTERVAL_MS)
        return;
    m_bSwept = true;
    m_uiLastSweep = uiNowMs;
    m_Watches.resize(pHost->peerCount);
    for (size_t i = 0; i < pHost->peerCount; ++i)
    {
        ENetPeer& Peer = pHost->peers[i];
        tWatch& Watch = m_Watches[i];
        const ePhase eNow = PhaseOf(Peer);
        const bool bSameConnection = Watch.m_ePhase != PHASE_NONE && Watch.m_uiConnectID == Peer.connectID;
        if (eNow == PHASE_NONE)
            Watch = tWatch{};
        else if (bSameConnection && Watch.m_ePhase == PHASE_KEPT && eNow == PHASE_CONNECTED)
            continue;
        else if (!bSameConnection || Watch.m_ePhase != eNow)
            Watch = tWatch{Peer.connectID, eNow, uiNowMs};
        else if (uiNowMs - Watch.m_uiSince >= (eNow == PHASE_HANDSHAKE ? m_uiHandshakeMs : m_uiConnectRequestMs))
        {
            // Half-open peers never produced a connect event, so they go without one.
            if (eNow == PHASE_HANDSHAKE)
                enet_peer_reset(&Peer);
            else
                Drop(&Peer, DISCONNECT_TIMEOUT);
            Watch = tWatch{};
        }
    }
}

void CPeerDeadlines::Keep(ENetHost* pHost, ENetPeer* pPeer)
{
    if (pPeer < pHost->peers || pPeer >= pHost->peers + pHost->peerCount)
        return;
    const size_t uiIndex = static_cast<size_t>(pPeer - pHost->peers);
    if (m_Watches.size() < pHost->peerCount)
        m_Watches.resize(pHost->peerCount);
    m_Watches[uiIndex] = tWatch{pPeer->connectID, PHASE_KEPT, 0};
}

void CPeerDeadlines::Drop(ENetPeer* pPeer, uint32_t uiReason)
{
    // ENet would otherwise wait up to half a minute for the acknowledgement.
    enet_peer_timeout(pPeer, 0, DROP_TIMEOUT_MS, DROP_TIMEOUT_MS);
    enet_peer_disconnect(pPeer, uiReason);
}

} // namespace Lumen3D
