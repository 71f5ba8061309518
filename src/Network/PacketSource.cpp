// The sender of the packet being delivered, per thread.
#include "PacketSource.h"

#include "Network/IPAddress.h"

namespace Lumen3D
{

namespace
{
// Innermost scope alive on this thread; each scope links to the one it hid, so nested deliveries
// unwind in order.
thread_local CPacketSourceScope* g_pCurrentSource = nullptr;
} // namespace

CPacketSourceScope::CPacketSourceScope(const void* pPeer, uint32_t uiHost, uint16_t usPort)
    : m_pPeer(pPeer), m_uiHost(uiHost), m_usPort(usPort), m_pPrevious(g_pCurrentSource)
{
    g_pCurrentSource = this;
}

CPacketSourceScope::~CPacketSourceScope()
{
    g_pCurrentSource = m_pPrevious;
}

bool CPacketSourceScope::Find(const void* pPeer, CIPAddress& Address)
{
    // Searches from the innermost scope outward, so the nearest one naming the peer wins; with no
    // scope on this thread it returns false.
    for (const CPacketSourceScope* pScope = g_pCurrentSource; pScope; pScope = pScope->m_pPrevious)
    {
        if (pScope->m_pPeer == pPeer)
        {
            Address.SetIPv4(pScope->m_uiHost, pScope->m_usPort);
            return true;
        }
    }
    return false;
}

} // namespace Lumen3D
