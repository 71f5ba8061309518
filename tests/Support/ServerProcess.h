// Test support: runs the real server binary in a folder of its own, with its
// standard input on a pipe (or on a pseudo-terminal, to type as an operator at
// a real terminal does) and its output on a pipe, waits for lines to appear and
// reads the game port the server bound from its listening line.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace LumenTest
{

/// Where the server's standard input comes from.
enum eConsoleInput
{
    CONSOLE_INPUT_PIPE,
    /// A pseudo-terminal in canonical mode without echo: Send("\x04") is Ctrl+D typed at a terminal.
    CONSOLE_INPUT_TERMINAL,
};

/// One run of a server binary.
class CServerProcess
{
public:
    CServerProcess(const std::string& strBinary, const std::filesystem::path& WorkingDirectory,
                   const std::vector<std::string>& Arguments = {}, eConsoleInput eInput = CONSOLE_INPUT_PIPE)
    {
        int inPipe[2], outPipe[2];
        if (eInput == CONSOLE_INPUT_TERMINAL ? !OpenTerminal(inPipe) : pipe(inPipe) != 0)
            return;
        if (pipe(outPipe) != 0)
            return;
        m_Pid = fork();
        if (m_Pid == 0)
        {
            dup2(inPipe[0], STDIN_FILENO);
            dup2(outPipe[1], STDOUT_FILENO);
            dup2(outPipe[1], STDERR_FILENO);
            close(inPipe[1]);
            close(outPipe[0]);
            if (chdir(WorkingDirectory.c_str()) != 0)
                _exit(126);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(strBinary.c_str()));
            for (const std::string& strArg : Arguments)
                argv.push_back(const_cast<char*>(strArg.c_str()));
            argv.push_back(nullptr);
            execv(strBinary.c_str(), argv.data());
            _exit(127);
        }
        close(inPipe[0]);
        close(outPipe[1]);
        m_iInput = inPipe[1];
        m_iOutput = outPipe[0];
        fcntl(m_iOutput, F_SETFL, O_NONBLOCK);
    }

    ~CServerProcess()
    {
        if (m_Pid > 0 && !m_bExited)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        if (m_iInput >= 0)
            close(m_iInput);
        if (m_iOutput >= 0)
            close(m_iOutput);
    }

    bool Started() const { return m_Pid > 0; }

    /// Types a line (or raw text) on the server's console.
    void Send(const std::string& strText)
    {
        ssize_t iWritten = write(m_iInput, strText.data(), strText.size());
        (void)iWritten;
    }

    void Signal(int iSignal) { kill(m_Pid, iSignal); }

    /// Waits until the output contains the text; false on time-out or exit.
    bool WaitFor(const std::string& strText, std::chrono::milliseconds Timeout = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + Timeout;
        while (m_strOutput.find(strText) == std::string::npos)
        {
            if (std::chrono::steady_clock::now() > deadline || !Pump(50))
                return m_strOutput.find(strText) != std::string::npos;
        }
        return true;
    }

    /// Waits for the listening line and returns the game port it names (the one the server really bound); 0 if none
    /// came.
    uint16_t WaitForListeningPort(std::chrono::milliseconds Timeout = std::chrono::seconds(20))
    {
        // Servers under test start with "-port 0" so the system hands each one a free port; a port found free
        // beforehand could be taken by another test before the server binds it.
        static const std::string strMarker = "Server is now listening on port ";
        if (!WaitFor(strMarker, Timeout))
            return 0;
        const size_t uiNumber = m_strOutput.find(strMarker) + strMarker.size();
        // The text after the number shows that the whole number has arrived.
        if (!WaitFor(" max players ", Timeout))
            return 0;
        const char* szNumber = m_strOutput.c_str() + uiNumber;
        char* szEnd = nullptr;
        const unsigned long ulPort = strtoul(szNumber, &szEnd, 10);
        if (szEnd == szNumber || *szEnd != ' ' || ulPort == 0 || ulPort > UINT16_MAX)
            return 0;
        return static_cast<uint16_t>(ulPort);
    }

    /// Waits for a line "<strMarker><number>" (the HTTP or remote console's listening line) and returns the port it
    /// names; 0 if none came.
    uint16_t WaitForPortAfter(const std::string& strMarker,
                              std::chrono::milliseconds Timeout = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + Timeout;
        if (!WaitFor(strMarker, Timeout))
            return 0;
        // The text after the number shows that the whole number has arrived.
        for (;;)
        {
            const size_t uiAt = m_strOutput.find(strMarker) + strMarker.size();
            const size_t uiEnd = m_strOutput.find_first_not_of("0123456789", uiAt);
            if (uiEnd != std::string::npos && uiEnd > uiAt)
            {
                const unsigned long ulPort = strtoul(m_strOutput.c_str() + uiAt, nullptr, 10);
                return ulPort <= UINT16_MAX ? static_cast<uint16_t>(ulPort) : 0;
            }
            if (std::chrono::steady_clock::now() > deadline || !Pump(50))
                return 0;
        }
    }

    /// Waits for the process to exit; its exit status, or -1 on time-out or a signal.
    int WaitForExit(std::chrono::milliseconds Timeout = std::chrono::seconds(20))
    {
        auto deadline = std::chrono::steady_clock::now() + Timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            int iStatus;
            pid_t r = waitpid(m_Pid, &iStatus, WNOHANG);
            if (r == m_Pid)
            {
                m_bExited = true;
                while (Pump(0))
                {
                }
                return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
            }
            Pump(20);
        }
        return -1;
    }

    /// Everything the server printed so far.
    const std::string& Output()
    {
        Pump(0);
        return m_strOutput;
    }

private:
    // Opens a pseudo-terminal as a pipe would be: [0] the server's end, [1] the end typed into.
    static bool OpenTerminal(int (&aiEnds)[2])
    {
        const int iMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (iMaster < 0)
            return false;
        const char* szSlave = grantpt(iMaster) == 0 && unlockpt(iMaster) == 0 ? ptsname(iMaster) : nullptr;
        const int iSlave = szSlave ? open(szSlave, O_RDWR | O_NOCTTY) : -1;
        termios Mode{};
        if (iSlave < 0 || tcgetattr(iSlave, &Mode) != 0)
        {
            if (iSlave >= 0)
                close(iSlave);
            close(iMaster);
            return false;
        }
        // Nothing reads the echo back; unread it would pile up in the terminal.
        Mode.c_lflag = (Mode.c_lflag | ICANON) & ~static_cast<tcflag_t>(ECHO | ECHONL);
        tcsetattr(iSlave, TCSANOW, &Mode);
        aiEnds[0] = iSlave;
        aiEnds[1] = iMaster;
        return true;
    }

    // Reads what is available; false when the output has closed.
    bool Pump(int iTimeoutMs)
    {
        pollfd fd{m_iOutput, POLLIN, 0};
        if (poll(&fd, 1, iTimeoutMs) <= 0)
            return true;
        char buffer[4096];
        ssize_t iRead = read(m_iOutput, buffer, sizeof(buffer));
        if (iRead > 0)
        {
            m_strOutput.append(buffer, iRead);
            return true;
        }
        return iRead < 0;
    }

    pid_t m_Pid = -1;
    int m_iInput = -1;
    int m_iOutput = -1;
    bool m_bExited = false;
    std::string m_strOutput;
};

} // namespace LumenTest
