// The server's network event handlers: adding and removing them by name, the
// dispatch of an event a client sent (packet 10) and the building and sending
// of the events scripts trigger.
#include "Multiplayer/NetworkHandlers.h"

#include "Engine/Core/Context.h"
#include "Engine/Hashes/CRC32Hash.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/PacketIds.h"
#include "Multiplayer/PacketTable.h"
#include "Network/NetServer.h"

#include <string>

namespace Lumen3D
{

namespace
{
// Event names longer than this are no names a client script could have meant.
constexpr uint32_t MAX_EVENT_NAME_LENGTH = 1024;
} // namespace

uint32_t CNetworkHandlers::GetKey(std::string_view Name)
{
    return HashName(Name, true);
}

void CNetworkHandlers::AddHandler(std::string_view Name, CFunction* pFunction, CResource* pResource)
{
    uint32_t uiKey = GetKey(Name);
    m_Handlers.Add(uiKey,
                   Strong<CScriptNetworkHandler>::Adopt(new CScriptNetworkHandler(this, pResource, uiKey, pFunction)),
                   pResource);
}

size_t CNetworkHandlers::RemoveHandlers(std::string_view Name, CResource* pResource)
{
    uint32_t uiKey = GetKey(Name);
    if (pResource == nullptr)
        return m_Handlers.RemoveKey(uiKey);
    return m_Handlers.RemoveIf(uiKey, [pResource](const CScriptNetworkHandler&, const CResource* pOwner)
                               { return pOwner == pResource; });
}

size_t CNetworkHandlers::GetHandlerCount(std::string_view Name) const
{
    const auto* pList = m_Handlers.Find(GetKey(Name));
    return pList ? pList->GetSize() : 0;
}

size_t CNetworkHandlers::Dispatch(CBaseObject* pSource, std::string_view Name, const CArgumentArray& Arguments)
{
    const uint32_t uiKey = GetKey(Name);
    if (m_Handlers.Find(uiKey) == nullptr)
        return 0;
    // One list of arguments for every handler: the bindings only read it, each making its own values.
    CArgumentArray CallArguments(Arguments.GetCount() + 1);
    if (m_bPassSource)
        CallArguments.AddObject(pSource);
    for (const CArgument* pValue : Arguments)
        CallArguments.Add(pValue);
    return m_Handlers.Dispatch(uiKey, [&](CScriptNetworkHandler& Handler) { Handler.Execute(CallArguments); });
}

bool CNetworkHandlers::RegisterPackets(CPacketTable& Table)
{
    return Table.Register<&CNetworkHandlers::ReceivePacket>(CLIENT_STAGE_VERIFIED, PACKET_NETWORK_EVENT,
                                                            "network event", this);
}

bool CNetworkHandlers::ReceivePacket(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    std::string strName;
    if (!Reader.ReadString(strName, MAX_EVENT_NAME_LENGTH))
        return false;
    // Element references resolve to nothing until the element registry exists.
    auto pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray());
    if (!pArguments->Read(Reader.GetStream()))
    {
        if (Context* pContext = GetContext())
            pContext->LogWarn("Failed to read network arguments for network event %s.", strName.c_str());
        return false;
    }
    if (m_Handlers.Find(GetKey(strName)) == nullptr)
    {
        if (Context* pContext = GetContext())
            pContext->LogWarn("Network event %s not bound serverside", strName.c_str());
        return true;
    }
    Dispatch(pClient, strName, *pArguments);
    return true;
}

bool CNetworkHandlers::BuildPacket(Packet& Out, std::string_view Name, const CArgumentArray& Arguments, size_t uiFirst)
{
    size_t uiCount = Arguments.GetCount() > uiFirst ? Arguments.GetCount() - uiFirst : 0;
    if (uiCount > ARGUMENT_MAX_ARRAY_ELEMENTS)
        return false;
    CBinaryWriter Writer(&Out);
    if (!Writer.WriteString(Name))
        return false;
    if (!Writer.WriteUInt8(static_cast<uint8_t>(uiCount)))
        return false;
    // A value without a wire form ends the list; the count still says how many were meant,
    // so the receiver refuses the event rather than seeing fewer values.
    for (size_t i = uiFirst; i < Arguments.GetCount(); ++i)
    {
        const CArgument* pValue = Arguments.Get(i);
        if (!Writer.WriteUInt8(pValue->GetType()) || !pValue->Write(&Out))
            break;
    }
    return true;
}

bool CNetworkHandlers::Send(const Packet& Out, CNetMachine* pClient, bool bReliable)
{
    if (pClient)
        return pClient->SendPacket(Out, PACKET_PRIORITY_LOW, bReliable ? PACKET_FLAG_RELIABLE : PACKET_FLAG_NONE,
                                   PACKET_CHANNEL_DEFAULT);
    if (m_pNetServer == nullptr)
        return false;
    return m_pNetServer->SendEveryonePacket(
        Out, PACKET_PRIORITY_LOW, bReliable ? PACKET_FLAG_RELIABLE | PACKET_FLAG_EVERYONE : PACKET_FLAG_EVERYONE,
        PACKET_CHANNEL_DEFAULT);
}

} // namespace Lumen3D
