// The scripting system: the root of the reflection tree and the VM registry.
#include "Engine/Script/Scripting.h"

#include "Engine/Hashes/CRC32Hash.h"

namespace Lumen3D
{

CScripting::CScripting() : m_pRoot(std::make_unique<ReflectedNamespace>("global"))
{
    m_pReflection = m_pRoot->AddNamespace("reflection");
    m_pModule = m_pRoot->AddNamespace("module");
    m_pFunctionClass = m_pReflection->NewClass("Function", nullptr);
}

CScripting::~CScripting()
{
    m_pRoot->Clear();
}

bool CScripting::RegisterVM(std::string_view Name, CScriptingVM* pVM)
{
    if (m_iVMCount >= MAX_VMS || pVM == nullptr)
        return false;
    m_VMs[m_iVMCount++] = {HashName(Name, false), pVM};
    return true;
}

bool CScripting::UnregisterVM(CScriptingVM* pVM)
{
    for (int i = 0; i < m_iVMCount; ++i)
    {
        if (m_VMs[i].m_pVM != pVM)
            continue;
        // Later entries move up, so lookups keep finding the first registration of a name.
        for (int j = i + 1; j < m_iVMCount; ++j)
            m_VMs[j - 1] = m_VMs[j];
        m_VMs[--m_iVMCount] = SVMEntry{};
        return true;
    }
    return false;
}

CScriptingVM* CScripting::GetVM(std::string_view Name) const
{
    uint32_t uiKey = HashName(Name, false);
    for (int i = 0; i < m_iVMCount; ++i)
        if (m_VMs[i].m_uiKey == uiKey)
            return m_VMs[i].m_pVM;
    return nullptr;
}

void CScripting::CollectGarbage()
{
    for (int i = 0; i < m_iVMCount; ++i)
        m_VMs[i].m_pVM->CollectGarbage();
}

} // namespace Lumen3D
