/*
 * CPeerDeadlines: lets go of ENet peers that hold a slot of the peer table
 * without becoming clients. A peer gets a few seconds to finish ENet's
 * handshake, and a few more once connected to be kept by the server (which
 * keeps a peer when its connect request arrives); a peer that misses either
 * deadline is dropped. A flood of half-open or idle connections therefore
 * drains out of the table within seconds instead of locking real clients out
 * until ENet's own time-outs. One watch per peer slot, tied to the connection's
 * connect id, so a newer connection in the same slot starts afresh.
 * Lock: owned by CENetSystem and called only with its host lock held.
 */
#pragma once

#include <cstdint>
#include <enet/enet.h>
#include <vector>

namespace Lumen3D
{

class CPeerDeadlines
{
public:
    static constexpr uint32_t DEFAULT_HANDSHAKE_MS = 5000;
    // Longer than the handshake: the request may wait in the event queue while the main thread is busy.
    static constexpr uint32_t DEFAULT_CONNECT_REQUEST_MS = 10000;
    /// A peer the server drops has this long to acknowledge before ENet times it out.
    static constexpr uint32_t DROP_TIMEOUT_MS = 3000;
    /// The peer table is looked through at most this often.
    static constexpr uint64_t SWEEP_INTERVAL_MS = 100;

    /// Sets how long a peer may take to finish the handshake, and to be kept once connected.
    void SetDeadlines(uint32_t uiHandshakeMs, uint32_t uiConnectRequestMs);
    /// Drops the peers past their deadline; does nothing when the last sweep was too recent.
    void Sweep(ENetHost* pHost, uint64_t uiNowMs);
    /// The peer's current connection is kept: it is never dropped for idling.
    void Keep(ENetHost* pHost, ENetPeer* pPeer);
    /// Starts a graceful disconnect that ENet gives up on soon if the peer does not answer.
    static void Drop(ENetPeer* pPeer, uint32_t uiReason);

private:
    enum ePhase : uint8_t
    {
        PHASE_NONE,
        PHASE_HANDSHAKE,
        PHASE_CONNECTED,
        PHASE_KEPT,
    };

    struct tWatch
    {
        uint32_t m_uiConnectID = 0;
        ePhase m_ePhase = PHASE_NONE;
        uint64_t m_uiSince = 0;
    };

    static ePhase PhaseOf(const ENetPeer& Peer);

    std::vector<tWatch> m_Watches;
    uint64_t m_uiHandshakeMs = DEFAULT_HANDSHAKE_MS;
    uint64_t m_uiConnectRequestMs = DEFAULT_CONNECT_REQUEST_MS;
    uint64_t m_uiLastSweep = 0;
    bool m_bSwept = false;
};

} // namespace Lumen3D
