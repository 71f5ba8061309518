// Servicing the host: the service pass, Update's hand-over, the network
// thread, and the intercept that takes query datagrams aside.
#include "ENetSocket.h"
#include "ENetSystem.h"
#include "Engine/Core/Assert.h"
#include "Engine/Core/OS.h"
#include "PacketSource.h"

namespace Lumen3D
{

namespace
{
// The system whose host this thread is servicing: ENet calls the intercept
// with only the host. Per thread, so several systems can run in one process.
thread_local CENetSystem* g_pCurrentSystem = nullptr;

/// Names the system being serviced for the length of one service pass.
class CCurrentSystemScope
{
public:
    explicit CCurrentSystemScope(CENetSystem* pSystem) : m_pPrevious(g_pCurrentSystem) { g_pCurrentSystem = pSystem; }
    ~CCurrentSystemScope() { g_pCurrentSystem = m_pPrevious; }
    CCurrentSystemScope(const CCurrentSystemScope&) = delete;
    CCurrentSystemScope& operator=(const CCurrentSystemScope&) = delete;

private:
    CENetSystem* m_pPrevious;
};
} // namespace

void CENetSystem::Update()
{
    // Queued events first, in arrival order. Once the thread has stopped the
    // array can no longer grow, so take it again until it is empty: the direct
    // pass below must not deliver newer events ahead of queued ones.
    do
        TakeQueuedEvents();
    while (!m_pThread && m_EventsReady.Test());

    if (!m_pThread)
        ServicePass(false);
}

void CENetSystem::TakeQueuedEvents()
{
    if (!m_EventsReady.Test())
        return;
    {
        CLockGuard EventGuard(m_EventLock);
        m_TakenEvents.swap(m_ReceivedEvents);
        m_EventsReady.Reset();
    }
    for (tQueuedEvent& Queued : m_TakenEvents)
        ProcessEvent(Queued.m_Event, Queued.m_uiConnectID, Queued.m_Address);
    m_TakenEvents.clear();
}

bool CENetSystem::ServicePass(bool bQueueEvents)
{
    CCurrentSystemScope Current(this);
    CLockGuard HostGuard(m_HostLock);
    if (!m_pHost)
        return false;
    FlushPending();
    const uint64_t uiStart = OS::GetMilliseconds();
    m_Deadlines.Sweep(m_pHost, uiStart);
    ENetEvent Event;
    uint32_t uiReads = 0;
    for (;;)
    {
        int iResult = enet_host_check_events(m_pHost, &Event);
        if (iResult == 0)
        {
            // Everything read so far is out. A flood must not hold the frame (or the host lock)
            // for ever: past the time limit the rest waits in the socket for the next pass.
            if (uiReads >= MIN_READS_PER_PASS && OS::GetMilliseconds() - uiStart >= SERVICE_TIME_LIMIT_MS)
                return true;
            const enet_uint32 uiReceivedBefore = m_pHost->totalReceivedPackets;
            iResult = enet_host_service(m_pHost, &Event, 0);
            ++uiReads;
            // Without an event ENet stopped reading either because the socket ran dry or after a
            // full batch, with more likely waiting (datagrams that make no event: queries, junk).
            if (iResult == 0 && m_pHost->totalReceivedPackets - uiReceivedBefore >= RECEIVE_BATCH)
                continue;
        }
        if (iResult <= 0)
            return false;
        if (Event.type == ENET_EVENT_TYPE_CONNECT)
            Event.peer->data = nullptr;
        const uint32_t uiConnectID = Event.peer->connectID;
        const ENetAddress Sender = Event.peer->address;
        if (bQueueEvents)
        {
            {
                CLockGuard EventGuard(m_EventLock);
                m_ReceivedEvents.push_back(tQueuedEvent{Event, uiConnectID, Sender});
            }
            m_EventsReady.Signal();
            continue;
        }
        ProcessEvent(Event, uiConnectID, Sender);
        // A connect just started the network thread, which now waits for the
        // host lock held here. Leave the remaining events to it; processing a
        // disconnect here would have to join the thread while holding its lock.
        if (m_pThread)
            return false;
    }
}

bool CENetSystem::ProcessEvent(ENetEvent& Event, uint32_t uiConnectID, const ENetAddress& Address)
{
    switch (Event.type)
    {
    case ENET_EVENT_TYPE_CONNECT:
    {
        ++m_uiConnectedCount;
        m_Connections[Event.peer] = uiConnectID;
        bool bResult = m_pHandler ? m_pHandler->OnConnect(Event.peer) : true;
        if (m_bMultithreaded && !m_pThread && !StartNetworkThread())
            return false;
        return bResult;
    }
    case ENET_EVENT_TYPE_RECEIVE:
        if (m_pHandler)
        {
            // Reports about the packet name the sender by this address, never by reading the peer.
            CPacketSourceScope Source(Event.peer, Address.host, Address.port);
            m_pHandler->PacketEvent(Event.peer, Event.packet->data, Event.packet->dataLength);
        }
        enet_packet_destroy(Event.packet);
        Event.packet = nullptr;
        return true;
    case ENET_EVENT_TYPE_DISCONNECT:
        m_Connections.erase(Event.peer);
        LASSERT(m_uiConnectedCount > 0);
        if (m_uiConnectedCount > 0 && --m_uiConnectedCount == 0 && m_pThread)
            StopNetworkThread();
        if (m_pHandler)
            m_pHandler->OnDisconnect(Event.peer, Event.data);
        return true;
    default:
        return true;
    }
}

void CENetSystem::FlushPending()
{
    if (!m_PacketsPending.Test())
        return;
    {
        CLockGuard PendingGuard(m_PendingLock);
        m_FlushingPackets.swap(m_PendingPackets);
        m_PacketsPending.Reset();
    }
    for (tPendingPacket& Pending : m_FlushingPackets)
        SendNow(Pending.m_pPeer, Pending.m_uiConnectID, Pending.m_pPacket, Pending.m_uiFlags, Pending.m_ucChannel);
    m_FlushingPackets.clear();
}

bool CENetSystem::StartNetworkThread()
{
    m_pThread = std::make_unique<CThreadCB>("NetworkThread", &CENetSystem::NetworkThread, this);
    if (!m_pThread->Start())
    {
        m_pThread.reset();
        return false;
    }
    return true;
}

void CENetSystem::StopNetworkThread()
{
    m_StopSignal.Signal();
    m_NetworkWake.Wake();
    m_pThread->Join();
    m_pThread.reset();
    m_StopSignal.Reset();
}

int CENetSystem::NetworkThread(CThreadCB*, void* pUser)
{
    CENetSystem* pSystem = static_cast<CENetSystem*>(pUser);
    int iSocket = -1;
    {
        // The host lives until the thread has stopped.
        CLockGuard HostGuard(pSystem->m_HostLock);
        if (pSystem->m_pHost)
            iSocket = pSystem->m_pHost->socket;
    }
    while (!pSystem->m_StopSignal.Test())
    {
        // Under a flood the pass ends at its time limit: then the thread rests its whole time, as the frame
        // does, instead of spinning on a socket that never runs dry.
        if (pSystem->ServicePass(true))
            OS::SleepMicroseconds(THREAD_SLEEP_US);
        else
            pSystem->m_NetworkWake.Wait(iSocket, static_cast<int>(THREAD_SLEEP_US / 1000));
    }
    return 0;
}

int ENET_CALLBACK CENetSystem::Intercept(ENetHost* pHost, ENetEvent*)
{
    CENetSystem* pSystem = g_pCurrentSystem;
    if (!pSystem || pSystem->m_pHost != pHost || !pSystem->m_pHandler)
        return 0;
    if (pHost->receivedDataLength < 2 || pHost->receivedData[0] != 0xFF || pHost->receivedData[1] != 0xFF)
        return 0;
    CENetSocket Socket(pHost);
    return pSystem->m_pHandler->ReceiveDatagram(&Socket) ? 1 : 0;
}

} // namespace Lumen3D
