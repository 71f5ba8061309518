// The string-keyed table of script values and its encoding: the entry count
// as a 7-bit length prefix, then per entry the value's tag, the key and the
// value's payload.
#include "Engine/Script/ArgumentMap.h"

#include "ArgumentCodec.h"
#include "Engine/Core/Context.h"
#include "Engine/Script/ArgumentDecodeBudget.h"
#include "Engine/Streams/BinaryReader.h"
#include "Engine/Streams/BinaryWriter.h"
#include "Engine/Streams/Stream.h"

#include <algorithm>
#include <limits>

namespace Lumen3D
{

namespace
{

// The entry count is read more leniently than other prefixes: a truncated or
// over-long count means an empty map rather than a failure.
int32_t ReadEntryCount(Stream* pStream)
{
    // Up to five 7-bit groups, lowest first, at shifts 0 through 28; a set high bit means another
    // byte follows. For example, 0x85 0x01 gives 5 | (1 << 7) = 133. Running out of bytes, or a
    // fifth byte that still has its high bit set, gives 0. Bits shifted past 32 are lost, and a
    // value above INT32_MAX casts to a negative count, which Read also treats as empty.
    uint32_t uiValue = 0;
    for (int iShift = 0; iShift <= 28; iShift += 7)
    {
        uint8_t uc;
        if (pStream->Read(&uc, 1) != 1)
            return 0;
        uiValue |= static_cast<uint32_t>(uc & 0x7F) << iShift;
        if (!(uc & 0x80))
            return static_cast<int32_t>(uiValue);
    }
    return 0;
}

} // namespace

// There is always at least one bucket. A load factor of 1 keeps about one bucket per entry, which
// is what ARGUMENT_MAP_ENTRY_COST charges for.
CArgumentMap::CArgumentMap(size_t uiBuckets) : CArgument(ARGUMENT_MAP), m_Entries(std::max<size_t>(uiBuckets, 1))
{
    m_Entries.max_load_factor(1.0f);
}

CArgumentMap::~CArgumentMap()
{
    // Releases the one reference the map holds on each value.
    Clear();
}

CArgument* CArgumentMap::Get(std::string_view Key) const
{
    auto it = m_Entries.find(Key);
    return it == m_Entries.end() ? nullptr : it->second;
}

void CArgumentMap::Set(std::string_view Key, CArgument* pValue)
{
    // A null value is stored as a fresh nil, so Get returns null only for a key that is absent.
    if (pValue == nullptr)
        pValue = CArgument::Create(ARGUMENT_NIL);
    auto it = m_Entries.find(Key);
    if (it == m_Entries.end())
    {
        m_Entries.emplace(std::string(Key), pValue);
        return;
    }
    // Storing the pointer that is already held changes nothing; going on would release the very
    // value being kept.
    if (it->second == pValue)
        return;
    // The slot points at the new value before the old one is released.
    CArgument* pOld = it->second;
    it->second = pValue;
    pOld->Release();
}

bool CArgumentMap::Remove(std::string_view Key)
{
    auto it = m_Entries.find(Key);
    if (it == m_Entries.end())
        return false;
    // The value is taken out before erasing, and released only after the entry is gone.
    CArgument* pOld = it->second;
    m_Entries.erase(it);
    pOld->Release();
    return true;
}

void CArgumentMap::Clear()
{
    // Swapping first leaves the map already empty while values are released, so anything a release
    // reaches sees no entries.
    tEntries Entries;
    Entries.swap(m_Entries);
    for (auto& Entry : Entries)
        Entry.second->Release();
}

bool CArgumentMap::Read(Stream* pStream)
{
    // Each nested container read adds a level; once past ARGUMENT_MAX_DEPTH the read fails before
    // any byte is consumed.
    CArgumentDepthGuard Depth;
    if (!Depth.IsAllowed())
        return false;
    // Joins the budget an outer container opened, or opens one sized by the unread bytes.
    CArgumentDecodeBudget Budget(pStream);

    int32_t iCount = ReadEntryCount(pStream);
    // The existing entries are dropped even when the count turns out to be zero.
    Clear();
    if (iCount <= 0)
        return true;
    // The count is untrusted: reserve modestly and let real entries grow the table.
    const uint32_t uiReserve = std::min<uint32_t>(static_cast<uint32_t>(iCount), ARGUMENT_MAP_RESERVE_LIMIT);
    // The bucket array is charged before it is allocated.
    if (!Budget.Charge(uiReserve * sizeof(void*)))
        return false;
    m_Entries.reserve(uiReserve);

    CBinaryReader Reader(pStream);
    std::string strKey;
    // A failure part way through returns false and leaves the entries decoded so far in the map.
    for (int32_t i = 0; i < iCount; ++i)
    {
        uint8_t ucType;
        if (pStream->Read(&ucType, 1) != 1)
            return false;
        // Refused before anything is made: more than the input can pay for.
        if (!Budget.Charge(ARGUMENT_MAP_ENTRY_COST + GetDecodedValueCost(ucType)))
            return false;
        if (!Reader.ReadString(strKey, ARGUMENT_MAX_STRING_LENGTH))
            return false;
        // The key is cut at its first NUL, so "ab\0cd" is stored as "ab"; two keys that differ
        // only after a NUL meet in one entry, and the later one wins.
        size_t uiZero = strKey.find('\0');
        if (uiZero != std::string::npos)
            strKey.resize(uiZero);
        // Tag 6 is resolved through this map's own resolver.
        CArgument* pValue = CreateArgumentForRead(ucType, GetResolver());
        if (pValue == nullptr)
        {
            if (Context* pContext = GetContext())
                pContext->LogWarn("CArgument::Create(%s) - Failed", GetArgumentTypeEnumName(ucType));
            return false;
        }
        if (!pValue->Read(pStream))
        {
            // Set has not taken the value yet, so it is released here.
            pValue->Release();
            return false;
        }
        // A duplicate key replaces the earlier value and releases it.
        Set(strKey, pValue);
    }
    return true;
}

bool CArgumentMap::GetSize(size_t& uiSize) const
{
    CArgumentDepthGuard Depth;
    if (!Depth.IsAllowed())
        return false;
    // Counts exactly what Write emits. One entry "hp" whose value has 4 payload bytes gives 1
    // (count) + 1 (tag) + 1 (key prefix) + 2 + 4 = 9. A value whose GetSize fails adds 0.
    size_t uiTotal = GetLengthPrefixSize(m_Entries.size());
    for (const auto& [strKey, pValue] : m_Entries)
    {
        size_t uiValue = 0;
        uiTotal += 1 + GetLengthPrefixSize(strKey.size()) + strKey.size() + (pValue->GetSize(uiValue) ? uiValue : 0);
    }
    uiSize = uiTotal;
    return true;
}

bool CArgumentMap::Write(Stream* pStream) const
{
    CArgumentDepthGuard Depth;
    // A count above INT32_MAX is refused because the reader takes the count as int32.
    if (!Depth.IsAllowed() || m_Entries.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    CBinaryWriter Writer(pStream);
    if (!Writer.WriteLength(static_cast<uint32_t>(m_Entries.size())))
        return false;
    for (const auto& [strKey, pValue] : m_Entries)
    {
        uint8_t ucType = pValue->GetType();
        if (strKey.size() > std::numeric_limits<uint32_t>::max())
            return false;
        // Tag, then key, then payload: the same order Read expects.
        if (!Writer.WriteUInt8(ucType) || !Writer.WriteString(strKey) || !pValue->Write(pStream))
            return false;
    }
    return true;
}

CArgument* CArgumentMap::Clone() const
{
    // The clone shares the resolver. A value that cannot be cloned becomes undefined, so the clone
    // keeps every key.
    CArgumentMap* pClone = new CArgumentMap(m_Entries.size());
    pClone->SetResolver(GetResolver());
    for (const auto& [strKey, pValue] : m_Entries)
    {
        CArgument* pCopy = pValue->Clone();
        pClone->m_Entries.emplace(strKey, pCopy ? pCopy : CArgument::Create(ARGUMENT_UNDEFINED));
    }
    return pClone;
}

} // namespace Lumen3D
