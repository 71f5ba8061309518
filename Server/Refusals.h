/*
 * The ways the server turns a connection away, each with the reason code the
 * client is sent off with and the text in brackets of its warning line:
 *
 *   CONNECT: <address or name> revoked connection [<tag>]
 *   CONNECT: <address or name> revoked connection [<tag> - <detail>]
 *
 * This is the one place that pairs a refusal with its code and its text;
 * CBaseServer::RefuseConnection logs the line and ends the connection.
 */
#pragma once

#include <cstdint>

namespace Lumen3D
{

enum eRefusal : uint8_t
{
    REFUSAL_BANNED,
    REFUSAL_UNSUPPORTED_CLIENT,
    REFUSAL_WRONG_PASSWORD,
    REFUSAL_INVALID_NICKNAME,
    REFUSAL_WRONG_GAME,
    REFUSAL_NICKNAME_IN_USE,
    REFUSAL_SERVER_FULL,
    /// Too many join passwords wait for their check; the client may try again.
    REFUSAL_SERVER_BUSY,
    /// The game file check failed (the detail names the failing file, when there is one).
    REFUSAL_CRC_CHECK_FAILED,
    /// A script's OnPlayerConnect turned the address away.
    REFUSAL_REFUSED_BY_SCRIPT,
    REFUSAL_COUNT,
};

struct tRefusal
{
    /// The disconnect reason code (eDisconnectReason).
    uint32_t m_uiReason;
    /// The text in brackets of the warning line.
    const char* m_szTag;
};

/// The reason code and bracket text of a refusal (eKind below REFUSAL_COUNT).
const tRefusal& GetRefusal(eRefusal eKind);

} // namespace Lumen3D
