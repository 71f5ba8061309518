// Peer address record and its text form through inet_ntop.
#include "Network/IPAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>

namespace Lumen3D
{

namespace
{
// Layout of m_aucData: a 16-bit family at byte 0, a 16-bit port at byte 2, an IPv4 address at byte
// 4, and any other family's address from byte 8.
constexpr size_t OFFSET_FAMILY = 0;
constexpr size_t OFFSET_PORT = 2;
constexpr size_t OFFSET_IPV4 = 4;
constexpr size_t OFFSET_OTHER = 8;
} // namespace

CIPAddress::CIPAddress()
{
    memset(m_aucData, 0, sizeof(m_aucData));
}

void CIPAddress::SetIPv4(uint32_t uiAddress, uint16_t usPort)
{
    // Zeroing first leaves every byte past the IPv4 address cleared, so a record that held another
    // family keeps nothing of it.
    memset(m_aucData, 0, sizeof(m_aucData));
    uint16_t usFamily = IPADDRESS_FAMILY_IPV4;
    memcpy(m_aucData + OFFSET_FAMILY, &usFamily, sizeof(usFamily));
    memcpy(m_aucData + OFFSET_PORT, &usPort, sizeof(usPort));
    // Both values are stored in the caller's byte order, unchanged, and GetPort and GetIPv4 hand
    // them back the same way.
    memcpy(m_aucData + OFFSET_IPV4, &uiAddress, sizeof(uiAddress));
}

uint16_t CIPAddress::GetFamily() const
{
    uint16_t usFamily;
    memcpy(&usFamily, m_aucData + OFFSET_FAMILY, sizeof(usFamily));
    return usFamily;
}

uint16_t CIPAddress::GetPort() const
{
    uint16_t usPort;
    memcpy(&usPort, m_aucData + OFFSET_PORT, sizeof(usPort));
    return usPort;
}

uint32_t CIPAddress::GetIPv4() const
{
    // Any other family returns 0 instead of reading bytes laid out for that family.
    if (GetFamily() != IPADDRESS_FAMILY_IPV4)
        return 0;
    uint32_t uiAddress;
    memcpy(&uiAddress, m_aucData + OFFSET_IPV4, sizeof(uiAddress));
    return uiAddress;
}

bool CIPAddress::ToString(char* szBuffer, size_t uiBufferSize) const
{
    if (!szBuffer || uiBufferSize == 0)
        return false;
    char szScratch[SIZE];
    uint16_t usFamily = GetFamily();
    // The record's family 2 is IPv4 whatever the platform numbers AF_INET as.
    int iFamily = usFamily == IPADDRESS_FAMILY_IPV4 ? AF_INET : usFamily;
    const uint8_t* pAddress = m_aucData + (iFamily == AF_INET ? OFFSET_IPV4 : OFFSET_OTHER);
    if (!inet_ntop(iFamily, pAddress, szScratch, sizeof(szScratch)))
        return false;
    size_t uiLength = strnlen(szScratch, sizeof(szScratch));
    if (uiLength > uiBufferSize - 1)
        uiLength = uiBufferSize - 1;
    memcpy(szBuffer, szScratch, uiLength);
    szBuffer[uiLength] = '\0';
    return true;
}

} // namespace Lumen3D
