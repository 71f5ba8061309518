// The script constants of the server itself: its version, the game codes,
// the chat types and the reasons a client leaves, named as scripts see them.
#include "Engine/Data/DefineHandlers.h"
#include "Multiplayer/NetMachine.h"
#include "Network/DisconnectReason.h"
#include "Server/BaseServer.h"
#include "Server/ServerNatives.h"
#include "Server/Version.h"

namespace Lumen3D
{

namespace
{

struct tConstant
{
    const char* m_szName;
    int32_t m_iValue;
};

const tConstant SERVER_CONSTANTS[] = {
    {"SERVER_VERSION_MAJOR", SERVER_VERSION_MAJOR},
    {"SERVER_VERSION_MINOR", SERVER_VERSION_MINOR},
    {"SERVER_VERSION_PATCH", SERVER_VERSION_PATCH},
    {"GAME_UNKNOWN", 0},
    {"GAME_GTA_III", 1},
    {"GAME_GTA_VC", 2},
    {"GAME_GTA_SA", 3},
    {"GAME_GTA_IV", 5},
    {"GAME_GTA_IV_EFLC", 5},
    {"GAME_BULLY", 7},
    {"GAME_MAFIA_ONE", 10},
    {"GAME_MAFIA_TWO", 11},
    {"GAME_MAFIA_THREE", 12},
    {"GAME_MAFIA_ONE_DE", 13},
    {"CHAT_TYPE_NONE", CHAT_TYPE_NONE},
    {"CHAT_TYPE_CHAT", CHAT_TYPE_CHAT},
    {"CHAT_TYPE_INFO", CHAT_TYPE_INFO},
    {"CHAT_TYPE_DEBUG", CHAT_TYPE_DEBUG},
    {"INVALID_CLIENT_ID", INVALID_CLIENT_ID},
    {"INVALID_NETWORK_ID", INVALID_NETWORK_ID},
    {"DISCONNECT_TIMEOUT", DISCONNECT_TIMEOUT},
    {"DISCONNECT_FULL", DISCONNECT_FULL},
    {"DISCONNECT_UNSUPPORTEDCLIENT", DISCONNECT_UNSUPPORTEDCLIENT},
    {"DISCONNECT_UNSUPPORTEDENGINE", DISCONNECT_UNSUPPORTEDENGINE},
    {"DISCONNECT_WRONGPASSWORD", DISCONNECT_WRONGPASSWORD},
    {"DISCONNECT_UNSUPPORTEDEXECUTABLE", DISCONNECT_UNSUPPORTEDEXECUTABLE},
    {"DISCONNECT_GRACEFUL", DISCONNECT_GRACEFUL},
    {"DISCONNECT_BANNED", DISCONNECT_BANNED},
    {"DISCONNECT_FAILED", DISCONNECT_FAILED},
    {"DISCONNECT_INVALIDNICKNAME", DISCONNECT_INVALIDNICKNAME},
    {"DISCONNECT_CRASH", DISCONNECT_CRASH},
    {"DISCONNECT_PUBLICKEYMISMATCH", DISCONNECT_PUBLICKEYMISMATCH},
    {"DISCONNECT_NICKNAMEINUSE", DISCONNECT_NICKNAMEINUSE},
    {"DISCONNECT_KICKED", DISCONNECT_KICKED},
    {"DISCONNECT_ANTICHEAT", DISCONNECT_ANTICHEAT},
};

} // namespace

void RegisterServerConstants(CDefineHandlers* pDefines)
{
    for (const tConstant& Constant : SERVER_CONSTANTS)
        pDefines->Define(Constant.m_szName, Constant.m_iValue);
}

} // namespace Lumen3D
