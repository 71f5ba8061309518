// CBaseObject: the reference-counted object that scripts can see. It can be
// referred to weakly (every Weak<T> pointing at it is emptied when it dies) and
// carries one attachment slot per script binding and for the plug-in interface.
#pragma once

#include "Engine/Objects/RefCounted.h"
#include "Engine/Objects/WeakReferenceSet.h"

namespace Lumen3D
{

class ReflectedClass;
class CArgument;

/// Data a binding attaches to an object; owned and deleted by the object.
class IUserData
{
public:
    virtual ~IUserData() = default;
    /// True while the attachment must keep the object alive (a live script wrapper).
    virtual bool Destruct() { return false; }
};

/// Which binding an attachment slot belongs to.
enum eUserDataSlot
{
    USERDATA_PLUGIN = 0,
    USERDATA_LUA = 1,
    USERDATA_JAVASCRIPT = 2,
    USERDATA_SQUIRREL = 3,
    USERDATA_SLOT_COUNT = 4,
};

/// A script-visible, weakly referable, reference-counted object.
class CBaseObject : public CRefCounted
{
public:
    CBaseObject() = default;
    ~CBaseObject() override;

    int32_t Release() override;

    /// The reflected class scripts see for this object (the assigned one by default).
    virtual ReflectedClass* GetReflectedClass() { return m_pReflectedClass; }
    /// The script value standing for this object; defined with the script values.
    virtual CArgument* CreateArgument();

    /// Registers the address of a weak pointer variable that refers to this object.
    void CreateReference(void** ppRef) { m_WeakRefs.Insert(ppRef); }
    /// Unregisters a weak pointer variable; unknown addresses are ignored.
    void RemoveReference(void** ppRef) { m_WeakRefs.Erase(ppRef); }
    /// Empties every weak reference to this object now, before it dies: an owner that takes it out of the
    /// world (an element destroyed while scripts still hold it) leaves no one looking at it weakly.
    void ClearWeakReferences() { m_WeakRefs.ClearAll(); }
    /// Marks the object as being destroyed and deletes it.
    void Obliterate();

    bool IsBeingDestroyed() const { return m_bDestroying; }
    void SetReflectedClass(ReflectedClass* pClass) { m_pReflectedClass = pClass; }

    IUserData* GetUserData(eUserDataSlot eSlot) const { return m_pUserData[eSlot]; }
    /// Replaces an attachment; the previous one is deleted.
    void SetUserData(eUserDataSlot eSlot, IUserData* pData);

    /// Opaque wrapper that the plug-in interface creates on demand; not owned here.
    void* m_pPluginWrapper = nullptr;

private:
    bool m_bDestroying = false;
    IUserData* m_pUserData[USERDATA_SLOT_COUNT] = {};
    CWeakReferenceSet m_WeakRefs;
    ReflectedClass* m_pReflectedClass = nullptr;
};

} // namespace Lumen3D
