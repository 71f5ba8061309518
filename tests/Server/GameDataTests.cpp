/*
 * The game data built into the program: every definition header parses to
 * the end with the expected constants, and every colour table loads with only
 * colours that exist in its game's palette. Read from the embedded archive,
 * exactly as the server reads them.
 */
#include "Server/VehicleColours.h"

#include "Engine/Core/Error.h"
#include "Engine/Data/DefineHandlers.h"
#include "Engine/Files/DataArchive.h"
#include "Engine/Files/TARArchive.h"
#include "Engine/Streams/MemoryStream.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace Lumen3D;

namespace
{

// Each test gets a fresh fixture, so every test body reads its own copy of the archive and no test
// sees another's parsed state.
class GameData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(GetDataArchive(), GetDataArchiveSize()));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an
        // archive that did not read.
        ASSERT_TRUE(m_Archive.Read(pStream.Get()));
    }

    CTARArchive m_Archive;
};

} // namespace

TEST_F(GameData, EveryHeaderParsesCompletely)
{
    // A header to check: its archive path, the exact number of definitions it must produce, and a
    // few name and value pairs looked up by name.
    struct Case
    {
        const char* m_szPath;
        // An exact count: adding or removing one constant in a header fails this row until the
        // number is updated.
        size_t m_uiConstants;
        std::vector<std::pair<const char*, int32_t>> m_Samples;
    };
    // Values are compared signed: in San Andreas RADIO_NORADIO is -1, and the fourth game's values
    // span the full 32-bit range, with VEHICLE_BANSHEE negative.
    const Case aCases[] = {
        {"/GTAInterface/GTAIIIEnums.h",
         248,
         {{"VEHICLE_LANDSTALKER", 90},
          {"VEHICLE_INFERNUS", 101},
          {"VEHICLE_GHOST", 150},
          {"PED_COP", 1},
          {"WEAPON_COLT45", 2},
          {"WEAPON_UNIDENTIFIED", 22},
          {"WEATHER_FOGGY", 3},
          {"PEDTYPE_PROSTITUTE", 20},
          {"ICON_WEAPON", 20},
          {"BLIPCOLOUR_CYAN", 6},
          {"PICKUPTYPE_MONEY", 7},
          {"RADIO_OFF", 11}}},
        {"/GTAInterface/GTAVCEnums.h",
         408,
         {{"VEHICLE_INFERNUS", 141},
          {"VEHICLE_PCJ_600", 191},
          {"VEHICLE_VICECHEE", 236},
          {"WEAPON_COLT45", 17},
          {"WEATHER_HURRICANE", 5},
          {"RADIO_ESPANTOSO", 6},
          {"INTERIOR_PRINTWORKS", 18}}},
        {"/GTAInterface/GTASAEnums.h",
         738,
         {{"VEHICLE_LANDSTALKER", 400},
          {"VEHICLE_INFERNUS", 411},
          {"VEHICLE_UTILTR1", 611},
          {"PED_SPECIAL10", 299},
          {"WEAPON_PARACHUTE", 46},
          {"WEATHER_EXTRACOLOURS_2", 22},
          {"RADIO_NORADIO", -1},
          {"RADIO_OFF", 12},
          {"FIGHTSTYLE_ELBOWS", 16},
          {"VEHICLECLASS_IGNORE", -1}}},
        {"/GTAInterface/GTAIVEnums.h",
         796,
         {{"VEHICLE_ADMIRAL", 1264341792},
          {"VEHICLE_BANSHEE", -1041692462},
          {"PED_PLAYER", 1862763509},
          {"WEAPON_ANYWEAPON", 57},
          {"WEATHER_SUNNY_WINDY_2", 9},
          {"PEDTYPE_NETWORKTEAM8", 70},
          {"ICON_BASE", 94}}},
    };
    for (const Case& Row : aCases)
    {
        SCOPED_TRACE(Row.m_szPath);
        // A path missing from the archive yields an empty Strong, which ASSERT_TRUE catches before
        // Process dereferences it.
        Strong<Stream> pStream = m_Archive.Open(Row.m_szPath, false);
        ASSERT_TRUE(pStream);
        CDefineHandlers Handlers;
        // On a parse failure Process returns false, and the streamed error text tells which header
        // and why.
        ASSERT_TRUE(Handlers.Process(pStream.Get(), "header")) << GetLastErrorText();
        EXPECT_EQ(Handlers.GetDefinitions().size(), Row.m_uiConstants);

        // A repeated name would hide the earlier constant from scripts.
        std::set<std::string> Names;
        // insert returns false in .second for a name already seen, so each repeat fails once,
        // naming the duplicate.
        for (const CDefineHandlers::Definition& Definition : Handlers.GetDefinitions())
            EXPECT_TRUE(Names.insert(Definition.m_strName).second) << Definition.m_strName;

        for (const auto& [szName, iValue] : Row.m_Samples)
        {
            const CDefineHandlers::Definition* pDefinition = Handlers.Find(szName);
            // ASSERT rather than EXPECT, because the next line dereferences the result.
            ASSERT_NE(pDefinition, nullptr) << szName;
            EXPECT_EQ(pDefinition->GetSigned(), iValue) << szName;
        }
    }
}

