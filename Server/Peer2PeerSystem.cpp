// Offers of client-made peds and vehicles: reading them with the elements' own
// readers, the per-client limit, the refusal of vehicles that are already there,
// and the answer.
#include "Server/Peer2PeerSystem.h"

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Multiplayer/PacketTable.h"
#include "Server/Elements/Entity.h"
#include "Server/GTAServer.h"

#include <algorithm>
#include <cmath>

namespace Lumen3D
{

namespace
{
constexpr size_t TOKEN_SIZE = 8;
// Creation kinds of vehicles that the game may place where one already stands.
constexpr uint8_t CREATION_KIND_PLACED = 1;
constexpr uint8_t CREATION_KIND_PLACED_TOO = 3;
} // namespace

CPeer2PeerSystem::CPeer2PeerSystem(ROZOVizova* pServer) : m_pServer(pServer)
{
    CPacketTable& Table = pServer->GetPacketTable();
    Table.Register<&CPeer2PeerSystem::OnOfferPed>(CLIENT_STAGE_VERIFIED, PACKET_OFFER_PED, "ped offer", this);
    Table.Register<&CPeer2PeerSystem::OnOfferVehicle>(CLIENT_STAGE_VERIFIED, PACKET_OFFER_VEHICLE, "vehicle offer",
                                                      this);
}

bool CPeer2PeerSystem::OnOfferPed(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    // Every client record of the game server is a CGTAClient (NewMachine).
    return ReadOffer(static_cast<CGTAClient*>(pClient), ELEMENT_PED, Reader);
}

bool CPeer2PeerSystem::OnOfferVehicle(tPeerHandle, CNetMachine* pClient, CBinaryReader& Reader)
{
    return ReadOffer(static_cast<CGTAClient*>(pClient), ELEMENT_VEHICLE, Reader);
}

void CPeer2PeerSystem::Answer(CGTAClient* pClient, int32_t iType, int32_t iLocalId, const uint8_t* pucToken,
                              int32_t iNewId)
{
    Packet Out(PACKET_OFFER_ANSWER);
    CBinaryWriter Writer(&Out);
    Writer.WriteInt32(iType);
    Writer.WriteInt32(iLocalId);
    Writer.WriteBytes(pucToken, TOKEN_SIZE);
    Writer.WriteInt32(iNewId);
    pClient->SendPacket(Out, PACKET_PRIORITY_LOW, PACKET_FLAG_RELIABLE, PACKET_CHANNEL_DEFAULT);
}

bool CPeer2PeerSystem::IsTaken(CServerEntity* pVehicle) const
{
    if (pVehicle->m_ucCreationKind != CREATION_KIND_PLACED && pVehicle->m_ucCreationKind != CREATION_KIND_PLACED_TOO)
        return false;
    CVector3D vecOffered;
    pVehicle->GetPosition(vecOffered);
    bool bTaken = false;
    m_pServer->GetObjectMgr()->ForEachObject(ELEMENT_ENTITY,
                                             [&](CNetObject* pObject)
                                             {
                                                 CVector3D vecPosition;
                                                 if (bTaken || !pObject->GetPosition(vecPosition))
                                                     return;
                                                 float dx = vecPosition.x - vecOffered.x;
                                                 float dy = vecPosition.y - vecOffered.y;
                                                 float dz = vecPosition.z - vecOffered.z;
                                                 bTaken = std::sqrt(dx * dx + dy * dy + dz * dz) < MIN_VEHICLE_SPACING;
                                             });
    return bTaken;
}

bool CPeer2PeerSystem::ReadOffer(CGTAClient* pClient, int32_t iType, CBinaryReader& Reader)
{
    if (!m_pServer->GetGameSettings().m_bSyncLocalEntities)
        return true;
    int32_t iLocalId;
    uint8_t aucToken[TOKEN_SIZE];
    if (!Reader.ReadInt32(iLocalId) || !Reader.ReadBytes(aucToken, TOKEN_SIZE))
        return false;

    std::erase_if(pClient->m_OfferedElements, [](const Weak<CNetObject>& pOffered) { return !pOffered; });
    if (pClient->m_OfferedElements.size() >= MAX_OFFERS_PER_CLIENT)
    {
        Answer(pClient, iType, iLocalId, aucToken, INVALID_NETWORK_ID);
        return true;
    }

    CNetObjectMgr* pObjects = m_pServer->GetObjectMgr();
    Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(pObjects->Create(iType));
    if (!pObject)
        return false;
    auto* pEntity = static_cast<CServerEntity*>(pObject.Get());
    Stream* pStream = Reader.GetStream();
    // The sync part is read with the offering client as syncer: a ped it seats in a vehicle must be one it has.
    pObject->SetSyncer(pClient, false);
    if (!pObject->ReadCreatePacket(pStream))
        return false;
    // The client's game made the element for itself: it syncs it whoever the record names, and it may not
    // hang it below another element.
    pObject->SetSyncer(pClient, false);
    if (pObject->GetPendingParentId() != INVALID_NETWORK_ID || !pObject->ReadSyncPacket(pStream))
        return false;
    // Names are the scripts' to give (a client's name would take another element's place), and the element
    // lives where its maker is.
    pObject->SetName(nullptr);
    int32_t iDimension = pClient->GetDimension();
    pObject->SetDimension(iDimension == -1 ? 0 : iDimension);
    pEntity->m_iClientLocalId = iLocalId;
    pObject->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT, true);

    if (iType == ELEMENT_VEHICLE && IsTaken(pEntity))
    {
        Answer(pClient, iType, iLocalId, aucToken, INVALID_NETWORK_ID);
        return true;
    }
    if (!pObjects->RegisterNetObject(pObject.Get()))
        return true;
    pClient->m_OfferedElements.emplace_back(pObject.Get());
    Answer(pClient, iType, iLocalId, aucToken, pObject->GetId());
    pObject->SetCreatedFor(pClient, true);
    return true;
}

} // namespace Lumen3D
