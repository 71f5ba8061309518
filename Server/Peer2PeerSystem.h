/*
 * CPeer2PeerSystem: peds and vehicles that a client's own game made (traffic,
 * parked cars, pedestrians), offered to the server so that the other clients
 * see them too. While "synclocalentities" is on, an offer becomes an ordinary
 * element synced by the client that made it; it exists there already, so that
 * client is never sent its create record. Offers are held to a number per
 * client, and what an offer names beyond its own element (a syncer, a parent,
 * a name, a dimension) is not taken from it.
 */
#pragma once

#include "Network/NetServerEvents.h"

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

class CBinaryReader;
class CGTAClient;
class CNetMachine;
class CServerEntity;
class ROZOVizova;

/// Offer packets of client-made elements and the server's answer.
enum ePeer2PeerPacketId : uint32_t
{
    PACKET_OFFER_VEHICLE = 111,
    PACKET_OFFER_ANSWER = 112,
    PACKET_OFFER_PED = 116,
};

class CPeer2PeerSystem
{
public:
    /// How many of its elements a client may have the server hold at once.
    static constexpr size_t MAX_OFFERS_PER_CLIENT = 64;
    /// A vehicle of creation kind 1 or 3 closer than this to any entity is refused: it is already there.
    static constexpr float MIN_VEHICLE_SPACING = 10.0f;

    /// Registers the offer packets of verified clients.
    explicit CPeer2PeerSystem(ROZOVizova* pServer);

private:
    bool OnOfferPed(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnOfferVehicle(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    /// Reads an offer of an element class and takes it over or refuses it.
    bool ReadOffer(CGTAClient* pClient, int32_t iType, CBinaryReader& Reader);
    /// Whether a vehicle of this creation kind stands where an entity already is.
    bool IsTaken(CServerEntity* pVehicle) const;
    /// Packet 112: the element's type, the client's id and token, the new id (-1 refused).
    static void Answer(CGTAClient* pClient, int32_t iType, int32_t iLocalId, const uint8_t* pucToken, int32_t iNewId);

    ROZOVizova* m_pServer;
};

} // namespace Lumen3D
