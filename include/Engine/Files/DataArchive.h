// The tar image of game data compiled into the program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumen3D
{

/// First byte of the built-in data archive.
const uint8_t* GetDataArchive();
/// Size of the built-in data archive in bytes.
size_t GetDataArchiveSize();

} // namespace Lumen3D
