// Test support for the remote console: an operator's websocket client written with
// Beast (framed packets in, output lines and login answers out), and the port a
// server names in one of its lines.
#pragma once

#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"
#include "Network/Packet.h"
#include "Support/ServerProcess.h"

// clang-format off
// Boost 1.74's awaitable.hpp uses std::exchange without including <utility> first, and
// GCC 12 misreads Beast's parser as using an optional uninitialised once inlined here.
#include <utility>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop
// clang-format on
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace LumenTest
{

using namespace Lumen3D;

/// An operator's remote-console client: framed packets in, packets out.
class CRConClient
{
public:
    bool Connect(uint16_t usPort)
    {
        boost::system::error_code ec;
        m_Socket.next_layer().connect(
            boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), usPort), ec);
        if (ec)
            return false;
        timeval Timeout{5, 0};
        setsockopt(m_Socket.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof(Timeout));
        m_Socket.handshake("localhost", "/", ec);
        m_Socket.binary(true);
        return !ec;
    }

    bool SendPacket(uint32_t uiId, const std::string& strText, uint8_t ucMarker = 0x86)
    {
        CUnlimitedStream Message;
        CBinaryWriter Writer(&Message);
        Writer.WriteUInt8(ucMarker);
        Writer.WriteUInt32(PACKET_MAGIC);
        Writer.WriteUInt32(uiId);
        Writer.WriteString(strText);
        boost::system::error_code ec;
        m_Socket.write(boost::asio::buffer(Message.GetData(), Message.GetSize()), ec);
        return !ec;
    }
    bool Login(const std::string& strPassword) { return SendPacket(2, strPassword); }
    bool Command(const std::string& strText) { return SendPacket(1, strText); }

    /// The next packet from the server; false when none came within 5 seconds.
    bool Read(uint32_t& uiId, std::string& strBody)
    {
        boost::beast::flat_buffer Buffer;
        boost::system::error_code ec;
        m_Socket.read(Buffer, ec);
        if (ec)
            return false;
        const std::string strMessage = boost::beast::buffers_to_string(Buffer.data());
        CMemoryStream Stream(strMessage.data(), strMessage.size());
        if (!ReadPacketHeader(&Stream, uiId))
            return false;
        strBody = strMessage.substr(8);
        return true;
    }
    /// The answer to a login: 1, 0, or -1 when none came.
    int ReadLogin()
    {
        uint32_t uiId;
        std::string strBody;
        return Read(uiId, strBody) && uiId == 2 && strBody.size() == 1 ? strBody[0] : -1;
    }
    /// One line of output; false when the next packet is something else or nothing came.
    bool ReadLine(uint8_t& ucLevel, std::string& strText)
    {
        uint32_t uiId;
        std::string strBody;
        if (!Read(uiId, strBody) || uiId != 1)
            return false;
        CMemoryStream Stream(strBody.data(), strBody.size());
        CBinaryReader Reader(&Stream);
        return Reader.ReadUInt8(ucLevel) && Reader.ReadString(strText);
    }

private:
    boost::asio::io_context m_Io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> m_Socket{m_Io};
};

} // namespace LumenTest
