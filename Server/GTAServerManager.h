// ROZOVizovaManager: the game's replication manager. Beside the element registry
// of CNetObjectMgr it is the one factory of the game's element classes, which
// it makes with their defaults and the configured stream distances.
#pragma once

#include "Multiplayer/NetObjectMgr.h"

namespace Lumen3D
{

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

private:
    tStreamDistances m_Distances;
};

} // namespace Lumen3D
