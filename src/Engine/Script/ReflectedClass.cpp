// Registration and lookup on a reflected class, and the binding slots.
#include "Engine/Script/ReflectedClass.h"

#include "Engine/Core/Error.h"

#include <string>

namespace Lumen3D
{

ReflectedClass::ReflectedClass(std::string_view Name, ReflectedClass* pBaseClass)
    : m_strName(Name), m_pBaseClass(pBaseClass)
{
}

ReflectedClass::~ReflectedClass()
{
    // Clearing also runs the destroy callback of every binding slot.
    Clear();
}

bool ReflectedClass::IsA(const ReflectedClass* pOther) const
{
    if (pOther == nullptr)
        return false;
    // The walk includes this class itself. With A as the base of B and B the base of C, C.IsA(A)
    // and C.IsA(C) are true, B.IsA(C) is false, and null is always false.
    for (const ReflectedClass* pClass = this; pClass; pClass = pClass->m_pBaseClass)
        if (pClass == pOther)
            return true;
    return false;
}

void ReflectedClass::RegisterConstructor(std::string_view TypeString, tNativeFunction pfnNative, void* pUserData)
{
    RegisterConstructor(ScriptFunction(m_strName, TypeString, pfnNative), pUserData);
}

void ReflectedClass::RegisterConstructor(const ScriptFunction& Function, void* pUserData)
{
    m_Constructor = Function;
    // The constructor always takes the class's name, whatever name the given function has.
    m_Constructor.m_strName = m_strName;
    m_pConstructorUserData = pUserData;
}

ReflectedFunction* ReflectedClass::RegisterFunction(std::string_view Name, std::string_view TypeString,
                                                    tNativeFunction pfnNative, void* pUserData, int iFlags)
{
    return RegisterFunction(ScriptFunction(Name, TypeString, pfnNative), pUserData, iFlags);
}

ReflectedFunction* ReflectedClass::RegisterFunction(const ScriptFunction& Function, void* pUserData, int iFlags)
{
    // Functions are kept in registration order and owned here, so the returned pointer stays valid
    // through later registrations until Clear. Duplicate names are kept, and GetFunction returns
    // the first one found, searching the most derived class first.
    m_Functions.push_back(std::make_unique<ReflectedFunction>(Function, pUserData, iFlags));
    return m_Functions.back().get();
}

ReflectedProperty* ReflectedClass::AddProperty(void* pUserData, std::string_view Name, uint8_t ucType,
                                               tNativeFunction pfnGetter, tNativeFunction pfnSetter)
{
    // Accessors of class properties are methods: no name, type string "t".
    ScriptFunction Getter, Setter;
    // A missing accessor leaves its ScriptFunction default-constructed.
    if (pfnGetter)
        Getter = ScriptFunction("", "t", pfnGetter);
    if (pfnSetter)
        Setter = ScriptFunction("", "t", pfnSetter);
    return AddProperty(pUserData, Name, ucType, Getter, Setter);
}

ReflectedProperty* ReflectedClass::AddProperty(void* pUserData, std::string_view Name, uint8_t ucType,
                                               const ScriptFunction& Getter, const ScriptFunction& Setter)
{
    // Property pointers stay valid until Clear, as function pointers do.
    m_Properties.push_back(std::make_unique<ReflectedProperty>(Name, ucType, Getter, Setter, pUserData));
    return m_Properties.back().get();
}

void ReflectedClass::RegisterClone(const ScriptFunction& Function, void* pUserData)
{
    // Registering again replaces the handler; Move and ToString work the same way.
    m_Clone = Function;
    m_pCloneUserData = pUserData;
}

void ReflectedClass::RegisterMove(const ScriptFunction& Function, void* pUserData)
{
    m_Move = Function;
    m_pMoveUserData = pUserData;
}

void ReflectedClass::RegisterToString(const ScriptFunction& Function, void* pUserData)
{
    m_ToString = Function;
    m_pToStringUserData = pUserData;
}

ReflectedProperty* ReflectedClass::GetProperty(std::string_view Name) const
{
    // The search runs from the most derived class to the base, so a derived property hides a base
    // one of the same name.
    for (const ReflectedClass* pClass = this; pClass; pClass = pClass->m_pBaseClass)
        for (const auto& pProperty : pClass->m_Properties)
            if (pProperty->m_strName == Name)
                return pProperty.get();
    std::string strName(Name);
    // Unlike GetFunction, a failed property lookup records an error message.
    SetError("Property %s not found.", strName.c_str());
    return nullptr;
}

ReflectedFunction* ReflectedClass::GetFunction(std::string_view Name) const
{
    for (const ReflectedClass* pClass = this; pClass; pClass = pClass->m_pBaseClass)
        for (const auto& pFunction : pClass->m_Functions)
            if (pFunction->GetName() == Name)
                return pFunction.get();
    return nullptr;
}

void* ReflectedClass::GetBindingData(uint32_t uiVMId) const
{
    // Only the used slots, 0 up to the count, are searched.
    for (int i = 0; i < m_iBindingSlotCount; ++i)
        if (m_BindingSlots[i].m_uiVMId == uiVMId)
            return m_BindingSlots[i].m_pData;
    return nullptr;
}

bool ReflectedClass::AddBindingData(uint32_t uiVMId, tBindingDataDestroy pfnDestroy, void* pData)
{
    // Fails when all slots are used or the VM already has one; an existing slot is never
    // overwritten.
    if (m_iBindingSlotCount >= MAX_BINDING_SLOTS)
        return false;
    for (int i = 0; i < m_iBindingSlotCount; ++i)
        if (m_BindingSlots[i].m_uiVMId == uiVMId)
            return false;
    m_BindingSlots[m_iBindingSlotCount++] = {uiVMId, pfnDestroy, pData};
    return true;
}

bool ReflectedClass::RemoveBindingData(uint32_t uiVMId)
{
    for (int i = 0; i < m_iBindingSlotCount; ++i)
    {
        if (m_BindingSlots[i].m_uiVMId != uiVMId)
            continue;
        // The slot is copied out, later slots move down to keep the used ones contiguous, and the
        // freed last slot is cleared. Only then is destroy called on the copy. Removing B from [A,
        // B, C] leaves [A, C] with a count of 2.
        tBindingSlot Slot = m_BindingSlots[i];
        for (int j = i + 1; j < m_iBindingSlotCount; ++j)
            m_BindingSlots[j - 1] = m_BindingSlots[j];
        m_BindingSlots[--m_iBindingSlotCount] = tBindingSlot{};
        if (Slot.m_pfnDestroy)
            Slot.m_pfnDestroy(&Slot.m_pData);
        return true;
    }
    return false;
}

void ReflectedClass::Clear()
{
    // Each handler and its user data are reset together.
    m_Constructor.Reset();
    m_pConstructorUserData = nullptr;
    m_Clone.Reset();
    m_pCloneUserData = nullptr;
    m_Move.Reset();
    m_pMoveUserData = nullptr;
    m_ToString.Reset();
    m_pToStringUserData = nullptr;
    // Pointers that registration returned become invalid here.
    m_Functions.clear();
    m_Properties.clear();
    for (int i = 0; i < m_iBindingSlotCount; ++i)
    {
        tBindingSlot& Slot = m_BindingSlots[i];
        if (Slot.m_pfnDestroy)
            Slot.m_pfnDestroy(&Slot.m_pData);
        Slot = tBindingSlot{};
    }
    // With the count back at 0 and every handler reset, a second Clear, such as the one in the
    // destructor, finds nothing more to destroy.
    m_iBindingSlotCount = 0;
}

} // namespace Lumen3D
