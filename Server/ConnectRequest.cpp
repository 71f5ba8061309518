// Reading the connect request.
#include "Server/ConnectRequest.h"

#include "Engine/Streams/BinaryReader.h"

#include <cstring>

namespace Lumen3D
{

bool IsVersionOlder(const tClientVersion& Version, const tClientVersion& Minimum)
{
    for (int i = 0; i < 4; ++i)
    {
        if (Version.m_auiParts[i] != Minimum.m_auiParts[i])
            return Version.m_auiParts[i] < Minimum.m_auiParts[i];
    }
    return false;
}

tConnectRequest::~tConnectRequest()
{
    // The password is a secret: do not leave it in freed memory.
    explicit_bzero(m_strPassword.data(), m_strPassword.capacity());
}

void ReadConnectRequest(Stream* pStream, tConnectRequest& Request)
{
    CBinaryReader Reader(pStream);
    if (!Reader.ReadUInt32(Request.m_uiProtocol))
        return;
    for (uint32_t& uiPart : Request.m_Version.m_auiParts)
    {
        if (!Reader.ReadUInt32(uiPart))
            return;
    }
    Request.m_bPasswordRead = Reader.ReadString(Request.m_strPassword);
    if (!Request.m_bPasswordRead)
    {
        explicit_bzero(Request.m_strPassword.data(), Request.m_strPassword.capacity());
        Request.m_strPassword.clear();
        return;
    }
    if (!Reader.ReadUInt16(Request.m_usNameLength))
        return;
    // A name of the wrong length is refused whatever follows it.
    if (Request.m_usNameLength < 1 || Request.m_usNameLength > MAX_NICKNAME_LENGTH)
        return;
    char szName[MAX_NICKNAME_LENGTH + 1] = {};
    if (!Reader.ReadBytes(szName, Request.m_usNameLength))
        return;
    Request.m_strName = szName; // up to the first zero byte
    Reader.ReadUInt8(Request.m_ucGame);
}

} // namespace Lumen3D
