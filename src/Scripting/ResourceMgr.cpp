// The resource manager: the runtime's life, the resource table and the scan.
#include "Scripting/ResourceMgr.h"

#include "Engine/Core/Context.h"
#include "Engine/Files/FileSystem.h"
#include "Engine/Hashes/CRC32Hash.h"
#include "Scripting/CommandHandlers.h"

#include <set>
#include <strings.h>
#include <vector>

namespace Lumen3D
{

CResourceMgr::CResourceMgr(CCommandHandlers* pCommands) : m_EventHandlers(this), m_pCommandHandlers(pCommands)
{
    // Without command handlers from outside, the manager makes and owns its own through
    // m_pOwnCommandHandlers.
    if (!m_pCommandHandlers)
    {
        m_pOwnCommandHandlers = std::make_unique<CCommandHandlers>();
        m_pCommandHandlers = m_pOwnCommandHandlers.get();
    }
    // The define handlers are connected before RegisterScriptAPI runs, because the registrations,
    // such as the script constants, define into them.
    m_Scripting.m_pDefineHandlers = &m_Defines;
    RegisterScriptAPI();
}

CResourceMgr::~CResourceMgr()
{
    // The resources are stopped and dropped first, while the handler, timer and bind tables still
    // exist; m_bDying is set only after that.
    ClearAllResources();
    m_bDying = true;
    m_EventHandlers.RemoveHandlers(nullptr);
    m_Timers.RemoveTimers(nullptr);
    m_KeyBinds.RemoveBinds(nullptr);
    // Only script handlers belong to resources here; the server's own commands stay with the server.
    m_Scripting.CollectGarbage();
    m_Modules.UnloadAll();
}

CResource* CResourceMgr::NewResource(const char* szName)
{
    return new CResource(this, szName);
}

// Does nothing here; it is called after each stop in ReleaseResource and StopAllResources.
void CResourceMgr::RefreshResourceState(CResource*) {}

void CResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource)
{
    m_NetworkHandlers.RemoveOwner(pResource);
    m_Xml.RemoveResource(pResource);
}

// Always logs an error and returns false; an absent resource is logged with an empty name.
bool CResourceMgr::LoadMap(CElementChunk*, CResource* pResource)
{
    if (Context* pContext = GetContext())
        pContext->LogError("Maps cannot be loaded here (resource %s)", pResource ? pResource->m_strName.c_str() : "");
    return false;
}

CResource* CResourceMgr::FindResourceByName(const char* szName) const
{
    // A null name finds nothing.
    if (!szName)
        return nullptr;
    auto it = m_Resources.find(HashName(szName, true));
    return it == m_Resources.end() ? nullptr : it->second.Get();
}

void CResourceMgr::EnsureLoadedResource(const char* szName, const char* szDirectoryPath, const char* szArchivePath,
                                        bool bLog)
{
    // Null names, names that fail IsSafeRelativePath and names with a '/' are ignored, so each
    // resource name is a single path segment.
    if (!szName || !CResource::IsSafeRelativePath(szName) ||
        std::string_view(szName).find('/') != std::string_view::npos)
        return;
    if (CResource* pResource = FindResourceByName(szName))
    {
        // A directory path always wins over an archive. Suppose a scan finds both "foo/" and
        // "foo.tar" after RefreshResources cleared both paths. If the directory comes first, the
        // archive entry returns here without changes. If the archive comes first, the directory
        // entry overwrites the path and then sets the archive path to "".
        if (szDirectoryPath)
            pResource->m_strDirectoryPath = szDirectoryPath;
        else if (!pResource->m_strDirectoryPath.empty())
            return;
        pResource->m_strArchivePath = szArchivePath ? szArchivePath : "";
        return;
    }
    // The table's strong reference owns the new resource; it is keyed by the same HashName(name,
    // true) that FindResourceByName looks up.
    Strong<CResource> pResource = Strong<CResource>::Adopt(NewResource(szName));
    pResource->m_strDirectoryPath = szDirectoryPath ? szDirectoryPath : "";
    pResource->m_strArchivePath = szArchivePath ? szArchivePath : "";
    m_Resources.emplace(HashName(szName, true), std::move(pResource));
    if (bLog)
    {
        if (Context* pContext = GetContext())
            pContext->Log("Found new resource %s", szName);
    }
}

namespace
{
// State of one scan. m_Found collects the keys seen this time, and m_Groups is a queue of group
// directories still to be listed.
struct SScan
{
    CResourceMgr* m_pManager;
    CFileSystem* m_pFiles;
    bool m_bLog;
    std::set<uint32_t> m_Found;
    std::vector<std::string> m_Groups;
    int m_iDepth = 0;
};

bool ScanEntry(const CFileMgr::tDirectoryEntry& Entry, void* pUserData)
{
    SScan& Scan = *static_cast<SScan*>(pUserData);
    const std::string strName = Entry.m_szName;
    // Empty names and names starting with '.' are skipped.
    if (strName.empty() || strName[0] == '.')
        return true;
    const std::string strPath = std::string(Entry.m_szPath) + "/" + strName;
    if (Entry.m_bDirectory)
    {
        // A directory named in square brackets, such as "[race]", is a group: it is queued and
        // listed later, not loaded as a resource.
        if (strName.size() >= 2 && strName.front() == '[' && strName.back() == ']')
            Scan.m_Groups.push_back(strPath);
        else
        {
            Scan.m_pManager->EnsureLoadedResource(strName.c_str(), strPath.c_str(), nullptr, Scan.m_bLog);
            Scan.m_Found.insert(HashName(strName, true));
        }
        return true;
    }
    const size_t uiDot = strName.rfind('.');
    // A file whose name ends in ".tar", in any case, becomes an archive resource named by its
    // stem; for example "Race.TAR" gives resource "Race".
    if (Entry.m_bFile && uiDot != std::string::npos && uiDot != 0 && strcasecmp(strName.c_str() + uiDot, ".tar") == 0)
    {
        const std::string strResource = strName.substr(0, uiDot);
        Scan.m_pManager->EnsureLoadedResource(strResource.c_str(), nullptr, strPath.c_str(), Scan.m_bLog);
        Scan.m_Found.insert(HashName(strResource, true));
    }
    return true;
}
} // namespace

