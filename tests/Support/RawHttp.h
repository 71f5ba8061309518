// Test support: HTTP over a plain loopback socket, byte for byte as the test
// writes it. Real clients normalise request targets ("..", percent escapes)
// before they send them; the tests of the server's path checks need the
// hostile forms to arrive exactly as written.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace LumenTest
{

struct tHttpResponse
{
    int m_iStatus = 0;
    std::map<std::string, std::string> m_Headers; // names in lower case
    std::string m_strBody;
    std::string m_strRaw;

    std::string Header(const std::string& strName) const
    {
        auto it = m_Headers.find(strName);
        return it == m_Headers.end() ? std::string() : it->second;
    }
};

/// One TCP connection to a loopback port.
class CRawConnection
{
public:
    explicit CRawConnection(uint16_t usPort)
    {
        m_iSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(usPort);
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_iSocket >= 0 && connect(m_iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0)
        {
            close(m_iSocket);
            m_iSocket = -1;
        }
    }
    ~CRawConnection()
    {
        if (m_iSocket >= 0)
            close(m_iSocket);
    }
    CRawConnection(const CRawConnection&) = delete;
    CRawConnection& operator=(const CRawConnection&) = delete;

    bool IsOpen() const { return m_iSocket >= 0; }
    int Handle() const { return m_iSocket; }

    bool Send(const std::string& strBytes)
    {
        return m_iSocket >= 0 &&
               send(m_iSocket, strBytes.data(), strBytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(strBytes.size());
    }

    /// Reads until the server closes the connection; false on time-out.
    bool ReadToClose(std::string& strBytes, std::chrono::milliseconds Timeout = std::chrono::seconds(5))
    {
        const auto Deadline = std::chrono::steady_clock::now() + Timeout;
        for (;;)
        {
            const auto Left =
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
            if (Left.count() <= 0)
                return false;
            pollfd Fd{m_iSocket, POLLIN, 0};
            if (poll(&Fd, 1, static_cast<int>(Left.count())) <= 0)
                continue;
            char szBuffer[65536];
            const ssize_t iRead = recv(m_iSocket, szBuffer, sizeof(szBuffer), 0);
            if (iRead <= 0)
                return true;
            strBytes.append(szBuffer, static_cast<size_t>(iRead));
        }
    }

    /// Reads one response whose length is known from its head (keep-alive connections).
    bool ReadResponse(tHttpResponse& Response, bool bHead = false,
                      std::chrono::milliseconds Timeout = std::chrono::seconds(5))
    {
        const auto Deadline = std::chrono::steady_clock::now() + Timeout;
        for (;;)
        {
            if (Parse(m_strPending, Response, bHead))
                return true;
            const auto Left =
                std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
            if (Left.count() <= 0)
                return false;
            pollfd Fd{m_iSocket, POLLIN, 0};
            if (poll(&Fd, 1, static_cast<int>(Left.count())) <= 0)
                continue;
            char szBuffer[65536];
            const ssize_t iRead = recv(m_iSocket, szBuffer, sizeof(szBuffer), 0);
            if (iRead <= 0)
                return false;
            m_strPending.append(szBuffer, static_cast<size_t>(iRead));
        }
    }

    /// Parses a whole response from the front of the bytes (which lose it); false while incomplete.
    static bool Parse(std::string& strBytes, tHttpResponse& Response, bool bHead)
    {
        const size_t uiEnd = strBytes.find("\r\n\r\n");
        if (uiEnd == std::string::npos)
            return false;
        tHttpResponse Parsed;
        const std::string strHead = strBytes.substr(0, uiEnd);
        Parsed.m_iStatus = strHead.size() > 12 ? atoi(strHead.c_str() + 9) : 0;
        size_t uiLine = strHead.find("\r\n");
        while (uiLine != std::string::npos)
        {
            const size_t uiNext = strHead.find("\r\n", uiLine + 2);
            const std::string strLine =
                strHead.substr(uiLine + 2, uiNext == std::string::npos ? std::string::npos : uiNext - uiLine - 2);
            const size_t uiColon = strLine.find(':');
            if (uiColon != std::string::npos)
            {
                std::string strName = strLine.substr(0, uiColon);
                for (char& c : strName)
                    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                Parsed.m_Headers[strName] = strLine.substr(strLine.find_first_not_of(' ', uiColon + 1));
            }
            uiLine = uiNext;
        }
        const size_t uiLength = bHead ? 0 : static_cast<size_t>(atoll(Parsed.Header("content-length").c_str()));
        if (strBytes.size() < uiEnd + 4 + uiLength)
            return false;
        Parsed.m_strBody = strBytes.substr(uiEnd + 4, uiLength);
        Parsed.m_strRaw = strBytes.substr(0, uiEnd + 4 + uiLength);
        strBytes.erase(0, uiEnd + 4 + uiLength);
        Response = std::move(Parsed);
        return true;
    }

private:
    int m_iSocket = -1;
    std::string m_strPending;
};

/// Sends one request on a connection of its own and reads the answer to the end.
inline tHttpResponse HttpExchange(uint16_t usPort, const std::string& strRequest, bool bHead = false)
{
    tHttpResponse Response;
    CRawConnection Connection(usPort);
    std::string strBytes;
    if (Connection.Send(strRequest) && Connection.ReadToClose(strBytes))
        CRawConnection::Parse(strBytes, Response, bHead);
    return Response;
}

/// A GET of the target (as written) that asks the server to close afterwards.
inline std::string HttpGet(const std::string& strTarget, const std::string& strHeaders = "")
{
    return "GET " + strTarget + " HTTP/1.1\r\nHost: localhost\r\n" + strHeaders + "Connection: close\r\n\r\n";
}

} // namespace LumenTest
