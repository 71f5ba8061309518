// Access to the embedded archive bytes.
#include "Engine/Files/DataArchive.h"

extern "C" const uint8_t lumen_data_archive_begin[];
extern "C" const uint8_t lumen_data_archive_end[];

namespace Lumen3D
{

const uint8_t* GetDataArchive()
{
    return lumen_data_archive_begin;
}

size_t GetDataArchiveSize()
{
    return static_cast<size_t>(lumen_data_archive_end - lumen_data_archive_begin);
}

} // namespace Lumen3D
