// The uniform grid of the streaming pass.
#include "Multiplayer/StreamingGrid.h"

#include <algorithm>
#include <cmath>

namespace Lumen3D
{

namespace
{
// Cell coordinates are kept in 16 bits each; positions beyond this many cells from the origin share the edge cells,
// which stays correct (the caller measures every candidate) and only costs precision far outside any map.
constexpr int32_t MAX_CELL = 32767;
} // namespace

CStreamingGrid::CStreamingGrid(size_t uiCapacity) : m_Entries(uiCapacity) {}

int32_t CStreamingGrid::CellOf(float fCoordinate)
{
    float fCell = std::floor(fCoordinate / CELL_SIZE);
    if (!(fCell > -MAX_CELL))
        return -MAX_CELL;
    if (fCell > MAX_CELL)
        return MAX_CELL;
    return static_cast<int32_t>(fCell);
}

uint64_t CStreamingGrid::MakeKey(int32_t iDimension, int32_t iCellX, int32_t iCellY)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(iDimension)) << 32) |
           (static_cast<uint64_t>(static_cast<uint16_t>(iCellX)) << 16) | static_cast<uint16_t>(iCellY);
}

std::vector<uint32_t>& CStreamingGrid::ListOf(uint64_t uiKey)
{
    return uiKey == EVERYWHERE ? m_Everywhere : m_Cells[uiKey];
}

void CStreamingGrid::Insert(uint32_t uiSlot, uint64_t uiKey)
{
    if (uiSlot >= m_Entries.size())
        return;
    tEntry& Entry = m_Entries[uiSlot];
    if (Entry.m_uiKey == uiKey)
        return;
    Remove(uiSlot);
    std::vector<uint32_t>& List = ListOf(uiKey);
    Entry.m_uiKey = uiKey;
    Entry.m_uiIndex = static_cast<uint32_t>(List.size());
    List.push_back(uiSlot);
}

void CStreamingGrid::Place(uint32_t uiSlot, int32_t iDimension, const CVector3D& vecPosition)
{
    Insert(uiSlot, MakeKey(iDimension, CellOf(vecPosition.x), CellOf(vecPosition.y)));
}

void CStreamingGrid::PlaceEverywhere(uint32_t uiSlot)
{
    Insert(uiSlot, EVERYWHERE);
}

void CStreamingGrid::Remove(uint32_t uiSlot)
{
    if (uiSlot >= m_Entries.size() || m_Entries[uiSlot].m_uiKey == NOWHERE)
        return;
    tEntry& Entry = m_Entries[uiSlot];
    std::vector<uint32_t>& List = ListOf(Entry.m_uiKey);
    // Swap-remove: the last slot of the list takes the leaving one's place.
    uint32_t uiLast = List.back();
    List[Entry.m_uiIndex] = uiLast;
    m_Entries[uiLast].m_uiIndex = Entry.m_uiIndex;
    List.pop_back();
    if (List.empty() && Entry.m_uiKey != EVERYWHERE)
        m_Cells.erase(Entry.m_uiKey);
    Entry.m_uiKey = NOWHERE;
}

void CStreamingGrid::Query(int32_t iDimension, const CVector3D* pPosition, float fRadius,
                           std::vector<uint32_t>& Out) const
{
    Out.insert(Out.end(), m_Everywhere.begin(), m_Everywhere.end());
    if (!pPosition || !(fRadius > 0.0f) || m_Cells.empty())
        return;
    int32_t iMinX = CellOf(pPosition->x - fRadius), iMaxX = CellOf(pPosition->x + fRadius);
    int32_t iMinY = CellOf(pPosition->y - fRadius), iMaxY = CellOf(pPosition->y + fRadius);
    for (int32_t iX = iMinX; iX <= iMaxX; ++iX)
    {
        for (int32_t iY = iMinY; iY <= iMaxY; ++iY)
        {
            auto it = m_Cells.find(MakeKey(iDimension, iX, iY));
            if (it != m_Cells.end())
                Out.insert(Out.end(), it->second.begin(), it->second.end());
        }
    }
}

} // namespace Lumen3D