void CResourceMgr::RefreshResources(bool bLog)
{
    Context* pContext = GetContext();
    if (bLog && pContext)
        pContext->Log("Scanning resources...");
    for (auto& [uiKey, pResource] : m_Resources)
    {
        // Paths are cleared so that only what this scan finds is set again; EnsureLoadedResource
        // relies on an empty directory path.
        pResource->m_strDirectoryPath.clear();
        pResource->m_strArchivePath.clear();
    }

    SScan Scan{this, pContext ? pContext->GetFileSystem() : nullptr, bLog, {}, {"/resources"}};
    bool bEnumerated = Scan.m_pFiles != nullptr;
    // Groups nest; a bounded walk keeps a pathological tree from running away.
    for (size_t i = 0; bEnumerated && i < Scan.m_Groups.size() && i < 4096; ++i)
    {
        const std::string strGroup = Scan.m_Groups[i];
        bEnumerated = Scan.m_pFiles->Enumerate(strGroup.c_str(), ScanEntry, &Scan);
    }

    // If any listing failed, nothing is removed, so a partial scan never drops resources it simply
    // did not reach.
    if (bEnumerated)
    {
        std::vector<uint32_t> Gone;
        for (auto& [uiKey, pResource] : m_Resources)
        {
            if (Scan.m_Found.count(uiKey) == 0)
                Gone.push_back(uiKey);
        }
        for (uint32_t uiKey : Gone)
            ReleaseResource(uiKey, bLog);
    }

    if (bLog && pContext)
        pContext->Log("Loading resources...");
    // The keys are copied first because LoadMeta and EraseResource can change the table while the
    // loop runs.
    std::vector<uint32_t> Keys;
    for (auto& [uiKey, pResource] : m_Resources)
        Keys.push_back(uiKey);
    for (uint32_t uiKey : Keys)
    {
        auto it = m_Resources.find(uiKey);
        if (it == m_Resources.end())
            continue;
        // The strong copy keeps the resource alive through EraseResource.
        Strong<CResource> pResource = it->second;
        if (pResource->m_bRunning)
            continue; // a running resource keeps what it started with until it restarts
        if (!pResource->LoadMeta(m_bServer))
        {
            if (pContext)
                pContext->LogWarn("Failed to load resource %s!", pResource->m_strName.c_str());
            if (pResource->m_bRunning)
                pResource->Stop(false, true);
            EraseResource(uiKey);
        }
    }
    if (bLog && pContext)
        pContext->Log("%d resources in the resource cache", static_cast<int>(m_Resources.size()));
    m_Scripting.CollectGarbage();
}

void CResourceMgr::ReleaseResource(uint32_t uiKey, bool bLog)
{
    auto it = m_Resources.find(uiKey);
    if (it == m_Resources.end())
        return;
    Strong<CResource> pResource = it->second;
    if (bLog)
    {
        if (Context* pContext = GetContext())
            pContext->Log("Removing resource %s", pResource->m_strName.c_str());
    }
    if (pResource->m_bRunning)
    {
        pResource->Stop(false, true);
        RefreshResourceState(pResource.Get());
    }
    EraseResource(uiKey);
}

void CResourceMgr::EraseResource(uint32_t uiKey)
{
    auto it = m_Resources.find(uiKey);
    if (it == m_Resources.end())
        return;
    // The moved reference keeps the resource alive until the dependency lists no longer name it.
    Strong<CResource> pGone = std::move(it->second);
    m_Resources.erase(it);
    // Others name their dependencies by plain pointer: none may keep this one.
    for (auto& [uiOther, pResource] : m_Resources)
        std::erase(pResource->m_Dependencies, pGone.Get());
}

void CResourceMgr::ClearAllResources()
{
    StopAllResources();
    // Dependencies point at each other by plain pointers: drop them before any resource goes.
    for (auto& [uiKey, pResource] : m_Resources)
        pResource->m_Dependencies.clear();
    m_Resources.clear();
    m_Scripting.CollectGarbage();
}

int CResourceMgr::StopAllResources()
{
    // The running resources are copied out first, so stopping them does not disturb the iteration
    // over the table.
    std::vector<Strong<CResource>> Running;
    for (auto& [uiKey, pResource] : m_Resources)
    {
        if (pResource->m_bRunning)
            Running.push_back(pResource);
    }
    int iStopped = 0;
    for (Strong<CResource>& pResource : Running)
    {
        // Running is checked again because an earlier Stop in this loop may have changed it. The
        // count covers only the stops that returned true.
        if (pResource->m_bRunning && pResource->Stop(false, true))
        {
            ++iStopped;
            RefreshResourceState(pResource.Get());
        }
    }
    return iStopped;
}

} // namespace Lumen3D
