// The factory of the game's element classes (maps: GTAServerManagerMaps.cpp).
#include "Server/GTAServerManager.h"

#include "Server/Elements/Blip.h"
#include "Server/Elements/Building.h"
#include "Server/Elements/Dummy.h"
#include "Server/Elements/Marker.h"
#include "Server/Elements/Object.h"
#include "Server/Elements/Pickup.h"
#include "Server/Elements/Player.h"
#include "Server/Elements/Train.h"

namespace Lumen3D
{

ROZOVizovaManager::ROZOVizovaManager(Context* pContext, bool bServer) : CNetObjectMgr(pContext, bServer) {}

// An unknown type returns null at once, so no object is allocated and no distances are set.
CNetObject* ROZOVizovaManager::Create(int32_t iType)
{
    CNetObject* pObject = nullptr;
    switch (iType)
    {
    case ELEMENT_PED:
        pObject = new CServerPed(this);
        break;
    case ELEMENT_PLAYER:
        pObject = new CServerPlayer(this);
        break;
    case ELEMENT_VEHICLE:
        pObject = new CServerVehicle(this);
        break;
    case ELEMENT_BLIP:
        pObject = new CServerBlip(this);
        break;
    case ELEMENT_OBJECT:
        pObject = new CServerObject(this);
        break;
    case ELEMENT_BUILDING:
        pObject = new CServerBuilding(this);
        break;
    case ELEMENT_TRAIN:
        pObject = new CServerTrain(this);
        break;
    case ELEMENT_PICKUP:
        pObject = new CServerPickup(this);
        break;
    case ELEMENT_MARKER:
        pObject = new CServerMarker(this);
        break;
    case ELEMENT_DUMMY:
        pObject = new CServerDummy(this);
        break;
    default:
        return nullptr;
    }
    // Pickups take the pickup pair of stream distances; every other type takes the general pair
    // set from the configuration.
    bool bPickup = iType == ELEMENT_PICKUP;
    pObject->m_fStreamInDistance = bPickup ? m_Distances.m_fPickupStreamIn : m_Distances.m_fStreamIn;
    pObject->m_fStreamOutDistance = bPickup ? m_Distances.m_fPickupStreamOut : m_Distances.m_fStreamOut;
    // Without a class table the element is created without a reflected class.
    if (m_pClasses)
        pObject->SetReflectedClass(m_pClasses->Get(iType));
    return pObject;
}

} // namespace Lumen3D
