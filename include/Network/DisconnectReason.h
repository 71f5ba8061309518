/*
 * Disconnect reason codes. They travel as ENet's 32-bit disconnect data in both
 * directions, and scripts see them as the DISCONNECT_ constants.
 */
#pragma once

#include <cstdint>

namespace Lumen3D
{

enum eDisconnectReason : uint32_t
{
    DISCONNECT_TIMEOUT = 0,
    DISCONNECT_FULL = 1,
    DISCONNECT_UNSUPPORTEDCLIENT = 2,
    DISCONNECT_UNSUPPORTEDENGINE = 3,
    DISCONNECT_WRONGPASSWORD = 4,
    DISCONNECT_UNSUPPORTEDEXECUTABLE = 5,
    DISCONNECT_GRACEFUL = 6,
    DISCONNECT_BANNED = 7,
    DISCONNECT_FAILED = 8,
    DISCONNECT_INVALIDNICKNAME = 9,
    DISCONNECT_CRASH = 10,
    DISCONNECT_PUBLICKEYMISMATCH = 11,
    DISCONNECT_NICKNAMEINUSE = 12,
    DISCONNECT_KICKED = 13,
    DISCONNECT_ANTICHEAT = 14,
};

} // namespace Lumen3D
