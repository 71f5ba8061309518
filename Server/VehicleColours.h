/*
 * CVehicleColours: the colour combinations that look right on each vehicle
 * model, from the game's colour table. A new vehicle picks one at random.
 */
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Lumen3D
{

class CVirtualFileMgr;
class Stream;

class CVehicleColours
{
public:
    /// One combination; colours from the tables are palette ids (RGB flag clear).
    struct Definition
    {
        bool m_bRGB = false;
        uint32_t m_uiColours[4] = {};
    };
    using tDefinitionList = std::vector<Definition>;

    /// The table file of a game code ("/vehiclecolours.conf" for game 1), or null for a game without one.
    static const char* GetTableFileName(int iGame);

    /// Reads the table of a game through the file system; logs "Failed to load vehicle colours!" and
    /// fails for a game without a table or a file that cannot be opened.
    bool Load(CVirtualFileMgr* pFileSystem, int iGame);

    /// Appends every combination of a table text; bad lines are logged with their line number and skipped.
    void Read(Stream* pStream);

    /// Forgets every combination.
    void Clear() { m_Definitions.clear(); }

    /// The combinations of a model in table order; a model without any gets an empty list.
    tDefinitionList& FindDefinitions(uint32_t uiModel) { return m_Definitions[uiModel]; }

    /// The combination a random number picks for a model; a model the table has no line
    /// for (Vice City's rhino, chopper, airtrain and deaddodo) gets colour 0 throughout.
    Definition PickDefinition(uint32_t uiModel, uint32_t uiRandom) const;

private:
    std::unordered_map<uint32_t, tDefinitionList> m_Definitions;
};

} // namespace Lumen3D
