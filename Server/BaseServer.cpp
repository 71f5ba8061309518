// The frame loop and the console of the server.
#include "Server/BaseServer.h"

#include "Engine/Core/Context.h"
#include "Engine/Core/LogText.h"
#include "Engine/Core/Logger.h"
#include "Engine/Core/OS.h"
#include "Network/WebServer.h"
#include "Server/ClientAdmission.h"
#include "Server/MasterlistAnnouncer.h"
#include "Server/RConServer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace Lumen3D
{

namespace
{
// Console lines longer than this (line end included) are dropped unexecuted.
constexpr size_t MAX_CONSOLE_LINE = 255;
constexpr size_t INPUT_BUFFER_SIZE = 4096;
// How long the input thread waits for console input before it looks for a quit request.
constexpr int INPUT_WAIT_MS = 100;

void FinaliseInputEvent(void* pItem)
{
    free(pItem);
}

// The server's own console commands; the user pointer is the server.
void QuitCommand(const char*, const char*, CNetMachine*, void* pServer)
{
    static_cast<CBaseServer*>(pServer)->RequestQuit();
}

void FrameTimeCommand(const char*, const char*, CNetMachine*, void* pServer)
{
    static_cast<CBaseServer*>(pServer)->ReportFrameWork();
}

void SayCommand(const char*, const char* szParameters, CNetMachine* pCaller, void* pServer)
{
    if (pCaller)
        static_cast<CBaseServer*>(pServer)->UserChat(pCaller, szParameters);
}

void UnknownCommand(const char* szName, const char*, CNetMachine* pCaller, void* pUser)
{
    auto* pServer = static_cast<CBaseServer*>(pUser);
    // Network clients get no answer; only the operator learns of the typo.
    if (pCaller != nullptr && pCaller != pServer->GetConsoleClient())
        return;
    pServer->GetCommandHandlers().GetLogger()->LogFormatted(
        LOGTYPE_ERROR, "'%s' is not recognized as an internal or external command, operable program or batch file.",
        EscapeLogText(szName).c_str());
}
} // namespace

CBaseServer::CBaseServer(Context* pContext)
    : m_pContext(pContext), m_pAdmission(std::make_unique<CClientAdmission>(this)), m_HTTPMgr(pContext),
      m_pNetServer(std::make_unique<CENetServer>(this)), m_InputQueue(FinaliseInputEvent)
{
    m_uiFrameWorkSince = OS::GetMilliseconds();
    RegisterConsoleCommands();
    RegisterClientPackets();
    m_pAdmission->RegisterPackets(m_Packets);
}

CBaseServer::~CBaseServer()
{
    m_InputQueue.Clear();
    ReleaseInputThread();
    StopRemoteServices();
    StopHttpServer();
    m_HTTPMgr.Clear();
    // Elements refer to client slots and are told about through the network server; they go while both exist,
    // and the manager, which outlives both, is cut loose from them.
    if (CNetObjectMgr* pObjects = GetObjectMgr())
        pObjects->DestroyAllObjects();
    if (m_pManager)
    {
        m_pManager->SetMachines(nullptr);
        m_pManager->SetNetServer(nullptr);
    }
    // The network server goes last: its thread may still hand over events until it is stopped.
    m_pNetServer.reset();
}

bool CBaseServer::ParseConfig(const CServerConfiguration& Config)
{
    return m_Settings.Parse(Config, m_CVars, m_Rules, *this);
}

bool CBaseServer::StartNetwork(uint16_t usPort, const char* szBindAddress, bool bMultithreaded, bool bServerQuery)
{
    if (bServerQuery)
    {
        m_pQueryHandler = std::make_unique<COutriderGameProtocolHandler>(&m_QuerySnapshot);
        m_pQueryHandler->SetRateLimit(m_Settings.m_uiServerQueryRate, m_Settings.m_uiServerQueryRate);
    }
    m_pNetServer->SetPeersPerAddress(m_Settings.m_uiConnectionsPerAddress);
    if (!m_pNetServer->Initialise(usPort, szBindAddress, bMultithreaded))
    {
        m_pContext->LogError("Failed to start the server!");
        return false;
    }
    return true;
}

bool CBaseServer::ReceiveDatagram(INetSocket* pSocket)
{
    return m_pQueryHandler && m_pQueryHandler->ReceiveDatagram(pSocket);
}

void CBaseServer::UpdateQuerySnapshot() {}

void CBaseServer::RegisterConsoleCommands()
{
    auto Native = [this](CNativeCommandHandler::tCallback pfnCallback)
    { return Strong<CCommandHandler>::Adopt(new CNativeCommandHandler(pfnCallback, this)); };
    m_CommandHandlers.AddCommandHandler(Native(QuitCommand), "quit", "Stops the server");
    m_CommandHandlers.AddCommandHandler(Native(QuitCommand), "exit", "Stops the server");
    m_CommandHandlers.AddCommandHandler(Native(SayCommand), "say", "Says something in the chat: say <text>");
    m_CommandHandlers.AddCommandHandler(Native(FrameTimeCommand), "frametime",
                                        "How long the server's frames took since the last frametime");
    m_CommandHandlers.AddHelpCommand();
    Strong<CCommandHandler> pUnknown = Native(UnknownCommand);
    pUnknown->m_bRestricted = false;
    m_CommandHandlers.SetUnhandledCommandHandler(std::move(pUnknown));
}

void CBaseServer::RequestQuit()
{
    m_bQuit = true;
    m_QuitEvent.Signal();
}

void CBaseServer::OnProcess(const FrameTimeInfo&) {}

bool CBaseServer::ProcessFrame()
{
    const uint64_t uiStart = OS::GetPerformanceCounter();
    const uint64_t uiStartCPU = OS::GetThreadCPUMicroseconds();
    const bool bRunning = RunFrame();
    m_FrameCPU.Add(OS::GetThreadCPUMicroseconds() - uiStartCPU);
    const uint64_t uiTicks = OS::GetPerformanceCounter() - uiStart;
    m_FrameWork.Add(uiTicks * 1000000 / std::max<uint64_t>(OS::GetPerformanceFrequency(), 1));
    return bRunning;
}

void CBaseServer::ReportFrameWork()
{
    const uint64_t uiNow = OS::GetMilliseconds();
    m_CommandHandlers.GetLogger()->LogFormatted(
        LOGTYPE_INFO,
        "Frame work over the last %.1f s: %llu frames, p50 %.2f ms, p99 %.2f ms, max %.2f ms; processor time p50 %.2f "
        "ms, p99 %.2f ms, max %.2f ms",
        static_cast<double>(uiNow - m_uiFrameWorkSince) / 1000.0,
        static_cast<unsigned long long>(m_FrameWork.GetCount()), m_FrameWork.Percentile(0.5),
        m_FrameWork.Percentile(0.99), static_cast<double>(m_FrameWork.GetMaximum()) / 1000.0,
        m_FrameCPU.Percentile(0.5), m_FrameCPU.Percentile(0.99), static_cast<double>(m_FrameCPU.GetMaximum()) / 1000.0);
    m_FrameWork.Clear();
    m_FrameCPU.Clear();
    m_uiFrameWorkSince = uiNow;
}

bool CBaseServer::RunFrame()
{
    CLockGuard lock(m_MainLock);

    m_FrameTimer.Advance(OS::GetPerformanceCounter());
    const uint64_t uiNow = OS::GetMilliseconds();

    // Script timers run here once their subsystem exists.
    m_HTTPMgr.Process();
    if (m_pRCon)
        m_pRCon->Process();

    if (IsQuitRequested())
        return false;

    // With replay sync each sync packet a client sends is answered while it is handled, in this step.
    if (CNetObjectMgr* pObjects = GetObjectMgr())
        pObjects->SetReplaySync(m_Settings.m_eSyncMethod == SYNC_METHOD_REPLAY, m_Settings.m_eSyncPacketPriority,
                                m_Settings.m_uiSyncPacketFlags);
    // Every packet handler runs inside this step.
    m_pNetServer->Update();
    // Connect requests whose join password has been checked meanwhile are finished here.
    m_pAdmission->ProcessPasswordResults();

    if (m_pAnnouncer)
        m_pAnnouncer->Process(static_cast<float>(m_FrameTimer.GetInfo().m_fDelta));

    if (m_iPlayerCount > 0)
    {
        CNetObjectMgr* pObjects = GetObjectMgr();
        if (pObjects && m_StreamSchedule.Poll(uiNow, m_Settings.m_usStreamInterval))
            pObjects->ProcessStreaming();
        if (pObjects && m_Settings.m_eSyncMethod == SYNC_METHOD_INTERVAL &&
            m_SyncSchedule.Poll(m_Settings.m_usSyncInterval))
            pObjects->ProcessSync(m_Settings.m_eSyncPacketPriority, m_Settings.m_uiSyncPacketFlags);
    }

    OnProcess(m_FrameTimer.GetInfo());

    UpdateQuerySnapshot();
    return true;
}

void CBaseServer::ProcessConsoleInput()
{
    m_InputQueue.Pump(
        [](void* pItem, void* pUser)
        {
            auto* pServer = static_cast<CBaseServer*>(pUser);
            const char* szLine = static_cast<const char*>(pItem);
            size_t uiLength = strlen(szLine);
            if (uiLength == 0 || uiLength > MAX_CONSOLE_LINE)
                return;
            pServer->m_CommandHandlers.ConsoleCommandOnly(szLine, pServer->GetConsoleClient(), true);
        },
        this);
}

void CBaseServer::MainLoop()
{
    while (ProcessFrame())
    {
        ProcessConsoleInput();
        OS::SleepMicroseconds(GetFrameSleepMicroseconds());
    }
}

uint64_t CBaseServer::GetFrameSleepMicroseconds() const
{
    if (m_iPlayerCount == 0)
        return 100000;
    // Wake for the interval sync pass when it is due rather than up to a frame later: records wait for that pass,
    // so every millisecond it is late is a millisecond on every relayed record.
    uint64_t uiSleepMs = 5;
    if (m_Settings.m_eSyncMethod == SYNC_METHOD_INTERVAL)
        uiSleepMs = std::min(uiSleepMs, m_SyncSchedule.MillisecondsUntilDue(OS::GetMilliseconds()));
    return uiSleepMs * 1000;
}

void CBaseServer::QueueConsoleLine(const char* szLine)
{
    m_InputQueue.Post(strdup(szLine));
}

bool CBaseServer::StartInputThread()
{
    m_pInputThread = std::make_unique<CThreadCB>(
        "InputThread", [](CThreadCB*, void* pUser) { return static_cast<CBaseServer*>(pUser)->InputThread(); }, this);
    if (!m_pInputThread->Start())
    {
        m_pInputThread.reset();
        return false;
    }
    return true;
}

void CBaseServer::ReleaseInputThread()
{
    if (!m_pInputThread)
        return;
    // The thread reads this server: it must have finished before the server goes away.
    m_QuitEvent.Signal();
    m_pInputThread->Join();
    m_pInputThread.reset();
}

int CBaseServer::InputThread()
{
    // The console is waited on a moment at a time rather than read with a blocking
    // fgets, so the thread sees the quit request and can be joined. A line ends at a
    // line feed or at the end of input. One that has grown past a console line is
    // dropped whole, up to its line feed: cut where a buffer ends, its tail would run
    // as a command of its own. The end of input (Ctrl+D on a terminal, a closed pipe)
    // leaves no state behind: read is simply tried again, and a terminal delivers
    // whatever is typed afterwards.
    std::string strLine;
    bool bTooLong = false;
    char szBuffer[INPUT_BUFFER_SIZE];
    auto EndLine = [&]()
    {
        const bool bQueue = !bTooLong && !strLine.empty();
        if (bQueue)
            QueueConsoleLine(strLine.c_str());
        strLine.clear();
        bTooLong = false;
        if (bQueue)
            OS::SleepMicroseconds(100000);
    };
    while (!m_QuitEvent.Test())
    {
        pollfd Input{STDIN_FILENO, POLLIN, 0};
        if (poll(&Input, 1, INPUT_WAIT_MS) <= 0)
            continue;
        const ssize_t iRead = read(STDIN_FILENO, szBuffer, sizeof(szBuffer));
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead <= 0)
        {
            EndLine();
            OS::SleepMicroseconds(INPUT_WAIT_MS * 1000);
            continue;
        }
        for (ssize_t i = 0; i < iRead; ++i)
        {
            if (szBuffer[i] == '\n')
            {
                if (!bTooLong)
                    strLine += '\n';
                EndLine();
                if (m_QuitEvent.Test())
                    return 0;
                continue;
            }
            if (bTooLong)
                continue;
            strLine += szBuffer[i];
            // Past a console line's length already: nothing that follows can make it short enough.
            if (strLine.size() > MAX_CONSOLE_LINE)
            {
                bTooLong = true;
                strLine.clear();
            }
        }
    }
    return 0;
}

} // namespace Lumen3D
