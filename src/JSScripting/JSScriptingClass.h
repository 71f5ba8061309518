// CJSScriptingClass: the binding's data for one reflected class, kept in the
// class's binding slot: the engine class record its wrappers are made with and
// the class prototype (a CJSReferenceable without native object).
#pragma once

#include "JSEngine.h"

#include <cstddef>

namespace Lumen3D
{

class CBaseObject;
class CJSScripting;
class CJSReferenceable;
class ReflectedClass;

/// The reserved slot of a wrapper that points at its CJSReferenceable.
constexpr size_t WRAPPER_SLOT = 0;

/// An engine class record with its name. Engine objects made with it may outlive the class, so
/// it counts them and the binding deletes a retired record only once none is left.
struct SJSClassRecord
{
    static constexpr size_t NAME_SIZE = 64;

    JSClass m_Class; // first: the engine hands the record back as its JSClass
    char m_szName[NAME_SIZE];
    int m_iLiveObjects = 0;

    static SJSClassRecord* FromClass(const JSClass* pClass)
    {
        return reinterpret_cast<SJSClassRecord*>(const_cast<JSClass*>(pClass));
    }
};

class CJSScriptingClass
{
public:
    /// Data for a reflected class (null for "Referenceable", the root of all).
    CJSScriptingClass(CJSScripting* pBinding, ReflectedClass* pClass, const char* szName);
    /// The prototype's root goes; the record is retired while engine objects still use it.
    ~CJSScriptingClass();
    CJSScriptingClass(const CJSScriptingClass&) = delete;
    CJSScriptingClass& operator=(const CJSScriptingClass&) = delete;

    /// Makes the constructor and prototype (in the binding global's realm) under the parent's prototype.
    bool Initialise(JSContext* cx, CJSScriptingClass* pParent);
    /// Defines the methods and accessors of the reflected class on the prototype.
    bool PublishMembers(JSContext* cx);
    /// A new engine object of this class with the given prototype; null with an exception pending.
    JSObject* NewObject(JSContext* cx, JS::HandleObject Prototype);
    /// Ties the engine object to a native object that has no live wrapper; null when it has one.
    CJSReferenceable* Set(JSObject* pObject, CBaseObject* pNative);

    JSObject* GetPrototype() const;
    ReflectedClass* GetReflectedClass() const { return m_pClass; }
    const char* GetName() const { return m_pRecord->m_szName; }
    bool AllowsSubclasses() const { return m_bAllowSubclasses; }

    /// The destroy function of the binding slot.
    static void Destroy(void** ppData);
    /// True for the records of wrapper classes.
    static bool IsWrapperClass(const JSClass* pClass);

private:
    CJSScripting* m_pBinding;
    ReflectedClass* m_pClass;
    SJSClassRecord* m_pRecord;
    CJSReferenceable* m_pPrototype = nullptr;
    bool m_bAllowSubclasses = true;
};

} // namespace Lumen3D
