// CModuleLoader: the native modules of the server. Each module named in the
// configuration is loaded once (the shared object "<src>.so"), registers its
// script functions, classes and constants through the interfaces of
// ModuleSDK/Lumen3DModule.h, and stays loaded until the loader goes. Then every
// module is told to unregister, in load order, and the shared objects are
// unloaded, the last loaded first.
#pragma once

#include <string>
#include <vector>

namespace Lumen3D
{

class CScripting;
class ReflectedNamespace;

class CModuleLoader
{
public:
    explicit CModuleLoader(CScripting* pScripting);
    ~CModuleLoader();
    CModuleLoader(const CModuleLoader&) = delete;
    CModuleLoader& operator=(const CModuleLoader&) = delete;

    /// Loads and registers "<src>.so"; false (after a warning naming the module) when it cannot.
    bool Load(const char* szSource);
    /// Lets every module unregister, unloads them and forgets them.
    void UnloadAll();

    size_t GetCount() const { return m_Modules.size(); }

private:
    struct SModuleRecord
    {
        std::string m_strName;
        /// From MODULE_NAME; null when the module defines none.
        ReflectedNamespace* m_pNamespace;
        void* m_pHandle;
        /// What RegisterModule returned, handed back to UnregisterModule.
        void* m_pRegistration;
    };

    CScripting* m_pScripting;
    std::vector<SModuleRecord> m_Modules;
};

} // namespace Lumen3D
