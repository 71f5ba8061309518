// Map loading: the vehicles and pickups of a resource's maps become server
// elements owned by that resource, so they go when it stops. Every other
// element of a map is for the clients and creates nothing here.
#include "Engine/Data/Chunk.h"
#include "Engine/Data/ElementChunk.h"
#include "Scripting/Resource.h"
#include "Server/Elements/Pickup.h"
#include "Server/Elements/Vehicle.h"
#include "Server/GTAServerManager.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <strings.h>

namespace Lumen3D
{

namespace
{

/// A number attribute, or the fallback attribute when the first is absent; false when neither is there.
bool ReadNumber(const CElementChunk& Element, const char* szName, const char* szFallback, double& dValue)
{
    const char* szText = Element.Attribute(szName);
    if (szText == nullptr && szFallback)
        szText = Element.Attribute(szFallback);
    if (szText == nullptr)
        return false;
    dValue = strtod(szText, nullptr);
    return true;
}

CVector3D ReadPosition(const CElementChunk& Element)
{
    double adValues[3] = {};
    ReadNumber(Element, "posX", "x", adValues[0]);
    ReadNumber(Element, "posY", "y", adValues[1]);
    ReadNumber(Element, "posZ", "z", adValues[2]);
    return {static_cast<float>(adValues[0]), static_cast<float>(adValues[1]), static_cast<float>(adValues[2])};
}

/// The model attribute as a decimal number; false when the map gives none.
bool ReadModel(const CElementChunk& Element, int32_t& iModel)
{
    const char* szText = Element.Attribute("model");
    if (szText == nullptr)
        return false;
    iModel = static_cast<int32_t>(strtol(szText, nullptr, 10));
    return true;
}

} // namespace

bool ROZOVizovaManager::LoadMap(CElementChunk* pChunk, CResource* pResource)
{
    if (pChunk == nullptr)
        return true;
    for (size_t i = 0; i < pChunk->GetChildCount(); ++i)
    {
        CChunk* pChild = pChunk->GetChild(i);
        if (pChild == nullptr || pChild->GetType() != CHUNK_ELEMENT)
            continue;
        const auto& Element = static_cast<const CElementChunk&>(*pChild);
        if (strcasecmp(Element.GetName().c_str(), "vehicle") == 0)
            LoadMapVehicle(Element, pResource);
        else if (strcasecmp(Element.GetName().c_str(), "pickup") == 0)
            LoadMapPickup(Element, pResource);
    }
    return true;
}

void ROZOVizovaManager::LoadMapVehicle(const CElementChunk& Element, CResource* pResource)
{
    Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(Create(ELEMENT_VEHICLE));
    auto* pVehicle = static_cast<CServerVehicle*>(pObject.Get());
    pVehicle->SetResource(pResource);
    CVector3D vecPosition = ReadPosition(Element);
    double dDegrees;
    if (ReadNumber(Element, "angle", "rotZ", dDegrees))
        pVehicle->SetHeading(static_cast<float>(dDegrees / 180.0 * std::numbers::pi));
    pVehicle->SetPosition(vecPosition);
    int32_t iModel;
    if (ReadModel(Element, iModel))
        pVehicle->SetModelIndex(iModel);
    RegisterNetObject(pVehicle);
}

void ROZOVizovaManager::LoadMapPickup(const CElementChunk& Element, CResource* pResource)
{
    Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(Create(ELEMENT_PICKUP));
    auto* pPickup = static_cast<CServerPickup*>(pObject.Get());
    pPickup->SetResource(pResource);
    pPickup->SetPosition(ReadPosition(Element));
    int32_t iModel;
    if (ReadModel(Element, iModel))
        pPickup->m_iModel = iModel;
    RegisterNetObject(pPickup);
}

} // namespace Lumen3D
