// CBaseServer: the game-independent server. It owns the frame loop, the console
// input queue and the console commands, and (as they arrive) the network server,
// the client slots, the resources and the services around them. All game and
// script work runs on the main thread inside MainLoop, under the main lock.
#pragma once

#include "Engine/CVarSystem.h"
#include "Engine/Lockable.h"
#include "Engine/PumpedEventLoop.h"
#include "Engine/ServerRules.h"
#include "Engine/Signalable.h"
#include "Engine/Thread.h"
#include "Network/ENetServer.h"
#include "Network/NetServerEvents.h"
#include "Scripting/CommandHandlers.h"
#include "Server/FrameTimer.h"
#include "Server/OutriderGameProtocolHandler.h"
#include "Server/QuerySnapshot.h"
#include "Server/ServerSettings.h"

#include <cstdint>
#include <memory>

namespace Lumen3D
{

class Context;
class CServerConfiguration;

class CBaseServer : public CNetServerCompatibilityShim, public CConfigurationHost
{
public:
    explicit CBaseServer(Context* pContext);
    ~CBaseServer() override;
    CBaseServer(const CBaseServer&) = delete;
    CBaseServer& operator=(const CBaseServer&) = delete;

    /// Reads the game-independent keys; false (after logging why) stops start-up.
    virtual bool ParseConfig(const CServerConfiguration& Config);
    const CServerSettings& GetSettings() const { return m_Settings; }
    CVarSystem& GetCVars() { return m_CVars; }
    CServerRules& GetRules() { return m_Rules; }

    /// Runs frames until the quit flag or the quit event is set.
    void MainLoop();
    /// Runs one frame's work under the main lock; false when the loop must end.
    bool ProcessFrame();
    /// Executes the console lines typed since the last frame.
    void ProcessConsoleInput();

    /// Starts the console input thread "InputThread"; false when it could not start.
    bool StartInputThread();
    /// Lets go of the input thread (detached: a thread blocked reading stdin ends with the process).
    void ReleaseInputThread();
    /// Queues one console line as if typed (any thread).
    void QueueConsoleLine(const char* szLine);
    /// Drops every queued console line unexecuted.
    void ClearConsoleInput() { m_InputQueue.Clear(); }

    /// Sets the quit flag and signals the quit event.
    void RequestQuit();
    /// The quit event; signalled by "quit", "exit", scripts and the interrupt handler.
    Signalable& GetQuitEvent() { return m_QuitEvent; }
    bool IsQuitRequested() { return m_bQuit || m_QuitEvent.Test(); }

    /// Starts the frame clock (fixed step 1/60 s, maximum delta 0.0625 s).
    void InitialiseFrameTimer() { m_FrameTimer.Initialise(); }
    const FrameTimeInfo& GetFrameTimeInfo() const { return m_FrameTimer.GetInfo(); }

    CCommandHandlers& GetCommandHandlers() { return m_CommandHandlers; }
    CLockable& GetMainLock() { return m_MainLock; }
    Context* GetContext() const { return m_pContext; }

    /// Number of network players connected (the console does not count).
    int64_t GetPlayerCount() const { return m_iPlayerCount; }

    /// Opens the game port; false (after logging why) when it cannot listen.
    bool StartNetwork(uint16_t usPort, const char* szBindAddress, bool bMultithreaded, bool bServerQuery);
    /// The game-port transport.
    CENetServer* GetNetServer() const { return m_pNetServer.get(); }
    CQuerySnapshot& GetQuerySnapshot() { return m_QuerySnapshot; }

    /// Raw datagrams on the game port: server-browser queries when answering them is on.
    bool ReceiveDatagram(INetSocket* pSocket) override;

    /// The console's own client record (slot 255), the caller of every console command.
    CNetMachine* GetConsoleClient() const { return m_pConsoleClient; }

    /// The caller chats; from the console the line reads "Console: text".
    virtual void UserChat(CNetMachine* pCaller, const char* szText);

protected:
    /// Game-specific work of one frame (clock, weather, the script event OnProcess).
    virtual void OnProcess(const FrameTimeInfo& Info);
    /// Rewrites the query snapshot from the live server state (under the snapshot lock).
    virtual void UpdateQuerySnapshot();

    Context* m_pContext;
    CLockable m_MainLock;
    bool m_bQuit = false;
    Signalable m_QuitEvent;
    CFrameTimer m_FrameTimer;
    int64_t m_iPlayerCount = 0;

    // Streaming and sync schedules in milliseconds since start; both start at 0 so
    // the first pass runs in the first frame that has a player.
    uint32_t m_uiNextStreamTime = 0;
    uint16_t m_usStreamInterval = 1000;
    uint32_t m_uiNextSyncTime = 0;
    uint16_t m_usSyncInterval = 30;

    CCommandHandlers m_CommandHandlers;
    CNetMachine* m_pConsoleClient = nullptr;

    CServerSettings m_Settings;
    CVarSystem m_CVars;
    CServerRules m_Rules;

    // Declared before the network server so the handler and the snapshot outlive the
    // network thread, which may answer queries until the server is destroyed.
    CQuerySnapshot m_QuerySnapshot;
    std::unique_ptr<COutriderGameProtocolHandler> m_pQueryHandler;
    std::unique_ptr<CENetServer> m_pNetServer;

private:
    void RegisterConsoleCommands();
    int InputThread();

    CPumpedEventLoop m_InputQueue;
    std::unique_ptr<CThreadCB> m_pInputThread;
};

} // namespace Lumen3D
