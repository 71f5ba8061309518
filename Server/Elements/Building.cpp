// The building's type and replication flags.
#include "Server/Elements/Building.h"

namespace Lumen3D
{

CServerBuilding::CServerBuilding(CNetObjectMgr* pManager) : CServerEntity(pManager)
{
    m_iType = ELEMENT_BUILDING;
    // Nobody syncs it: the server alone moves it.
    SetFlag(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC, false);
}

} // namespace Lumen3D
