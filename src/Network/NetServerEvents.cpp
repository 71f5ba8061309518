// Default event handling and the header step shared by every packet handler.
#include "Network/NetServerEvents.h"

#include "Engine/Objects/Strong.h"
#include "Engine/Streams/MemoryStream.h"
#include "Network/BadPacketReport.h"
#include "Network/Packet.h"

namespace Lumen3D
{

bool INetServerEvents::ReceiveDatagram(INetSocket*)
{
    return false;
}

void CPacketHandlerBase::PacketEvent(tPeerHandle pPeer, const uint8_t* pData, size_t uiLength)
{
    // A view over the transport's buffer: received packets are never copied.
    CMemoryStream Stream(pData, uiLength);
    ProcessPacket(pPeer, &Stream);
}

bool CPacketHandlerBase::OnConnect(tPeerHandle pPeer)
{
    return OnPlayerConnect(pPeer);
}

void CPacketHandlerBase::OnDisconnect(tPeerHandle pPeer, uint32_t uiReason)
{
    OnPlayerDisconnect(pPeer, uiReason);
}

void CPacketHandlerBase::ProcessPacket(tPeerHandle pPeer, Stream* pStream)
{
    Strong<Stream> pHold(pStream);
    uint32_t uiPacketId;
    if (!ReadPacketHeader(pStream, uiPacketId))
    {
        ReportBadPacket(pPeer, "packet header");
        return;
    }
    ProcessPacket(pPeer, uiPacketId, pStream);
}

void CPacketHandlerBase::ProcessPacket(tPeerHandle, uint32_t, Stream*) {}

bool CPacketHandlerBase::OnPlayerConnect(tPeerHandle)
{
    return true;
}

void CPacketHandlerBase::OnPlayerDisconnect(tPeerHandle, uint32_t) {}

} // namespace Lumen3D
