// ROZOVizovaManager: the game's replication manager. Beside the element registry
// of CNetObjectMgr it is the one factory of the game's element classes, which
// it makes with their defaults, their script classes and the configured stream
// distances, and it builds the vehicles and pickups of resource maps.
#pragma once

#include "Multiplayer/NetObjectMgr.h"

#include <unordered_map>

namespace Lumen3D
{

class CGameEvents;
class CVehicleColours;
class ReflectedClass;

/// How far elements stream in and out, from the configuration.
struct tStreamDistances
{
    float m_fStreamIn = 100.0f;
    float m_fStreamOut = 200.0f;
    float m_fPickupStreamIn = 50.0f;
    float m_fPickupStreamOut = 100.0f;
};

/// The script class of each element class, by type code.
class CElementClasses
{
public:
    void Set(int32_t iType, ReflectedClass* pClass) { m_Classes[iType] = pClass; }
    /// The class of exactly this type code, or null.
    ReflectedClass* Get(int32_t iType) const
    {
        auto it = m_Classes.find(iType);
        return it == m_Classes.end() ? nullptr : it->second;
    }

    /// The class of the flag views an element hands out.
    ReflectedClass* m_pNetObjectFlags = nullptr;

private:
    std::unordered_map<int32_t, ReflectedClass*> m_Classes;
};

class ROZOVizovaManager : public CNetObjectMgr
{
public:
    ROZOVizovaManager(Context* pContext, bool bServer);

    /// A new, unregistered element of the class with this type code; null for codes of no class.
    CNetObject* Create(int32_t iType) override;
    /// Creates the vehicles and pickups a map names, owned by the resource; other elements are not the server's.
    bool LoadMap(CElementChunk* pChunk, CResource* pResource) override;

    void SetStreamDistances(const tStreamDistances& Distances) { m_Distances = Distances; }
    const tStreamDistances& GetStreamDistances() const { return m_Distances; }
    /// The game served (GAME_*): the sync records of some classes differ by game.
    void SetGameId(int32_t iGameId) { m_iGameId = iGameId; }
    int32_t GetGameId() const { return m_iGameId; }
    /// The game's script events, raised by the elements; null while no scripting runs.
    void SetGameEvents(CGameEvents* pEvents) { m_pGameEvents = pEvents; }
    CGameEvents* GetGameEvents() const { return m_pGameEvents; }
    /// The script classes new elements report (the server's, registered before any element exists).
    void SetElementClasses(const CElementClasses* pClasses) { m_pClasses = pClasses; }
    /// The colour table vehicles draw from when their model changes; null leaves colours alone.
    void SetVehicleColours(CVehicleColours* pColours) { m_pVehicleColours = pColours; }
    CVehicleColours* GetVehicleColours() const { return m_pVehicleColours; }

private:
    void LoadMapVehicle(const CElementChunk& Element, CResource* pResource);
    void LoadMapPickup(const CElementChunk& Element, CResource* pResource);

    tStreamDistances m_Distances;
    int32_t m_iGameId = 0;
    CGameEvents* m_pGameEvents = nullptr;
    const CElementClasses* m_pClasses = nullptr;
    CVehicleColours* m_pVehicleColours = nullptr;
};

} // namespace Lumen3D
