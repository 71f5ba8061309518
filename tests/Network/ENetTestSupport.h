// Shared by the tests that run a real server on loopback: a packet handler
// that records what it is told, a pump that services a server and its
// clients on the test's thread until a condition holds, and a fixture with a
// server in either threading mode.
#pragma once

#include "Client/NetClient.h"
#include "Engine/Core/OS.h"
#include "Network/ENetServer.h"

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace LumenTest
{

using namespace Lumen3D;

inline const char* const LOOPBACK = "127.0.0.1";

class CRecordingHandler : public CPacketHandlerBase
{
public:
    struct tPacket
    {
        tPeerHandle m_pPeer;
        uint32_t m_uiId;
        std::vector<uint8_t> m_Body;
    };

    void ProcessPacket(tPeerHandle pPeer, uint32_t uiId, Stream* pStream) override
    {
        NoteThread();
        tPacket Packet{pPeer, uiId, {}};
        uint8_t aucBuffer[4096];
        size_t uiRead;
        while ((uiRead = pStream->Read(aucBuffer, sizeof(aucBuffer))) > 0)
            Packet.m_Body.insert(Packet.m_Body.end(), aucBuffer, aucBuffer + uiRead);
        m_Packets.push_back(std::move(Packet));
    }
    bool OnPlayerConnect(tPeerHandle pPeer) override
    {
        NoteThread();
        m_Connected.push_back(pPeer);
        return true;
    }
    void OnPlayerDisconnect(tPeerHandle pPeer, uint32_t uiReason) override
    {
        NoteThread();
        m_Disconnected.push_back({pPeer, uiReason});
    }
    bool ReceiveDatagram(INetSocket* pSocket) override
    {
        ++m_uiDatagramsOffered;
        return m_DatagramHandler ? m_DatagramHandler(pSocket) : false;
    }

    std::vector<tPeerHandle> m_Connected;
    std::vector<std::pair<tPeerHandle, uint32_t>> m_Disconnected;
    std::vector<tPacket> m_Packets;
    std::atomic<size_t> m_uiDatagramsOffered{0};
    std::function<bool(INetSocket*)> m_DatagramHandler;
    /// Set when a handler ran on any thread but the one that created the handler.
    bool m_bCalledOffThread = false;

private:
    void NoteThread()
    {
        if (std::this_thread::get_id() != m_OwnerThread)
            m_bCalledOffThread = true;
    }

    std::thread::id m_OwnerThread = std::this_thread::get_id();
};

constexpr uint32_t PUMP_TIMEOUT_MS = 5000;

/// Updates the server and polls the clients until the condition holds; false after the time-out.
inline bool PumpUntil(CENetServer& Server, const std::vector<CNetClient*>& Clients, const std::function<bool()>& Done,
                      uint32_t uiTimeoutMs = PUMP_TIMEOUT_MS)
{
    uint64_t uiDeadline = OS::GetMilliseconds() + uiTimeoutMs;
    for (;;)
    {
        Server.Update();
        for (CNetClient* pClient : Clients)
            pClient->Poll(1);
        if (Done())
            return true;
        if (OS::GetMilliseconds() >= uiDeadline)
            return false;
        if (Clients.empty())
            OS::SleepMicroseconds(1000);
    }
}

/// Keeps servicing for a while without a condition, to let anything in flight land.
inline void PumpFor(CENetServer& Server, const std::vector<CNetClient*>& Clients, uint32_t uiMs)
{
    PumpUntil(
        Server, Clients, [] { return false; }, uiMs);
}

/// Threads of this process that carry the given name.
inline size_t CountThreadsNamed(const std::string& strName)
{
    size_t uiCount = 0;
    DIR* pDir = opendir("/proc/self/task");
    if (!pDir)
        return 0;
    while (dirent* pEntry = readdir(pDir))
    {
        if (pEntry->d_name[0] == '.')
            continue;
        std::ifstream Comm(std::string("/proc/self/task/") + pEntry->d_name + "/comm");
        std::string strComm;
        if (std::getline(Comm, strComm) && strComm == strName)
            ++uiCount;
    }
    closedir(pDir);
    return uiCount;
}

/// A server on loopback, threaded when the test's parameter is true, and the clients it connected.
class CLoopbackServerTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        m_pServer = std::make_unique<CENetServer>(&m_Handler);
        ASSERT_TRUE(m_pServer->Initialise(0, LOOPBACK, IsMultithreaded()));
        m_usPort = m_pServer->GetPort();
        ASSERT_NE(m_usPort, 0);
    }

    void TearDown() override
    {
        m_Clients.clear();
        m_pServer.reset();
        EXPECT_FALSE(m_Handler.m_bCalledOffThread) << "handlers must run on the thread that calls Update";
    }

    bool IsMultithreaded() const { return GetParam(); }

    /// Starts connecting one more client without waiting.
    CNetClient* StartClient(bool bCompress = true)
    {
        auto pClient = std::make_unique<CNetClient>();
        pClient->SetCompress(bCompress);
        if (!pClient->StartConnect(LOOPBACK, m_usPort))
            return nullptr;
        m_Clients.push_back(std::move(pClient));
        return m_Clients.back().get();
    }

    /// Connects one more client and waits until the server has delivered its connect event.
    CNetClient* Connect(bool bCompress = true)
    {
        CNetClient* pClient = StartClient(bCompress);
        if (!pClient)
            return nullptr;
        size_t uiExpected = m_Handler.m_Connected.size() + 1;
        if (!Pump([&] { return pClient->IsConnected() && m_Handler.m_Connected.size() == uiExpected; }))
            return nullptr;
        return pClient;
    }

    bool Pump(const std::function<bool()>& Done, uint32_t uiTimeoutMs = PUMP_TIMEOUT_MS)
    {
        std::vector<CNetClient*> Clients;
        for (auto& pClient : m_Clients)
            Clients.push_back(pClient.get());
        return PumpUntil(*m_pServer, Clients, Done, uiTimeoutMs);
    }

    CRecordingHandler m_Handler;
    std::unique_ptr<CENetServer> m_pServer;
    uint16_t m_usPort = 0;
    std::vector<std::unique_ptr<CNetClient>> m_Clients;
};

/// The name gtest gives each threading mode.
inline std::string ThreadingModeName(const ::testing::TestParamInfo<bool>& Info)
{
    return Info.param ? "Multithreaded" : "SingleThreaded";
}

} // namespace LumenTest
