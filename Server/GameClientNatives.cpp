// What the game adds to the script class "Client": the interior the client's
// camera is in and whether the client may use trainers. Both are the client's
// own settings, so a change goes to that client alone.
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedClass.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketIds.h"
#include "Server/GTAServer.h"
#include "Server/GameNatives.h"
#include "Server/GamePackets.h"

namespace Lumen3D
{

namespace
{

/// `this` as a game client record; null after reporting the error.
CGTAClient* ThisGameClient(CNativeState* pState, void* pUserData)
{
    return pState->GetThisAs<CGTAClient>(static_cast<ROZOVizova*>(pUserData)->GetClientClass(), "Client");
}

void SendByte(CGTAClient* pClient, uint32_t uiPacketId, uint8_t ucValue)
{
    Packet Out(uiPacketId);
    CBinaryWriter(&Out).WriteUInt8(ucValue);
    pClient->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

bool FunctionClientGetCameraInterior(CNativeState* pState, int, void* pUserData)
{
    CGTAClient* pClient = ThisGameClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    pState->m_RVal.AddNumber(static_cast<int32_t>(pClient->m_ucCameraInterior));
    return true;
}

// Sent even when unchanged: the client's game may have moved its camera on its own since it last said.
bool FunctionClientSetCameraInterior(CNativeState* pState, int, void* pUserData)
{
    CGTAClient* pClient = ThisGameClient(pState, pUserData);
    int64_t iInterior;
    if (pClient == nullptr || !pState->CheckNumber(0, iInterior))
        return false;
    // The wire carries one byte; a larger number would silently become another interior.
    if (iInterior < 0 || iInterior > UINT8_MAX)
        return pState->Error("Expected %s for argument %d", "integer 0 to 255", 1);
    pClient->m_ucCameraInterior = static_cast<uint8_t>(iInterior);
    SendByte(pClient, PACKET_CAMERA_INTERIOR, pClient->m_ucCameraInterior);
    return true;
}

bool FunctionClientGetTrainers(CNativeState* pState, int, void* pUserData)
{
    CGTAClient* pClient = ThisGameClient(pState, pUserData);
    if (pClient == nullptr)
        return false;
    pState->m_RVal.AddBoolean(pClient->m_bTrainers);
    return true;
}

bool FunctionClientSetTrainers(CNativeState* pState, int, void* pUserData)
{
    CGTAClient* pClient = ThisGameClient(pState, pUserData);
    bool bTrainers;
    if (pClient == nullptr || !pState->CheckBoolean(0, bTrainers))
        return false;
    if (pClient->m_bTrainers != bTrainers)
    {
        pClient->m_bTrainers = bTrainers;
        SendByte(pClient, PACKET_TRAINERS, bTrainers ? 1 : 0);
    }
    return true;
}

} // namespace

void RegisterGameClientFunctions(ROZOVizova* pServer)
{
    ReflectedClass* pClass = pServer->GetClientClass();
    pClass->AddProperty(pServer, "cameraInterior", ARGUMENT_INTEGER, FunctionClientGetCameraInterior,
                        FunctionClientSetCameraInterior);
    pClass->AddProperty(pServer, "trainers", ARGUMENT_BOOLEAN, FunctionClientGetTrainers, FunctionClientSetTrainers);
}

} // namespace Lumen3D
