// Raw access to the datagram ENet just read, for the query protocol.
#include "ENetSocket.h"

#include "Engine/Streams/UnlimitedStream.h"

namespace Lumen3D
{

const uint8_t* CENetSocket::GetData(size_t& uiLength)
{
    uiLength = m_pHost->receivedDataLength;
    return m_pHost->receivedData;
}

bool CENetSocket::Send(const CUnlimitedStream& Buffer)
{
    ENetBuffer Datagram;
    Datagram.data = const_cast<uint8_t*>(Buffer.GetData());
    Datagram.dataLength = Buffer.GetSize();
    return enet_socket_send(m_pHost->socket, &m_pHost->receivedAddress, &Datagram, 1) > 0;
}

bool CENetSocket::GetAddress(CIPAddress& Address)
{
    Address.SetIPv4(m_pHost->receivedAddress.host, m_pHost->receivedAddress.port);
    return true;
}

} // namespace Lumen3D
