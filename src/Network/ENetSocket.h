/*
 * CENetSocket: the game socket as seen by a raw-datagram handler, for the
 * duration of one intercepted datagram. Answers go straight to the sender,
 * outside ENet's framing.
 */
#pragma once

#include "Network/NetServerEvents.h"

#include <enet/enet.h>

namespace Lumen3D
{

class CENetSocket final : public INetSocket
{
public:
    explicit CENetSocket(ENetHost* pHost) : m_pHost(pHost) {}

    const uint8_t* GetData(size_t& uiLength) override;
    bool Send(const CUnlimitedStream& Buffer) override;
    bool GetAddress(CIPAddress& Address) override;

private:
    ENetHost* m_pHost;
};

} // namespace Lumen3D
