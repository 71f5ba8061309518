// CLuaClassData: what the binding keeps for a published class in the class's
// binding slot: the class table (the metatable of the class's objects, with
// its methods, and what scripts call to construct) and the table of its
// properties, the base class's data, and the class name.
#pragma once

#include "LuaScripting/LuaStrongReference.h"

namespace Lumen3D
{

class CLuaScripting;
class ReflectedClass;

class CLuaClassData
{
public:
    static constexpr size_t NAME_SIZE = 64;

    /// Data for a class (null for the objects that have no published class) with the base's data.
    CLuaClassData(const ReflectedClass* pClass, CLuaClassData* pBase);

    /// Builds the class table in the state of L: the base's entries first, then this class's own.
    void Publish(lua_State* L);
    void PushClassTable(lua_State* L) const { m_ClassTable.Push(L); }

    const char* GetName() const { return m_szName; }
    const ReflectedClass* GetClass() const { return m_pClass; }
    CLuaClassData* GetBase() const { return m_pBase; }

    /// The binding slot's destroy function: releases the tables and deletes the data.
    static void Destroy(void** ppData);

private:
    void PublishMembers(lua_State* L, int iClassTable, int iProperties);

    const ReflectedClass* m_pClass;
    CLuaClassData* m_pBase;
    CLuaStrongReference m_ClassTable;
    CLuaStrongReference m_Properties;
    char m_szName[NAME_SIZE];
};

} // namespace Lumen3D
