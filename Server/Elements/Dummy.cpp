// The dummy's position, kept on the server only.
#include "Server/Elements/Dummy.h"

namespace Lumen3D
{

// Turns off both syncer search and sync records, so the position set here never leaves the server;
// only distance streaming stays on.
CServerDummy::CServerDummy(CNetObjectMgr* pManager) : CNetObject(pManager)
{
    m_iType = ELEMENT_DUMMY;
    SetFlag(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_ONLY_SYNC_IF_DETACHED, false);
    SetFlag(NETOBJECT_DISTANCE_STREAMING, true);
}

// Stores the value only; no packet is sent.
bool CServerDummy::SetPosition(const CVector3D& vecPosition)
{
    m_vecPosition = vecPosition;
    return true;
}

bool CServerDummy::GetPosition(CVector3D& vecPosition)
{
    vecPosition = m_vecPosition;
    return true;
}

} // namespace Lumen3D
