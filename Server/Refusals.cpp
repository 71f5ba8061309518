// The table of refusals, and the one function that refuses a connection.
#include "Server/Refusals.h"

#include "Engine/Core/Context.h"
#include "Engine/Core/LogText.h"
#include "Network/DisconnectReason.h"
#include "Server/BaseServer.h"

namespace Lumen3D
{

namespace
{
// In the order of eRefusal.
constexpr tRefusal REFUSALS[] = {
    {DISCONNECT_BANNED, "BANNED"},
    {DISCONNECT_UNSUPPORTEDCLIENT, "UNSUPPORTED CLIENT"},
    {DISCONNECT_WRONGPASSWORD, "WRONG PASSWORD"},
    {DISCONNECT_INVALIDNICKNAME, "INVALID NICKNAME"},
    {DISCONNECT_UNSUPPORTEDENGINE, "WRONG GAME"},
    {DISCONNECT_NICKNAMEINUSE, "NICKNAME IN USE"},
    {DISCONNECT_FULL, "SERVER FULL"},
    {DISCONNECT_FULL, "SERVER BUSY"},
    {DISCONNECT_ANTICHEAT, "CRC CHECK FAILED"},
    {DISCONNECT_KICKED, "REFUSED BY SCRIPT"},
};
static_assert(sizeof(REFUSALS) / sizeof(REFUSALS[0]) == REFUSAL_COUNT, "one entry per refusal");
} // namespace

const tRefusal& GetRefusal(eRefusal eKind)
{
    return REFUSALS[eKind];
}

void CBaseServer::RefuseConnection(tPeerHandle pPeer, eRefusal eKind, const char* szSubject, const char* szDetail)
{
    const tRefusal& Refusal = GetRefusal(eKind);
    // The subject may be the name the client chose.
    const std::string strSubject = EscapeLogText(szSubject ? szSubject : "");
    if (szDetail)
        m_pContext->LogWarn("CONNECT: %s revoked connection [%s - %s]", strSubject.c_str(), Refusal.m_szTag, szDetail);
    else
        m_pContext->LogWarn("CONNECT: %s revoked connection [%s]", strSubject.c_str(), Refusal.m_szTag);
    DisconnectPeer(pPeer, Refusal.m_uiReason);
}

} // namespace Lumen3D
