/*
 * Fuzz target: the first thing a client sends. The packet header is checked
 * first; when it passes, the connect request body is read from just after it,
 * and when it does not, the whole input is read as a body, so mutations that
 * break the magic still reach the body reader.
 */
#include "FuzzSupport.h"
#include "FuzzTarget.h"

#include "Network/Packet.h"
#include "Server/ConnectRequest.h"

#include <cstring>

namespace Lumen3D::Fuzz
{

void FuzzConnectRequest(const uint8_t* pData, size_t uiSize)
{
    Strong<Stream> pInput = InputStream(pData, uiSize);
    uint32_t uiId = 0;
    if (!ReadPacketHeader(pInput.Get(), uiId))
    {
        FUZZ_CHECK(uiSize < PACKET_HEADER_SIZE || memcmp(pData, &PACKET_MAGIC, 4) != 0);
        pInput = InputStream(pData, uiSize);
    }
    tConnectRequest Request;
    ReadConnectRequest(pInput.Get(), Request);
    FUZZ_CHECK(Request.m_bPasswordRead || Request.m_strPassword.empty());
    FUZZ_CHECK(Request.m_strName.size() <= MAX_NICKNAME_LENGTH);
    FUZZ_CHECK(Request.m_strName.find('\0') == std::string::npos);
    FUZZ_CHECK(Request.m_strPassword.size() <= uiSize);
}

} // namespace Lumen3D::Fuzz

LUMEN_FUZZ_ENTRY(FuzzConnectRequest)
