// CNetObjectFlagsView: what scripts get from an element's "netFlags": a live
// view of the element's replication flags. It holds the element weakly, so a
// script that keeps the view does not keep a destroyed element alive.
#pragma once

#include "Engine/Objects/BaseObject.h"
#include "Engine/Objects/Weak.h"
#include "Multiplayer/NetObject.h"

namespace Lumen3D
{

class CNetObjectFlagsView : public CBaseObject
{
public:
    CNetObjectFlagsView(CNetObject* pObject, ReflectedClass* pClass) : m_pObject(pObject) { SetReflectedClass(pClass); }

    /// The element, or null once it is gone.
    CNetObject* GetObject() const { return m_pObject.Get(); }

private:
    Weak<CNetObject> m_pObject;
};

} // namespace Lumen3D
