/*
 * The query snapshot: a fixed-layout copy of what server browsers may learn
 * (names, counts, players, rules). The main loop rewrites it once per frame
 * under its own lock; the query responder reads it under the same lock from
 * whichever thread services the game socket, so it never touches live game
 * state. Lock order where both are held: the server's main lock first.
 */
#pragma once

#include "Engine/Core/Lockable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Lumen3D
{

constexpr size_t QUERY_TEXT_SIZE = 256;
constexpr size_t QUERY_EXTRA_SIZE = 32;
constexpr size_t QUERY_MAX_PLAYERS = 256;
constexpr size_t QUERY_MAX_RULES = 256;

struct tQueryPlayerEntry
{
    uint8_t m_ucIndex;
    char m_szName[QUERY_TEXT_SIZE];
};

struct tQueryRuleEntry
{
    char m_szName[QUERY_TEXT_SIZE];
    char m_szValue[QUERY_TEXT_SIZE];
};

/// The record itself, field for field in the order the main loop writes it.
struct tQuerySnapshotData
{
    uint8_t m_ucGameId;
    char m_szProductName[QUERY_TEXT_SIZE];
    uint8_t m_ucPassworded;
    char m_szExtra[QUERY_EXTRA_SIZE];
    char m_szServerName[QUERY_TEXT_SIZE];
    char m_szGameMode[QUERY_TEXT_SIZE];
    char m_szMapName[QUERY_TEXT_SIZE];
    uint8_t m_ucPlayerCount;
    uint8_t m_ucMaxPlayers;
    uint64_t m_uiPlayerEntryCount;
    tQueryPlayerEntry m_Players[QUERY_MAX_PLAYERS];
    uint64_t m_uiRuleEntryCount;
    tQueryRuleEntry m_Rules[QUERY_MAX_RULES];
};

/// Copies a text into a fixed field, cut to the field size - 1; null reads as empty.
inline void CopyQueryText(char* szField, size_t uiFieldSize, const char* szText)
{
    size_t uiLength = szText ? strnlen(szText, uiFieldSize - 1) : 0;
    if (uiLength)
        memcpy(szField, szText, uiLength);
    szField[uiLength] = '\0';
}

/// The snapshot record and its lock. About 200 KB, so the record lives on the heap.
class CQuerySnapshot
{
public:
    CQuerySnapshot() : m_pData(std::make_unique<tQuerySnapshotData>()) {}

    /// The snapshot lock; hold it while reading GetData().
    CLockable& GetLock() { return m_Lock; }
    /// The record; only valid to read while the lock is held.
    const tQuerySnapshotData& GetData() const { return *m_pData; }

private:
    friend class CQuerySnapshotWriter;

    CLockable m_Lock;
    std::unique_ptr<tQuerySnapshotData> m_pData;
};

/// Rewrites a snapshot: holds the snapshot lock for its lifetime and starts
/// from empty player and rule lists, so a frame's rewrite is one scope.
class CQuerySnapshotWriter
{
public:
    explicit CQuerySnapshotWriter(CQuerySnapshot& Snapshot) : m_Guard(Snapshot.m_Lock), m_Data(*Snapshot.m_pData)
    {
        m_Data.m_uiPlayerEntryCount = 0;
        m_Data.m_uiRuleEntryCount = 0;
    }
    CQuerySnapshotWriter(const CQuerySnapshotWriter&) = delete;
    CQuerySnapshotWriter& operator=(const CQuerySnapshotWriter&) = delete;

    /// Writes the header fields; the extra text is always written empty.
    void SetHeader(uint8_t ucGameId, const char* szProductName, bool bPassworded, const char* szServerName,
                   const char* szGameMode, const char* szMapName, uint8_t ucPlayerCount, uint8_t ucMaxPlayers)
    {
        m_Data.m_ucGameId = ucGameId;
        CopyQueryText(m_Data.m_szProductName, QUERY_TEXT_SIZE, szProductName);
        m_Data.m_ucPassworded = bPassworded ? 1 : 0;
        m_Data.m_szExtra[0] = '\0';
        CopyQueryText(m_Data.m_szServerName, QUERY_TEXT_SIZE, szServerName);
        CopyQueryText(m_Data.m_szGameMode, QUERY_TEXT_SIZE, szGameMode);
        CopyQueryText(m_Data.m_szMapName, QUERY_TEXT_SIZE, szMapName);
        m_Data.m_ucPlayerCount = ucPlayerCount;
        m_Data.m_ucMaxPlayers = ucMaxPlayers;
    }

    /// Appends a player; false once 256 entries are written.
    bool AddPlayer(uint8_t ucIndex, const char* szName)
    {
        if (m_Data.m_uiPlayerEntryCount >= QUERY_MAX_PLAYERS)
            return false;
        tQueryPlayerEntry& Entry = m_Data.m_Players[m_Data.m_uiPlayerEntryCount++];
        Entry.m_ucIndex = ucIndex;
        CopyQueryText(Entry.m_szName, QUERY_TEXT_SIZE, szName);
        return true;
    }

    /// Appends a rule; false once 256 entries are written.
    bool AddRule(const char* szName, const char* szValue)
    {
        if (m_Data.m_uiRuleEntryCount >= QUERY_MAX_RULES)
            return false;
        tQueryRuleEntry& Entry = m_Data.m_Rules[m_Data.m_uiRuleEntryCount++];
        CopyQueryText(Entry.m_szName, QUERY_TEXT_SIZE, szName);
        CopyQueryText(Entry.m_szValue, QUERY_TEXT_SIZE, szValue);
        return true;
    }

private:
    CLockGuard m_Guard;
    tQuerySnapshotData& m_Data;
};

} // namespace Lumen3D
