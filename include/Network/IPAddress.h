/*
 * CIPAddress: a peer's address in the layout of the system's socket address
 * storage (family at byte 0, port at byte 2, IPv4 address at byte 4, other
 * families' addresses at byte 8), zero wherever nothing was set.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

constexpr uint16_t IPADDRESS_FAMILY_IPV4 = 2;

class CIPAddress
{
public:
    static constexpr size_t SIZE = 128;

    CIPAddress();

    /// Sets family 2 with an address in network byte order and a port in host order.
    void SetIPv4(uint32_t uiAddress, uint16_t usPort);

    uint16_t GetFamily() const;
    uint16_t GetPort() const;
    /// The IPv4 address in network byte order (0 for other families).
    uint32_t GetIPv4() const;

    /// Writes the address (without port) as text; false, buffer untouched, if it cannot be converted.
    bool ToString(char* szBuffer, size_t uiBufferSize) const;

    uint8_t* GetBytes() { return m_aucData; }
    const uint8_t* GetBytes() const { return m_aucData; }

private:
    alignas(8) uint8_t m_aucData[SIZE];
};

static_assert(sizeof(CIPAddress) == CIPAddress::SIZE);

} // namespace Lumen3D
