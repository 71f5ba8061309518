// Storing and encoding the data tables of clients and elements.
#include "Multiplayer/DataTable.h"

#include "Engine/Script/ArgumentMap.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/Stream.h"

#include <cstdint>

namespace Lumen3D
{

// A null or nil value removes the key and still counts as stored, so nil both clears and succeeds.
// When cloning fails, false comes back and any earlier value under the key stays in place.
bool StoreDataValue(CArgumentMap& Data, std::string_view Key, const CArgument* pValue)
{
    if (pValue == nullptr || pValue->GetType() == ARGUMENT_NIL)
    {
        Data.Remove(Key);
        return true;
    }
    CArgument* pCopy = pValue->Clone();
    if (pCopy == nullptr)
        return false;
    Data.Set(Key, pCopy);
    return true;
}

// Each entry is written as the key string, then one type byte, then the value's own encoding. A
// null value writes only the nil type byte, which is how a removal travels.
bool WriteDataEntry(Stream* pStream, std::string_view Key, const CArgument* pValue)
{
    CBinaryWriter Writer(pStream);
    if (!Writer.WriteString(Key))
        return false;
    if (pValue == nullptr)
        return Writer.WriteUInt8(ARGUMENT_NIL);
    return Writer.WriteUInt8(pValue->GetType()) && pValue->Write(pStream);
}

bool WriteDataTable(Stream* pStream, const CArgumentMap& Data)
{
    // With more than 65535 entries the count cannot fit its 16-bit field, so nothing at all is
    // written. A later failure leaves the stream partly written.
    if (Data.GetCount() > UINT16_MAX)
        return false;
    CBinaryWriter Writer(pStream);
    if (!Writer.WriteUInt16(static_cast<uint16_t>(Data.GetCount())))
        return false;
    for (const auto& Entry : Data)
    {
        if (!WriteDataEntry(pStream, Entry.first, Entry.second))
            return false;
    }
    return true;
}

} // namespace Lumen3D
