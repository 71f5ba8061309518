// The console commands of the resource manager: start, stop, restart, stopall,
// refresh, dumpdoc, and scripttime (where the resources' script time went).
// Answers go to the command dispatcher's logger, so a remote console sees them too.
#include "Engine/Core/Logger.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ScriptCall.h"

namespace Lumen3D
{

namespace
{
// Every reply goes through the command handlers' logger.
Logger* Out(CResourceMgr* pManager)
{
    return pManager->GetCommandHandlers()->GetLogger();
}

/// The named resource, or null after answering why there is none.
CResource* FindNamed(CResourceMgr* pManager, const char* szName)
{
    // A missing or empty name gets its own message, separate from an unknown name.
    if (!szName || !*szName)
    {
        Out(pManager)->LogFormatted(LOGTYPE_ERROR, "No resource specified!");
        return nullptr;
    }
    CResource* pResource = pManager->FindResourceByName(szName);
    if (!pResource)
        Out(pManager)->LogFormatted(LOGTYPE_ERROR, "Unable to find the resource %s!", szName);
    return pResource;
}

/// A console start or restart reads meta.xml again, unless the resource is a bare archive.
void SetReloadMeta(CResource* pResource, bool bReload)
{
    // A resource with an archive path and no directory keeps m_bReloadMeta as it is.
    if (pResource->m_strArchivePath.empty() || !pResource->m_strDirectoryPath.empty())
        pResource->m_bReloadMeta = bReload;
}

// szParameters is the resource name, and pUser is the manager passed to Native at registration.
void StartCommand(const char*, const char* szParameters, CNetMachine*, void* pUser)
{
    CResourceMgr* pManager = static_cast<CResourceMgr*>(pUser);
    // The strong reference keeps the resource alive while its scripts and handlers run during the
    // start.
    Strong<CResource> pResource(FindNamed(pManager, szParameters));
    if (!pResource)
        return;
    bool bStarted = false;
    if (!pResource->m_bRunning)
    {
        // The flag is raised only around this Start, so later starts from elsewhere do not reread
        // meta.xml.
        SetReloadMeta(pResource.Get(), true);
        bStarted = pResource->Start();
        SetReloadMeta(pResource.Get(), false);
        // Manager state is refreshed only on success. Garbage is collected whenever a start was
        // tried.
        if (bStarted)
            pManager->RefreshResourceState(pResource.Get());
        pManager->GetScripting()->CollectGarbage();
    }
    // A resource that was already running is reported as a failure to start.
    if (bStarted)
        Out(pManager)->LogFormatted(LOGTYPE_INFO, "Started resource %s", pResource->m_strName.c_str());
    else
        Out(pManager)->LogFormatted(LOGTYPE_ERROR, "Failed to start resource %s", pResource->m_strName.c_str());
}

void StopCommand(const char*, const char* szParameters, CNetMachine*, void* pUser)
{
    CResourceMgr* pManager = static_cast<CResourceMgr*>(pUser);
    Strong<CResource> pResource(FindNamed(pManager, szParameters));
    if (!pResource)
        return;
    bool bStopped = false;
    if (pResource->m_bRunning)
    {
        // The stop is not forced, so a handler that prevents the stop event makes this command
        // fail.
        bStopped = pResource->Stop(false, false);
        if (bStopped)
            pManager->RefreshResourceState(pResource.Get());
        pManager->GetScripting()->CollectGarbage();
    }
    if (bStopped)
        Out(pManager)->LogFormatted(LOGTYPE_INFO, "Stopped resource %s", pResource->m_strName.c_str());
    else
        Out(pManager)->LogFormatted(LOGTYPE_ERROR, "Failed to stop resource %s", pResource->m_strName.c_str());
}

void RestartCommand(const char*, const char* szParameters, CNetMachine*, void* pUser)
{
    CResourceMgr* pManager = static_cast<CResourceMgr*>(pUser);
    Strong<CResource> pResource(FindNamed(pManager, szParameters));
    if (!pResource)
        return;
    bool bRestarted = false;
    if (pResource->m_bRunning)
    {
        SetReloadMeta(pResource.Get(), true);
        bRestarted = pResource->Restart();
        SetReloadMeta(pResource.Get(), false);
        // Refreshed even on failure, since Restart may have stopped the resource and then failed
        // to start it.
        pManager->RefreshResourceState(pResource.Get());
        pManager->GetScripting()->CollectGarbage();
    }
    if (bRestarted)
        Out(pManager)->LogFormatted(LOGTYPE_INFO, "Restarted resource %s", pResource->m_strName.c_str());
    else
        Out(pManager)->LogFormatted(LOGTYPE_ERROR, "Failed to restart resource %s", pResource->m_strName.c_str());
}

void StopAllCommand(const char*, const char*, CNetMachine*, void* pUser)
{
    CResourceMgr* pManager = static_cast<CResourceMgr*>(pUser);
    int iStopped = pManager->StopAllResources();
    // Garbage is collected in a single pass after all resources have stopped.
    pManager->GetScripting()->CollectGarbage();
    Out(pManager)->LogFormatted(LOGTYPE_INFO, "Stopped %d resources", iStopped);
}

void RefreshCommand(const char*, const char*, CNetMachine*, void* pUser)
{
    // No reply is written here; any output comes from RefreshResources itself.
    static_cast<CResourceMgr*>(pUser)->RefreshResources(true);
}

void DumpDocCommand(const char*, const char*, CNetMachine*, void* pUser)
{
    CResourceMgr* pManager = static_cast<CResourceMgr*>(pUser);
    if (pManager->DumpDocumentation())
        Out(pManager)->LogFormatted(LOGTYPE_INFO, "Documentation dumped");
    else
        Out(pManager)->LogFormatted(LOGTYPE_ERROR, "Unable to write the documentation");
}

// Lists only running resources, each with its event, timer and command script totals over the
// timing window, read at the current second.
void ScriptTimeCommand(const char*, const char*, CNetMachine*, void* pUser)
{
    CResourceMgr* pManager = static_cast<CResourceMgr*>(pUser);
    const uint64_t uiNow = GetTimingSecond();
    Out(pManager)->LogFormatted(LOGTYPE_INFO, "Script time over the last %d seconds (ms): events, timers, commands",
                                CScriptTimings::WINDOW_SECONDS);
    int iRunning = 0;
    for (const auto& [uiKey, pResource] : pManager->GetResources())
    {
        if (!pResource->m_bRunning)
            continue;
        ++iRunning;
        const CScriptTimings& Timings = pResource->m_Timings;
        // Each total is divided by 1000 for printing, so a total of 2500 shows as 2.5.
        Out(pManager)->LogFormatted(LOGTYPE_INFO, "%s: %.1f, %.1f, %.1f", pResource->m_strName.c_str(),
                                    Timings.GetTotal(SCRIPT_TIMING_EVENTS, uiNow) / 1000.0,
                                    Timings.GetTotal(SCRIPT_TIMING_TIMERS, uiNow) / 1000.0,
                                    Timings.GetTotal(SCRIPT_TIMING_COMMANDS, uiNow) / 1000.0);
    }
    if (iRunning == 0)
        Out(pManager)->LogFormatted(LOGTYPE_INFO, "No resource is running");
}

// The manager becomes the user pointer that each command callback receives.
Strong<CCommandHandler> Native(CNativeCommandHandler::tCallback pfnCallback, CResourceMgr* pManager)
{
    return Strong<CCommandHandler>::Adopt(new CNativeCommandHandler(pfnCallback, pManager));
}
} // namespace

// Each command is registered with this manager as its user data and with a usage text.
void CResourceMgr::RegisterConsoleCommands()
{
    CCommandHandlers* pCommands = GetCommandHandlers();
    pCommands->AddCommandHandler(Native(StartCommand, this), "start", "Starts a resource: start <name>");
    pCommands->AddCommandHandler(Native(StopCommand, this), "stop", "Stops a resource: stop <name>");
    pCommands->AddCommandHandler(Native(RestartCommand, this), "restart",
                                 "Stops and starts a resource: restart <name>");
    pCommands->AddCommandHandler(Native(StopAllCommand, this), "stopall", "Stops every running resource");
    pCommands->AddCommandHandler(Native(RefreshCommand, this), "refresh",
                                 "Looks for new, changed and removed resources");
    pCommands->AddCommandHandler(Native(DumpDocCommand, this), "dumpdoc",
                                 "Writes the script API reference into the server's folder");
    pCommands->AddCommandHandler(Native(ScriptTimeCommand, this), "scripttime",
                                 "Shows the time each running resource's scripts took");
}

} // namespace Lumen3D
