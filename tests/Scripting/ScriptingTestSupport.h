// Test support for the scripting runtime: a script function made of a C++ callable,
// a stand-in language VM whose "scripts" are C++ callables chosen by resource name,
// a resource folder tree on disk mounted as the file system's root, and calls of
// natives through the reflection tree the way a binding makes them.
#pragma once

#include "Engine/Core/Context.h"
#include "Engine/Files/FileSystem.h"
#include "Engine/Files/MountedPath.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeState.h"
#include "Engine/Script/ReflectedNamespace.h"
#include "Engine/Script/Scripting.h"
#include "Scripting/ResourceMgr.h"
#include "Support/LogCapture.h"
#include "Support/TempDirectory.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace LumenTest
{

using namespace Lumen3D;

/// A script function that runs a C++ callable with the arguments it is called with.
class CTestFunction final : public CFunction
{
public:
    using tBody = std::function<void(const CArgumentArray&)>;
    explicit CTestFunction(tBody Body) : m_Body(std::move(Body)) {}
    bool Call(const CArgumentArray& Arguments, CReturnValue*) override
    {
        ++m_iCalls;
        m_Body(Arguments);
        return true;
    }
    static Strong<CTestFunction> Make(tBody Body)
    {
        return Strong<CTestFunction>::Adopt(new CTestFunction(std::move(Body)));
    }

    tBody m_Body;
    int m_iCalls = 0;
};

/// Scripts of the stand-in VM: called with the resource whose script runs; false fails the script.
using tTestScript = std::function<bool(CResource*)>;

class CTestEnvironment final : public CScriptEnvironment
{
public:
    CTestEnvironment(std::map<std::string, tTestScript>* pScripts, int* piLive) : m_pScripts(pScripts), m_piLive(piLive)
    {
        ++*m_piLive;
    }
    ~CTestEnvironment() override { --*m_piLive; }
    void Destroy() override { m_bDestroyed = true; }
    bool DoFile(Stream*, const char* szChunkName) override
    {
        auto it = m_pScripts->find(szChunkName);
        return it == m_pScripts->end() || it->second(m_pResource);
    }

    std::map<std::string, tTestScript>* m_pScripts;
    int* m_piLive;
    bool m_bDestroyed = false;
};

/// Registered as "Lua": scripts run the callable stored under their path.
class CTestVM final : public CScriptingVM
{
public:
    bool DefineClasses() override { return true; }
    void CollectGarbage() override {}
    CScriptEnvironment* CreateEnvironment(const char*) override { return new CTestEnvironment(&m_Scripts, &m_iLive); }

    std::map<std::string, tTestScript> m_Scripts;
    int m_iLive = 0;
};

/// A resource manager over a temporary "/resources" folder, with the stand-in VM and a log to read.
class CRuntimeFixture
{
public:
    CRuntimeFixture()
    {
        auto pFiles = std::make_unique<CFileSystem>();
        pFiles->Mount(std::make_unique<CMountedPath>(m_Directory.Path().string()));
        m_Log.GetContext().SetFileSystem(std::move(pFiles));
        m_pManager = std::make_unique<CResourceMgr>();
        m_pManager->GetScripting()->RegisterVM("Lua", &m_VM);
    }
    ~CRuntimeFixture() { m_pManager.reset(); }

    /// Writes a file below "resources/".
    void Write(const std::string& strPath, const std::string& strText)
    {
        m_Directory.WriteFile("resources/" + strPath, strText);
    }
    /// A resource folder with a meta.xml of these elements and one Lua server script "s.lua".
    void AddResource(const std::string& strName, const std::string& strElements = "")
    {
        Write(strName + "/meta.xml",
              "<meta>" + strElements + "<script src=\"s.lua\" type=\"server\" language=\"lua\"/></meta>");
        Write(strName + "/s.lua", "");
    }
    /// What the resource's script does when it runs.
    void OnScript(const std::string& strName, tTestScript Script)
    {
        m_VM.m_Scripts["/resources/" + strName + "/s.lua"] = std::move(Script);
    }

    CResource* Find(const char* szName) { return m_pManager->FindResourceByName(szName); }
    bool Command(const std::string& strLine)
    {
        return m_pManager->GetCommandHandlers()->ConsoleCommandOnly(strLine.c_str(), nullptr, true);
    }

    /// Calls a root native as a script of the resource would; the first result lands in pResult.
    bool CallNative(const char* szName, CArgumentArray& Arguments, CResource* pResource = nullptr,
                    Strong<CArgument>* pResult = nullptr)
    {
        ReflectedFunction* pFunction = m_pManager->GetScripting()->GetRoot()->FindFunction(szName);
        if (!pFunction)
            return false;
        CNativeState State(m_pManager->GetScripting(), pResource, &Arguments);
        bool bOk = pFunction->Call(&State, static_cast<int>(Arguments.GetCount()));
        if (pResult)
            *pResult = State.GetReturnArgument();
        return bOk;
    }

    CTempDirectory m_Directory;
    CLogCapture m_Log;
    CTestVM m_VM;
    std::unique_ptr<CResourceMgr> m_pManager;
};

/// The boolean a native answered; false for anything else.
inline bool IsTrue(const Strong<CArgument>& pResult)
{
    return pResult && pResult->GetType() == ARGUMENT_BOOLEAN && static_cast<CArgumentBoolean*>(pResult.Get())->m_bValue;
}

} // namespace LumenTest
