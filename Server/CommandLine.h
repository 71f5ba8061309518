// The command line of the server: options that override server.xml after it
// has been read and checked.
#pragma once

#include <cstdint>
#include <string>

namespace Lumen3D
{

template <typename T> struct CommandLineValue
{
    T m_Value{};
    bool m_bGiven = false;
};

struct CommandLineOptions
{
    std::string m_strConfigFile = "server.xml";
    CommandLineValue<int32_t> m_Port;
    CommandLineValue<int32_t> m_HttpPort;
    CommandLineValue<int32_t> m_RConPort;
    CommandLineValue<int32_t> m_MaxPlayers;
    CommandLineValue<std::string> m_BindIP;
    CommandLineValue<bool> m_Multithreaded;
    bool m_bDumpDoc = false;
    bool m_bNoInput = false;
};

/// Reads the options (matched without regard to case; unknown arguments are ignored).
CommandLineOptions ParseCommandLine(int argc, const char* const* argv);

} // namespace Lumen3D
