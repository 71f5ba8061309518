/*
 * CStreamingGrid: the spatial index of the streaming pass. Elements that
 * stream by distance are kept in square cells of a uniform grid, one grid per
 * dimension, so that finding the elements near a client costs the cells around
 * it rather than every element. Elements that cannot be placed (no position,
 * no distance streaming, every dimension, a stream distance beyond the grid's
 * reach) are kept in one list that every client looks at.
 */
#pragma once

#include "Engine/Math/Vector.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Lumen3D
{

class CStreamingGrid
{
public:
    /// Edge of a cell in world units.
    static constexpr float CELL_SIZE = 128.0f;

    explicit CStreamingGrid(size_t uiCapacity);

    /// Puts a slot into the cell of a position in a dimension.
    void Place(uint32_t uiSlot, int32_t iDimension, const CVector3D& vecPosition);
    /// Puts a slot into the list that every query returns.
    void PlaceEverywhere(uint32_t uiSlot);
    /// Takes a slot out of the index.
    void Remove(uint32_t uiSlot);

    /// Appends to the list the slots placed everywhere and those in the cells that a circle around the position
    /// touches in the dimension (a superset of those within the radius; the caller measures).
    void Query(int32_t iDimension, const CVector3D* pPosition, float fRadius, std::vector<uint32_t>& Out) const;

private:
    static constexpr uint64_t NOWHERE = ~0ull;
    static constexpr uint64_t EVERYWHERE = ~0ull - 1;

    static int32_t CellOf(float fCoordinate);
    static uint64_t MakeKey(int32_t iDimension, int32_t iCellX, int32_t iCellY);
    void Insert(uint32_t uiSlot, uint64_t uiKey);
    std::vector<uint32_t>& ListOf(uint64_t uiKey);

    struct tEntry
    {
        uint64_t m_uiKey = NOWHERE;
        uint32_t m_uiIndex = 0;
    };
    std::vector<tEntry> m_Entries;
    std::unordered_map<uint64_t, std::vector<uint32_t>> m_Cells;
    std::vector<uint32_t> m_Everywhere;
};

} // namespace Lumen3D
