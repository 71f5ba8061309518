/*
 * The named script values attached to clients and elements ("data"), as one
 * rule for storing them and one encoding for sending a whole table. Clients
 * and net objects both keep their data through these two functions.
 */
#pragma once

#include <string_view>

namespace Lumen3D
{

class CArgument;
class CArgumentMap;
class Stream;

/// Stores a copy of the value under the key; a null value or one of tag 0 removes the key.
/// False, with the table unchanged, when the value cannot be copied.
bool StoreDataValue(CArgumentMap& Data, std::string_view Key, const CArgument* pValue);

/// Writes a table: uint16 entry count, then per entry the key string, the uint8 tag and the value body.
/// False when a value has no encoding or the table has more entries than the count can hold.
bool WriteDataTable(Stream* pStream, const CArgumentMap& Data);

/// Writes one keyed value as it appears inside a table (a null value is tag 0 with no body).
bool WriteDataEntry(Stream* pStream, std::string_view Key, const CArgument* pValue);

} // namespace Lumen3D
