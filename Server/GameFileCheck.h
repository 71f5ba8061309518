/*
 * The game file check (packet 149): the server names the game files of its
 * anticheat list, the client answers with the MD5 digest it computed for each,
 * and only a client whose every digest matches the server's copy is let on.
 */
#pragma once

#include "Server/GTAServerSettings.h"

#include <cstddef>
#include <vector>

namespace Lumen3D
{

class Stream;

enum eGameFileCheck
{
    GAME_FILE_CHECK_PASSED,
    /// The entry count is missing or differs from the list.
    GAME_FILE_CHECK_WRONG_COUNT,
    /// A digest differs (or is cut short); the failing entry is reported.
    GAME_FILE_CHECK_MISMATCH,
};

/// Writes the request's body: the entry count, then each entry's game path.
bool WriteGameFileList(Stream* pStream, const std::vector<CAnticheatFile>& Files);

/// Checks a client's answer against the list; on a mismatch uiFailed is the first failing entry.
eGameFileCheck CheckGameFileAnswer(Stream* pStream, const std::vector<CAnticheatFile>& Files, size_t& uiFailed);

} // namespace Lumen3D
