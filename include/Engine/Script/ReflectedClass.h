// ReflectedClass: one script-visible class of the reflection tree: its name,
// single base class, constructor, the clone/move/text specials, methods and
// properties, and the per-binding slots in which each language binding keeps
// what it built for the class in its VM.
#pragma once

#include "Engine/Script/ReflectedFunction.h"

#include <memory>
#include <string_view>
#include <vector>

namespace Lumen3D
{

/// Releases a binding's per-class data; handed the address of the data pointer.
using tBindingDataDestroy = void (*)(void** ppData);

/// One binding's data for a class, keyed by that binding's VM id.
struct tBindingSlot
{
    uint32_t m_uiVMId = 0;
    tBindingDataDestroy m_pfnDestroy = nullptr;
    void* m_pData = nullptr;
};

class ReflectedClass
{
public:
    static constexpr int MAX_BINDING_SLOTS = 16;

    ReflectedClass(std::string_view Name, ReflectedClass* pBaseClass);
    ~ReflectedClass();
    ReflectedClass(const ReflectedClass&) = delete;
    ReflectedClass& operator=(const ReflectedClass&) = delete;

    const std::string& GetName() const { return m_strName; }
    ReflectedClass* GetBaseClass() const { return m_pBaseClass; }
    /// True when this class is the other one or derives from it.
    bool IsA(const ReflectedClass* pOther) const;

    /// Sets the constructor; it is named after the class.
    void RegisterConstructor(std::string_view TypeString, tNativeFunction pfnNative, void* pUserData);
    void RegisterConstructor(const ScriptFunction& Function, void* pUserData);
    /// Adds a method (type strings of methods normally start with 't').
    ReflectedFunction* RegisterFunction(std::string_view Name, std::string_view TypeString, tNativeFunction pfnNative,
                                        void* pUserData, int iFlags = 0);
    ReflectedFunction* RegisterFunction(const ScriptFunction& Function, void* pUserData, int iFlags = 0);
    /// Adds a property; without setter it is read-only.
    ReflectedProperty* AddProperty(void* pUserData, std::string_view Name, uint8_t ucType, tNativeFunction pfnGetter,
                                   tNativeFunction pfnSetter);
    ReflectedProperty* AddProperty(void* pUserData, std::string_view Name, uint8_t ucType, const ScriptFunction& Getter,
                                   const ScriptFunction& Setter);
    /// Installs the special functions ("clone", "move", "toString", type string "t").
    void RegisterClone(const ScriptFunction& Function, void* pUserData);
    void RegisterMove(const ScriptFunction& Function, void* pUserData);
    void RegisterToString(const ScriptFunction& Function, void* pUserData);
    void RegisterClone(tNativeFunction pfnNative, void* pUserData)
    {
        RegisterClone({"clone", "t", pfnNative}, pUserData);
    }
    void RegisterMove(tNativeFunction pfnNative, void* pUserData) { RegisterMove({"move", "t", pfnNative}, pUserData); }
    void RegisterToString(tNativeFunction pfnNative, void* pUserData)
    {
        RegisterToString({"toString", "t", pfnNative}, pUserData);
    }

    /// The property here or on a base; otherwise null with "Property %s not found." as last error.
    ReflectedProperty* GetProperty(std::string_view Name) const;
    /// The method here or on a base; null when none has it.
    ReflectedFunction* GetFunction(std::string_view Name) const;

    const std::vector<std::unique_ptr<ReflectedFunction>>& GetFunctions() const { return m_Functions; }
    const std::vector<std::unique_ptr<ReflectedProperty>>& GetProperties() const { return m_Properties; }

    /// The data a binding stored for this class, or null.
    void* GetBindingData(uint32_t uiVMId) const;
    /// Takes a free binding slot; false when all are taken or the VM already has one.
    bool AddBindingData(uint32_t uiVMId, tBindingDataDestroy pfnDestroy, void* pData);
    /// Destroys and forgets a binding's data, for a binding that goes away before the tree; false when it has none.
    bool RemoveBindingData(uint32_t uiVMId);
    int GetBindingSlotCount() const { return m_iBindingSlotCount; }
    const tBindingSlot& GetBindingSlot(int iIndex) const { return m_BindingSlots[iIndex]; }

    /// Empties the specials, methods and properties and destroys every binding's data.
    void Clear();

    ScriptFunction m_Constructor;
    void* m_pConstructorUserData = nullptr;
    ScriptFunction m_Clone;
    void* m_pCloneUserData = nullptr;
    ScriptFunction m_Move;
    void* m_pMoveUserData = nullptr;
    ScriptFunction m_ToString;
    void* m_pToStringUserData = nullptr;

private:
    std::string m_strName;
    ReflectedClass* m_pBaseClass;
    tBindingSlot m_BindingSlots[MAX_BINDING_SLOTS];
    int m_iBindingSlotCount = 0;
    std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
    std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
};

} // namespace Lumen3D
