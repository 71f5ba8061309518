// Test support for the end-to-end client tests: a game client that speaks the
// admission protocol on top of the test client library, and a real server
// binary started on a port of the system's choosing with a configuration of the
// test's choosing.
#pragma once

#include "Client/GameJoin.h"
#include "Client/NetClient.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Multiplayer/PacketIds.h"
#include "Support/ServerProcess.h"
#include "Support/TempDirectory.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace LumenTest
{

using namespace Lumen3D;

constexpr uint32_t WAIT_MS = 20000;

/// The server binary placed in a folder, so that it finds the resources/ there (the server looks beside its
/// executable): hard-linked when the file system allows, copied otherwise. Answers its path.
inline std::string PlaceServerBinary(const std::filesystem::path& Dir)
{
    const std::filesystem::path Binary = Dir / "server";
    std::error_code ec;
    std::filesystem::create_hard_link(SERVER_BINARY, Binary, ec);
    if (ec)
        std::filesystem::copy_file(SERVER_BINARY, Binary, ec);
    return Binary.string();
}

/// The real server binary in a folder of its own, listening on a port the system picked.
class CTestServer
{
public:
    /// Starts a server whose configuration holds the given keys before its defaults, with copies of the given
    /// resource folders in its resources/ (under their own names); Started tells whether it listens.
    explicit CTestServer(const std::string& strExtraKeys = "", const std::vector<std::filesystem::path>& Resources = {})
    {
        if (!Resources.empty())
            std::filesystem::create_directories(m_Dir.Path() / "resources");
        for (const std::filesystem::path& Resource : Resources)
            std::filesystem::copy(Resource, m_Dir.Path() / "resources" / Resource.filename(),
                                  std::filesystem::copy_options::recursive);
        // The test's own keys come first: the first occurrence of a key counts. The log goes into the test's
        // folder by its real path (a relative one would be beside the shared binary).
        m_Dir.WriteFile("server.xml", "<config>\n" + strExtraKeys + "<logpath>" + m_Dir.Path().string() +
                                          "</logpath>\n<serverquery>false</serverquery>\n"
                                          "<httpserver>false</httpserver>\n<servername>Test Server</servername>\n"
                                          "<gamemode>Test Mode</gamemode>\n</config>\n");
        // Port 0: the system picks a free port when the server binds, so servers of tests run side by side never
        // collide; the listening line tells which one it got.
        const std::string strBinary = Resources.empty() ? std::string(SERVER_BINARY) : PlaceServerBinary(m_Dir.Path());
        m_pProcess = std::make_unique<CServerProcess>(strBinary, m_Dir.Path(), std::vector<std::string>{"-port", "0"});
        m_usPort = m_pProcess->WaitForListeningPort();
        m_bListening = m_usPort != 0;
    }

    bool Started() const { return m_bListening; }
    /// The game port the server reported in its listening line.
    uint16_t Port() const { return m_usPort; }
    CServerProcess& Process() { return *m_pProcess; }
    bool WaitFor(const std::string& strText) { return m_pProcess->WaitFor(strText); }
    const std::string& Output() { return m_pProcess->Output(); }
    /// Types a console line.
    void Console(const std::string& strLine) { m_pProcess->Send(strLine + "\n"); }
    /// What the server has written to its ServerLog.log so far.
    std::string LogFile() const { return m_Dir.ReadFile("ServerLog.log"); }

private:
    CTempDirectory m_Dir;
    std::unique_ptr<CServerProcess> m_pProcess;
    uint16_t m_usPort = 0;
    bool m_bListening = false;
};

/// One entry of the client list (packet 19) or of packet 20.
struct tClientEntry
{
    uint32_t m_uiIndex = 0;
    uint8_t m_ucFlags = 0;
    uint8_t m_ucGame = 0;
    int32_t m_iPlayer = 0;
    std::string m_strName;
    uint16_t m_usDataCount = 0;
};

inline bool ReadClientEntry(CBinaryReader& Reader, tClientEntry& Entry)
{
    return Reader.ReadUInt32(Entry.m_uiIndex) && Reader.ReadUInt8(Entry.m_ucFlags) &&
           Reader.ReadUInt8(Entry.m_ucGame) && Reader.ReadInt32(Entry.m_iPlayer) &&
           Reader.ReadString(Entry.m_strName) && Reader.ReadUInt16(Entry.m_usDataCount);
}

/// A game client: the transport plus the admission steps.
class CGameClient
{
public:
    /// Opens the transport connection.
    bool Connect(uint16_t usPort) { return m_Net.Connect("127.0.0.1", usPort, WAIT_MS); }

    bool Send(const Packet& Out) { return m_Net.Send(Out); }
    bool SendConnect(const tConnectFields& Fields) { return Send(CConnectRequestPacket(Fields)); }

    /// Connects and sends the request; true once the welcome packet named this client's index.
    bool Admit(uint16_t usPort, const tConnectFields& Fields)
    {
        tReceivedPacket Welcome;
        if (!Connect(usPort) || !SendConnect(Fields) ||
            !m_Net.WaitForPacket(PACKET_CONNECTION_ACCEPTED, WAIT_MS, &Welcome))
            return false;
        CMemoryStream Body(Welcome.m_Body.data(), Welcome.m_Body.size());
        return CBinaryReader(&Body).ReadInt32(m_iIndex);
    }

    /// Answers the game file check with the digests given (none for an empty list).
    bool AnswerFileCheck(const std::vector<std::array<uint32_t, 4>>& Digests = {})
    {
        return Send(CFileCheckAnswerPacket(Digests));
    }

    /// Sends the ready request and waits for the join-complete packet.
    bool Ready() { return Send(Packet(PACKET_CLIENT_READY)) && m_Net.WaitForPacket(PACKET_JOIN_COMPLETE, WAIT_MS); }

    /// The whole way in: admitted, checked (no anticheat files), joined.
    bool Join(uint16_t usPort, const tConnectFields& Fields)
    {
        return Admit(usPort, Fields) && m_Net.WaitForPacket(PACKET_GAME_FILE_CHECK, WAIT_MS) && AnswerFileCheck() &&
               Ready();
    }

    bool Chat(const std::string& strText)
    {
        Packet Out(PACKET_CHAT);
        CBinaryWriter Writer(&Out);
        Writer.WriteUInt32(static_cast<uint32_t>(strText.size()));
        Writer.WriteBytes(strText.data(), strText.size());
        return Send(Out);
    }

    bool Command(const std::string& strName, const std::string& strParameters)
    {
        Packet Out(PACKET_COMMAND);
        CBinaryWriter Writer(&Out);
        Writer.WriteUInt32(static_cast<uint32_t>(strName.size()));
        Writer.WriteBytes(strName.data(), strName.size());
        Writer.WriteUInt32(static_cast<uint32_t>(strParameters.size()));
        Writer.WriteBytes(strParameters.data(), strParameters.size());
        return Send(Out);
    }

    /// Waits for a chat line; its text and 32-bit value.
    bool WaitForChat(std::string& strText, uint32_t& uiValue, uint32_t uiTimeoutMs = WAIT_MS)
    {
        tReceivedPacket Chat;
        if (!m_Net.WaitForPacket(PACKET_CHAT, uiTimeoutMs, &Chat))
            return false;
        CMemoryStream Body(Chat.m_Body.data(), Chat.m_Body.size());
        CBinaryReader Reader(&Body);
        uint32_t uiLength;
        if (!Reader.ReadUInt32(uiLength) || !Reader.ReadUInt32(uiValue))
            return false;
        strText.assign(uiLength, '\0');
        return Reader.ReadBytes(strText.data(), uiLength);
    }

    /// Reads chat lines until one holds the text (the others are skipped); false when none came in time.
    bool WaitForChatLine(const std::string& strText)
    {
        std::string strLine;
        uint32_t uiColour;
        while (WaitForChat(strLine, uiColour))
        {
            if (strLine.find(strText) != std::string::npos)
                return true;
        }
        return false;
    }

    /// Waits until the server ends the connection; its reason code, or -1 on time-out.
    int64_t WaitForRefusal(uint32_t uiTimeoutMs = WAIT_MS)
    {
        if (!m_Net.WaitForDisconnect(uiTimeoutMs))
            return -1;
        return m_Net.GetDisconnectReason();
    }

    /// Services the connection for a while and says whether a packet with the id arrived.
    bool Receives(uint32_t uiId, uint32_t uiTimeoutMs) { return m_Net.WaitForPacket(uiId, uiTimeoutMs); }

    CNetClient m_Net;
    int32_t m_iIndex = -1;
};

} // namespace LumenTest

namespace LumenTest
{

/// How often a text occurs in another.
inline size_t CountOf(const std::string& strText, const std::string& strNeedle)
{
    size_t uiCount = 0;
    for (size_t i = strText.find(strNeedle); i != std::string::npos; i = strText.find(strNeedle, i + 1))
        ++uiCount;
    return uiCount;
}

/// Waits until the server has printed a line at least a number of times.
inline bool WaitForCount(CTestServer& Server, const std::string& strText, size_t uiCount)
{
    for (int i = 0; i < 400; ++i)
    {
        if (CountOf(Server.Output(), strText) >= uiCount)
            return true;
        usleep(50000);
    }
    return false;
}

} // namespace LumenTest
