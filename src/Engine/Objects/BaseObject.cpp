// Destruction rules of script-visible objects: weak references are emptied and
// binding attachments deleted before the object's memory goes.
#include "Engine/Objects/BaseObject.h"

namespace Lumen3D
{

CBaseObject::~CBaseObject()
{
    m_bDestroying = true;
    m_WeakRefs.ClearAll();
    for (IUserData*& pData : m_pUserData)
    {
        delete pData;
        pData = nullptr;
    }
}

int32_t CBaseObject::Release()
{
    int32_t iCount = DecrementRef();
    if (iCount > 0)
        return iCount;
    if (m_bDestroying)
        return 0;
    // A live JavaScript wrapper owns the object from here on and destroys it when finalised.
    IUserData* pScript = m_pUserData[USERDATA_JAVASCRIPT];
    if (pScript && pScript->Destruct())
        return 0;
    Obliterate();
    return 0;
}

void CBaseObject::Obliterate()
{
    m_bDestroying = true;
    delete this;
}

void CBaseObject::SetUserData(eUserDataSlot eSlot, IUserData* pData)
{
    if (m_pUserData[eSlot] == pData)
        return;
    delete m_pUserData[eSlot];
    m_pUserData[eSlot] = pData;
}

} // namespace Lumen3D
