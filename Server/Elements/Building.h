// CServerBuilding: a fixed piece of the map; only its matrix is replicated.
#pragma once

#include "Server/Elements/Entity.h"

namespace Lumen3D
{

class CServerBuilding : public CServerEntity
{
public:
    explicit CServerBuilding(CNetObjectMgr* pManager);
};

} // namespace Lumen3D
