// CResourceMgr: the scripting runtime of the server. It owns the scripting system with
// its reflection tree, the event types, timers and key binds, the script constants and
// every known resource (by the CRC-32 of the lower-cased name). It scans "/resources"
// for resource folders and archives, finds resources by name, runs the console
// commands that start and stop them, and registers the script functions that reach
// them. The server's specialisation tells clients about resources and removes their
// elements.
#pragma once

#include "Engine/Data/DefineHandlers.h"
#include "Engine/Modules/ModuleLoader.h"
#include "Engine/Objects/Strong.h"
#include "Engine/Script/Scripting.h"
#include "Multiplayer/NetworkHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/Resource.h"
#include "Scripting/TimerHandlers.h"
#include "Scripting/XmlInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Lumen3D
{

class CCommandHandlers;
class CElementChunk;
class CNetMachine;

class CResourceMgr
{
public:
    /// Builds the runtime; commands go to the given dispatcher (the server's), or to one of its own.
    explicit CResourceMgr(CCommandHandlers* pCommands = nullptr);
    virtual ~CResourceMgr();
    CResourceMgr(const CResourceMgr&) = delete;
    CResourceMgr& operator=(const CResourceMgr&) = delete;

    /// A new resource of this manager's kind.
    virtual CResource* NewResource(const char* szName);
    /// Tells clients that a resource started or stopped; nothing here.
    virtual void RefreshResourceState(CResource* pResource);
    /// Removes what the resource made outside the event, command, timer and key-bind tables (network handlers, XML
    /// documents; elements on the server).
    virtual void RemoveThingsAssociatedWithResource(CResource* pResource);
    /// Creates the elements of a map; here no map can be loaded.
    virtual bool LoadMap(CElementChunk* pMap, CResource* pResource);

    /// The resource of that name, in any letter case, or null.
    CResource* FindResourceByName(const char* szName) const;
    /// Enters a resource found by the scan, or updates the paths of a known one.
    void EnsureLoadedResource(const char* szName, const char* szDirectoryPath, const char* szArchivePath, bool bLog);
    /// Scans "/resources" and (re)loads every meta.xml.
    void RefreshResources(bool bLog);
    /// Stops (forced) and releases every resource.
    void ClearAllResources();
    /// Stops every running resource (forced); returns how many stopped.
    int StopAllResources();

    /// Adds the console commands "start", "stop", "restart", "stopall", "refresh", "dumpdoc" and "scripttime".
    void RegisterConsoleCommands();
    /// Writes the documentation files into "Documentation" beside the executable; false when it cannot.
    bool DumpDocumentation();

    /// Every known resource, by name key.
    const std::map<uint32_t, Strong<CResource>>& GetResources() const { return m_Resources; }

    CScripting* GetScripting() { return &m_Scripting; }
    CEventHandlers* GetEventHandlers() { return &m_EventHandlers; }
    CCommandHandlers* GetCommandHandlers() { return m_pCommandHandlers; }
    CTimerHandlers* GetTimers() { return &m_Timers; }
    CKeyBinds* GetKeyBinds() { return &m_KeyBinds; }
    CDefineHandlers* GetDefines() { return &m_Defines; }
    /// The native modules; they unregister and unload when the manager goes, after every resource.
    CModuleLoader* GetModules() { return &m_Modules; }
    CNetworkHandlers* GetNetworkHandlers() { return &m_NetworkHandlers; }
    CXmlInterface* GetXml() { return &m_Xml; }

    /// True on the server (meta.xml then also publishes client files).
    bool m_bServer = true;
    /// Set while the manager is being torn down.
    bool m_bDying = false;
    ReflectedClass* m_pResourceClass = nullptr;
    CEventType* m_pResourceStartEvent = nullptr;
    CEventType* m_pResourceStopEvent = nullptr;

protected:
    /// Registers the script API in the order the server's scripts see it (called by the constructor).
    void RegisterScriptAPI();

private:
    void ReleaseResource(uint32_t uiKey, bool bLog);
    void EraseResource(uint32_t uiKey);

    // Declared first, destroyed last: everything below refers to the tree.
    CScripting m_Scripting;
    CDefineHandlers m_Defines;
    // Module functions live in the tree and their objects in the VMs: modules go before the tree.
    CModuleLoader m_Modules{&m_Scripting};
    CEventHandlers m_EventHandlers;
    std::unique_ptr<CCommandHandlers> m_pOwnCommandHandlers;
    CCommandHandlers* m_pCommandHandlers;
    CTimerHandlers m_Timers;
    CKeyBinds m_KeyBinds;
    CXmlInterface m_Xml;
    CNetworkHandlers m_NetworkHandlers;
    std::map<uint32_t, Strong<CResource>> m_Resources;
};

} // namespace Lumen3D
