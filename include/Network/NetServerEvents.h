/*
 * The event interface between the network system and the server: connects,
 * disconnects, received packets and raw non-ENet datagrams on the game port.
 * CPacketHandlerBase is the base of every packet handler the transport is given
 * (the server, test recorders, benchmarks): it checks each packet's header and
 * hands the handler a peer, a packet id and a stream positioned at the body.
 */
#pragma once

#include "Network/IPAddress.h"

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class CUnlimitedStream;
class Stream;

/// Opaque name of a connected peer (the ENet peer); never looked inside outside the transport.
using tPeerHandle = void*;

/// The socket a raw datagram arrived on, valid only while the datagram is being handled.
class INetSocket
{
public:
    /// The datagram's bytes and their count.
    virtual const uint8_t* GetData(size_t& uiLength) = 0;
    /// Sends the buffer, first byte to length, as one raw datagram to the datagram's sender.
    virtual bool Send(const CUnlimitedStream& Buffer) = 0;
    /// The datagram's source address.
    virtual bool GetAddress(CIPAddress& Address) = 0;

protected:
    ~INetSocket() = default;
};

class INetServerEvents
{
public:
    virtual ~INetServerEvents() = default;

    /// A packet was received; the bytes are valid only during the call.
    virtual void PacketEvent(tPeerHandle pPeer, const uint8_t* pData, size_t uiLength) = 0;
    /// A peer connected.
    virtual bool OnConnect(tPeerHandle pPeer) = 0;
    /// A peer disconnected or timed out, with its disconnect reason code.
    virtual void OnDisconnect(tPeerHandle pPeer, uint32_t uiReason) = 0;
    /// A raw datagram beginning 0xFF 0xFF arrived; true consumes it.
    virtual bool ReceiveDatagram(INetSocket* pSocket);
};

/// The base of a game-port packet handler: header check, then ProcessPacket by id.
class CPacketHandlerBase : public INetServerEvents
{
public:
    void PacketEvent(tPeerHandle pPeer, const uint8_t* pData, size_t uiLength) override;
    bool OnConnect(tPeerHandle pPeer) override;
    void OnDisconnect(tPeerHandle pPeer, uint32_t uiReason) override;

    /// One packet with a valid header; the stream is at the first body byte and dies with the call.
    virtual void ProcessPacket(tPeerHandle pPeer, uint32_t uiPacketId, Stream* pStream);
    /// A peer connected; the result is returned from OnConnect.
    virtual bool OnPlayerConnect(tPeerHandle pPeer);
    /// A peer left with a reason code.
    virtual void OnPlayerDisconnect(tPeerHandle pPeer, uint32_t uiReason);

protected:
    /// The header step: drops short or foreign packets, dispatches the rest by id.
    void ProcessPacket(tPeerHandle pPeer, Stream* pStream);
};

} // namespace Lumen3D