TEST_F(GameData, ColourTablesUseOnlyTheirPalette)
{
    // One game's table: the inclusive range of model ids to scan, the number of colours in its
    // palette, and the total number of colour lines expected over that range.
    struct Case
    {
        int m_iGame;
        uint32_t m_uiFirstModel, m_uiLastModel;
        uint32_t m_uiPaletteSize;
        size_t m_uiCombinations;
    };
    // The III and Vice City palettes have 95 colours, the San Andreas one 127.
    const Case aCases[] = {
        {1, 90, 150, 95, 254},
        {2, 130, 236, 95, 522},
        {3, 400, 611, 127, 1156},
    };
    for (const Case& Row : aCases)
    {
        SCOPED_TRACE(Row.m_iGame);
        CVehicleColours Table;
        // The game number selects which table Load reads from the archive; 1, 2 and 3 are the
        // three games listed in the comment above.
        ASSERT_TRUE(Table.Load(&m_Archive, Row.m_iGame));
        size_t uiCombinations = 0;
        // The range is inclusive: for game 1, models 90 to 150 are 61 models whose lines must add
        // up to 254.
        for (uint32_t uiModel = Row.m_uiFirstModel; uiModel <= Row.m_uiLastModel; ++uiModel)
        {
            // A model with no lines yields an empty list, so gaps in the range add nothing to the
            // sum.
            const CVehicleColours::tDefinitionList& Definitions = Table.FindDefinitions(uiModel);
            // The games keep at most eight combinations per model.
            EXPECT_LE(Definitions.size(), 8u) << uiModel;
            uiCombinations += Definitions.size();
            for (const CVehicleColours::Definition& Definition : Definitions)
            {
                // Each index must be below the palette size: for III, 0 to 94 pass and 95 fails.
                for (uint32_t uiColour : Definition.m_uiColours)
                    EXPECT_LT(uiColour, Row.m_uiPaletteSize) << uiModel;
            }
        }
        EXPECT_EQ(uiCombinations, Row.m_uiCombinations);
    }
}

TEST_F(GameData, ColourTableSamples)
{
    CVehicleColours III;
    ASSERT_TRUE(III.Load(&m_Archive, 1));
    // The toy van is listed twice in the game's file; the game keeps the later line.
    ASSERT_EQ(III.FindDefinitions(149).size(), 1u);
    EXPECT_EQ(III.FindDefinitions(149)[0].m_uiColours[0], 8u);
    // One line for model 106, and its second colour index is 3.
    ASSERT_EQ(III.FindDefinitions(106).size(), 1u);
    EXPECT_EQ(III.FindDefinitions(106)[0].m_uiColours[1], 3u);

    CVehicleColours SA;
    ASSERT_TRUE(SA.Load(&m_Archive, 3));
    // Guards the [0] on the next line.
    ASSERT_FALSE(SA.FindDefinitions(483).empty());
    const CVehicleColours::Definition& Camper = SA.FindDefinitions(483)[0];
    // All four colour slots of the first line are compared at once by copying them into a vector.
    EXPECT_EQ(std::vector<uint32_t>(Camper.m_uiColours, Camper.m_uiColours + 4), (std::vector<uint32_t>{1, 31, 1, 0}));
}

TEST_F(GameData, GamesWithoutColourDataLoadEmptyTables)
{
    CVehicleColours Table;
    // Game 5 has no colour table, yet Load still succeeds and leaves the table empty.
    ASSERT_TRUE(Table.Load(&m_Archive, 5));
    EXPECT_TRUE(Table.FindDefinitions(141).empty());
    // Both a small id and a large 32-bit id find nothing.
    EXPECT_TRUE(Table.FindDefinitions(0x4B5C5320).empty());
}

TEST_F(GameData, ViceCityVehiclesWithoutColourLinesGetColourZero)
{
    CVehicleColours Table;
    ASSERT_TRUE(Table.Load(&m_Archive, 2));
    // Rhino, chopper, airtrain and deaddodo have no line in the game's own table.
    for (uint32_t uiModel : {162u, 165u, 180u, 181u})
    {
        SCOPED_TRACE(uiModel);
        EXPECT_TRUE(Table.FindDefinitions(uiModel).empty());
        // A model with no lines still gets a definition: not RGB, with every colour slot 0,
        // whatever the random number.
        CVehicleColours::Definition Picked = Table.PickDefinition(uiModel, 12345);
        EXPECT_FALSE(Picked.m_bRGB);
        // Compares the whole m_uiColours array through begin and end, not just the first slots.
        EXPECT_EQ(std::vector<uint32_t>(std::begin(Picked.m_uiColours), std::end(Picked.m_uiColours)),
                  std::vector<uint32_t>(4, 0));
    }
    // The admiral's first line is "175 37 37": a random number picks among the model's lines.
    EXPECT_EQ(Table.PickDefinition(175, 0).m_uiColours[0], 37u);
    // Passing the list's size picks the same first line as 0, so the number wraps around the
    // model's lines rather than running past their end.
    EXPECT_EQ(Table.PickDefinition(175, Table.FindDefinitions(175).size()).m_uiColours[0], 37u);
}
