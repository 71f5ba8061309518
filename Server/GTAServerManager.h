// ROZOVizovaManager: the game's replication manager. Beside the element registry
// of CNetObjectMgr it is the one factory of the game's element classes, which
// it makes with their defaults and the configured stream distances.
#pragma once

#include "Multiplayer/NetObjectMgr.h"

namespace Lumen3D
{

class CGameEvents;

/// How far elements stream in and out, from the configuration.
struct tStreamDistances
{
    float m_fStreamIn = 100.0f;
    float m_fStreamOut = 200.0f;
    float m_fPickupStreamIn = 50.0f;
    float m_fPickupStreamOut = 100.0f;
};

class ROZOVizovaManager : public CNetObjectMgr
{
public:
    ROZOVizovaManager(Context* pContext, bool bServer);

    /// A new, unregistered element of the class with this type code; null for codes of no class.
    CNetObject* Create(int32_t iType) override;

    void SetStreamDistances(const tStreamDistances& Distances) { m_Distances = Distances; }
    const tStreamDistances& GetStreamDistances() const { return m_Distances; }
    /// The game served (GAME_*): the sync records of some classes differ by game.
    void SetGameId(int32_t iGameId) { m_iGameId = iGameId; }
    int32_t GetGameId() const { return m_iGameId; }
    /// The game's script events, raised by the elements; null while no scripting runs.
    void SetGameEvents(CGameEvents* pEvents) { m_pGameEvents = pEvents; }
    CGameEvents* GetGameEvents() const { return m_pGameEvents; }

private:
    tStreamDistances m_Distances;
    int32_t m_iGameId = 0;
    CGameEvents* m_pGameEvents = nullptr;
};

} // namespace Lumen3D
