// Command-line options. Integer values follow strtol: text that is not a number gives 0.
#include "Server/CommandLine.h"

#include <cstdlib>
#include <strings.h>

namespace Lumen3D
{

CommandLineOptions ParseCommandLine(int argc, const char* const* argv)
{
    CommandLineOptions options;
    // The value is consumed with ++i, so the outer loop never mistakes it for an option. For
    // example, "-port abc" stores 0 and still sets m_bGiven, because strtol returns 0 for
    // non-numeric text.
    auto integer = [&](int& i, CommandLineValue<int32_t>& value) {
        if (i + 1 < argc)
        {
            value.m_Value = static_cast<int32_t>(strtol(argv[++i], nullptr, 10));
            value.m_bGiven = true;
        }
    };
    // Every argument, index 0 included, is compared without regard to case, and unknown ones fall
    // through untouched. An option given twice keeps its last value. A value option in last place
    // has nothing after it, so it is skipped and its m_bGiven stays false.
    for (int i = 0; i < argc; ++i)
    {
        const char* szArg = argv[i];
        if (strcasecmp(szArg, "-config") == 0)
        {
            if (i + 1 < argc)
                options.m_strConfigFile = argv[++i];
        }
        else if (strcasecmp(szArg, "-port") == 0)
            integer(i, options.m_Port);
        else if (strcasecmp(szArg, "-httpport") == 0)
            integer(i, options.m_HttpPort);
        else if (strcasecmp(szArg, "-rconport") == 0)
            integer(i, options.m_RConPort);
        else if (strcasecmp(szArg, "-maxplayers") == 0)
            integer(i, options.m_MaxPlayers);
        else if (strcasecmp(szArg, "-bindip") == 0)
        {
            // At most 63 bytes are kept, leaving the 64th byte of the field for the terminator; a
            // longer address is cut short without a warning.
            if (i + 1 < argc)
            {
                // The bind address lives in a 64-byte field.
                options.m_BindIP.m_Value = std::string(argv[++i]).substr(0, 63);
                options.m_BindIP.m_bGiven = true;
            }
        }
        else if (strcasecmp(szArg, "-multithreaded") == 0)
            options.m_Multithreaded = {true, true};
        else if (strcasecmp(szArg, "-disablemultithreaded") == 0)
            options.m_Multithreaded = {false, true};
        else if (strcasecmp(szArg, "-noinput") == 0)
            options.m_bNoInput = true;
        else if (strcasecmp(szArg, "-dumpdoc") == 0)
            options.m_bDumpDoc = true;
    }
    return options;
}

} // namespace Lumen3D
