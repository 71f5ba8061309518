// CServerObject: a movable world object (a barrier, a crate); it keeps the physical
// sync record and is never synced by a client on its own.
#pragma once

#include "Server/Elements/Physical.h"

namespace Lumen3D
{

class CServerObject : public CServerPhysical
{
public:
    explicit CServerObject(CNetObjectMgr* pManager);
};

} // namespace Lumen3D
