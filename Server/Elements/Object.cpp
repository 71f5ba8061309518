// The object's type and replication flags.
#include "Server/Elements/Object.h"

namespace Lumen3D
{

CServerObject::CServerObject(CNetObjectMgr* pManager) : CServerPhysical(pManager)
{
    m_iType = ELEMENT_OBJECT;
    // Nobody syncs it: the server alone moves it.
    SetFlag(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC, false);
}

} // namespace Lumen3D
