// CBaseServer: the game-independent server. It owns the frame loop, the console
// input queue and the console commands, and (as they arrive) the network server,
// the client slots, the resources and the services around them. All game and
// script work runs on the main thread inside MainLoop, under the main lock.
#pragma once

#include "Engine/Core/CVarSystem.h"
#include "Engine/Core/DurationHistogram.h"
#include "Engine/Core/IntervalSchedule.h"
#include "Engine/Core/Lockable.h"
#include "Engine/Core/PumpedEventLoop.h"
#include "Engine/Core/ServerRules.h"
#include "Engine/Core/Signalable.h"
#include "Engine/Core/Thread.h"
#include "Multiplayer/HTTPMgr.h"
#include "Multiplayer/Manager.h"
#include "Multiplayer/NetMachines.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/PacketTable.h"
#include "Network/ENetServer.h"
#include "Network/NetServerEvents.h"
#include "Scripting/CommandHandlers.h"
#include "Server/BanList.h"
#include "Server/FrameTimer.h"
#include "Server/OutriderGameProtocolHandler.h"
#include "Server/QuerySnapshot.h"
#include "Server/Refusals.h"
#include "Server/ServerEvents.h"
#include "Server/ServerSettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Lumen3D
{

class CBinaryReader;
class CMasterlistAnnouncer;
class CRConServer;
class CWebServer;
class Context;
class CClientAdmission;
class CServerConfiguration;
class ReflectedClass;

/// What the 32-bit value of a chat line means to clients when it is not a colour.
enum eChatType : uint32_t
{
    CHAT_TYPE_NONE = 0,
    CHAT_TYPE_CHAT = 1,
    CHAT_TYPE_INFO = 2,
    CHAT_TYPE_DEBUG = 3,
};

class CBaseServer : public CPacketHandlerBase, public CConfigurationHost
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
    /// Prints how long frames took since the last call (console command frametime) and starts counting anew.
    void ReportFrameWork();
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

    /// Starts the remote console and the resource HTTP server when configured; false (after
    /// logging why) stops start-up.
    bool StartWebServices();
    /// Stops the listing connection and the remote console (first in the shutdown order).
    void StopRemoteServices();
    /// Stops the resource HTTP server (after the resources have stopped).
    void StopHttpServer();
    /// Creates the listing announcer; the first connection attempt happens in the first frame.
    void CreateAnnouncer();
    /// Opens the connection to the server listing; false (after logging) when it cannot begin.
    bool StartMasterlist();
    /// The folder the client files are published into (through the virtual file system) and served from.
    std::string GetDocumentRoot() const;
    /// The HTTP port clients are told: the one listened on, or the configured one.
    uint16_t GetHTTPPort() const;
    /// The remote console's port while it listens, else 0.
    uint16_t GetRConPort() const;
    /// Scripts' HTTP requests.
    CHTTPMgr& GetHTTPMgr() { return m_HTTPMgr; }
    CMasterlistAnnouncer* GetAnnouncer() const { return m_pAnnouncer.get(); }

    /// The console's own client record (slot 255), the caller of every console command.
    CNetMachine* GetConsoleClient() const { return m_pConsoleClient.Get(); }
    /// Creates the console client in slot 255 through NewMachine (start-up, after the configuration).
    bool CreateConsoleClient();

    /// Takes the replication manager (made by the entry point) and links it to the transport and the slots.
    void SetManager(std::unique_ptr<CManager> pManager);
    CManager* GetManager() const { return m_pManager.get(); }
    /// The element registry of the manager, or null without one.
    CNetObjectMgr* GetObjectMgr() const;
    /// Where the server's script events go; null detaches (nothing handles them then).
    void SetEvents(IServerEvents* pEvents) { m_pEvents = pEvents ? pEvents : &m_NoEvents; }
    IServerEvents& GetEvents() { return *m_pEvents; }

    CNetMachines& GetMachines() { return m_Machines; }
    CBanList& GetBanList() { return m_BanList; }

    /// The caller chats; from the console the line reads "Console: text".
    virtual void UserChat(CNetMachine* pCaller, const char* szText);
    /// Sends a chat line with its value to one client, or to every client when none is given.
    void SendChat(CNetMachine* pClient, const char* szText, size_t uiLength, uint32_t uiValue);
    /// Sends a chat line with its value to every client but one.
    void SendChatExcept(CNetMachine* pExcept, const char* szText, size_t uiLength, uint32_t uiValue);
    /// Sends the game mode (packet 17) to one client, or to every client when none is given.
    void SendGameMode(CNetMachine* pClient);
    /// Sends the server name (packet 29) to one client, or to every client when none is given.
    void SendServerName(CNetMachine* pClient);
    /// The script class of client records; given to every record, present and future.
    void SetClientClass(ReflectedClass* pClass);
    ReflectedClass* GetClientClass() const { return m_pClientClass; }
    /// Changes the server name (at most 63 characters kept) and tells every client.
    void SetServerName(std::string_view Name);
    /// Changes the game mode (at most 63 characters kept) and tells every client.
    void SetGameMode(std::string_view Mode);
    /// The game port being listened on, or the configured one before the network is up.
    uint16_t GetPort() const;
    /// Sends the console variables (packet 30) to one client, or to every client when none is given.
    void SendCVars(CNetMachine* pClient);

    /// Ends a peer's connection with a reason code; nothing it sends meanwhile is handled.
    void DisconnectPeer(tPeerHandle pPeer, uint32_t uiReason);
    /// Logs "CONNECT: <subject> revoked connection [<tag>]" (with " - <detail>" inside the
    /// brackets when given) and ends the connection with the refusal's reason code.
    void RefuseConnection(tPeerHandle pPeer, eRefusal eKind, const char* szSubject, const char* szDetail = nullptr);
    /// Replaces the join password with the hash of a new one (empty: none); connect requests from
    /// now on are checked against it. False (logged, password unchanged) when no salt could be made.
    bool SetPassword(const char* szPlain);
    /// Puts a client that passed every check of its connect request into the lowest free slot.
    void AdmitClient(tPeerHandle pPeer, const CIPAddress& Address, const std::string& strName, int32_t iGame);

    /// The packet tables of the client stages, which every subsystem registers its handlers into.
    CPacketTable& GetPacketTable() { return m_Packets; }
    const CPacketTable& GetPacketTable() const { return m_Packets; }
    /// The stage of a peer's packets: connected without a record (null); with one, verified
    /// unless the game server still waits for its game file check.
    virtual eClientStage GetClientStage(const CNetMachine* pClient) const;

    void PacketEvent(tPeerHandle pPeer, const uint8_t* pData, size_t uiLength) override;
    /// Finds the sender's record, decides its stage and hands the packet to that stage's table.
    void ProcessPacket(tPeerHandle pPeer, uint32_t uiPacketId, Stream* pStream) final;
    bool OnPlayerConnect(tPeerHandle pPeer) override;
    void OnPlayerDisconnect(tPeerHandle pPeer, uint32_t uiReason) override;

protected:
    /// Makes a client record; the game server makes its own client type.
    virtual CNetMachine* NewMachine(CManager* pManager);
    /// Called while a client is admitted, after the event OnPlayerJoin.
    virtual void OnPlayerJoin(CNetMachine* pClient);
    /// Called when a client's ready request is handled, before the event OnPlayerJoined.
    virtual void OnPlayerJoined(CNetMachine* pClient);
    /// Writes the body of the resource list a joining client receives (packet 8); no resources here.
    virtual void WriteResourceList(Packet& Out);
    /// Opens the join-password worker (start-up); false when it could not start.
    bool StartAdmission();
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

    // How long each frame's work took (sleep excluded), in 10 µs buckets up to 100 ms, since the operator last
    // asked (console command frametime): on the clock, and in processor time of the frame's thread, which
    // leaves out the time other threads (the network thread's range coder above all) had the core.
    CDurationHistogram m_FrameWork{10, 10000};
    CDurationHistogram m_FrameCPU{10, 10000};
    uint64_t m_uiFrameWorkSince = 0;

    // Streaming and sync schedules; the first pass runs in the first frame that has a player.
    CIntervalSchedule m_StreamSchedule;
    CIntervalSchedule m_SyncSchedule;

    CCommandHandlers m_CommandHandlers;

    CServerSettings m_Settings;
    CVarSystem m_CVars;
    CServerRules m_Rules;

    // Client slots and what decides who gets one. The manager is declared first so
    // that the slots, the console client and the admission go before it.
    std::unique_ptr<CManager> m_pManager;
    CNetMachines m_Machines;
    Strong<CNetMachine> m_pConsoleClient;
    CBanList m_BanList;
    std::unique_ptr<CClientAdmission> m_pAdmission;
    IServerEvents m_NoEvents;
    IServerEvents* m_pEvents = &m_NoEvents;
    /// Peers being disconnected by the server, with the reason it gave: nothing they send is handled any more.
    std::unordered_map<tPeerHandle, uint32_t> m_ClosingPeers;
    /// Which packet reaches which handler at which client stage.
    CPacketTable m_Packets;
    ReflectedClass* m_pClientClass = nullptr;

    // Web services. The HTTP requests are declared first so they go last of them.
    CHTTPMgr m_HTTPMgr;
    std::unique_ptr<CWebServer> m_pHttpServer;
    std::unique_ptr<CRConServer> m_pRCon;
    std::unique_ptr<CMasterlistAnnouncer> m_pAnnouncer;

    // Declared before the network server so the handler and the snapshot outlive the
    // network thread, which may answer queries until the server is destroyed.
    CQuerySnapshot m_QuerySnapshot;
    std::unique_ptr<COutriderGameProtocolHandler> m_pQueryHandler;
    std::unique_ptr<CENetServer> m_pNetServer;

private:
    void RegisterConsoleCommands();
    bool RunFrame();
    /// How long the main loop rests before the next frame.
    uint64_t GetFrameSleepMicroseconds() const;
    int InputThread();

    // The packets of a verified client's session (ClientPackets.cpp); false when the body does not read.
    void RegisterClientPackets();
    bool OnReady(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnChat(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnCommand(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnLeave(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    bool OnStreamingSwitch(tPeerHandle pPeer, CNetMachine* pClient, CBinaryReader& Reader);
    /// Sends to one client, or to every client in a slot but the excepted one.
    void SendToClients(const Packet& Out, CNetMachine* pOnly, CNetMachine* pExcept);

    CPumpedEventLoop m_InputQueue;
    std::unique_ptr<CThreadCB> m_pInputThread;
};

} // namespace Lumen3D
