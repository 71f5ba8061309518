/*
 * Vehicle colour tables: the line rules (comments, short lines, cut colours,
 * table order), the warning with its line number, and which file each game
 * loads.
 */
#include "Server/VehicleColours.h"

#include "Engine/Core/Context.h"
#include "Engine/Files/VirtualFileMgr.h"
#include "Engine/Streams/MemoryStream.h"
#include "Engine/Streams/UnlimitedStream.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace Lumen3D;

namespace
{

// Publishes a context whose log lands in memory, for the lifetime of the object.
class CCapturedLog
{
public:
    // Attaches the in-memory stream to the context's file log and makes this context the global
    // one, so code logging through LGlobal writes into m_pLog until the destructor runs.
    CCapturedLog() : m_pLog(Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream()))
    {
        m_Context.GetFileLog().AttachStream(m_pLog.Get(), "");
        LGlobal.m_pContext = &m_Context;
    }
    // Resets the global context to null rather than to any earlier one, so these captures do not
    // nest.
    ~CCapturedLog() { LGlobal.m_pContext = nullptr; }

    std::string GetText() const
    {
        return std::string(reinterpret_cast<const char*>(m_pLog->GetData()), m_pLog->GetSize());
    }

private:
    Context m_Context;
    Strong<CUnlimitedStream> m_pLog;
};

// A file manager that knows a few files by their full path.
class CFakeFiles : public CVirtualFileMgr
{
public:
    std::map<std::string, std::string> m_Files;

    // Looks up the exact path given, and an unknown path returns null. The stream reads straight
    // from the map's string, so that entry must stay unchanged while the stream is open.
    Strong<Stream> Open(const char* szPath, bool) override
    {
        auto it = m_Files.find(szPath);
        if (it == m_Files.end())
            return nullptr;
        return Strong<Stream>::Adopt(new CMemoryStream(it->second.data(), it->second.size()));
    }
    Strong<Stream> Create(const char*) override { return nullptr; }
    // Answers true only for a known path asked about as a file; a directory is never reported as
    // existing.
    bool Exists(const char* szPath, bool bFile, bool) override { return bFile && m_Files.count(szPath); }
    bool Enumerate(const char*, CFileMgr::tEnumerateCallback, void*) override { return true; }
};

using Colours = std::vector<std::vector<uint32_t>>;

// Flattens each definition into its four palette indices, in the order FindDefinitions keeps.
// Every definition read in these tests is expected to be palette-based.
Colours ColoursOf(CVehicleColours& Table, uint32_t uiModel)
{
    Colours Result;
    for (const CVehicleColours::Definition& Definition : Table.FindDefinitions(uiModel))
    {
        EXPECT_FALSE(Definition.m_bRGB);
        Result.push_back({Definition.m_uiColours[0], Definition.m_uiColours[1], Definition.m_uiColours[2],
                          Definition.m_uiColours[3]});
    }
    return Result;
}

void ReadText(CVehicleColours& Table, const std::string& strText)
{
    Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(strText.data(), strText.size()));
    Table.Read(pStream.Get());
}

} // namespace

TEST(VehicleColours, LineRules)
{
    struct Case
    {
        const char* m_szLine;
        uint32_t m_uiModel;
        Colours m_Expected;
    };
    // Worked rows: 300 and 256 come back as 44 and 0, so values are kept modulo 256. -1 becomes
    // 255 as a colour and 0xFFFFFFFF as a model. Colours past the fourth are dropped, and a
    // trailing \r or a # note is ignored. One colour alone, commas, a letter or a leading \r
    // reject the line.
    const Case aCases[] = {
        {"132 19 73", 132, {{19, 73, 0, 0}}},
        {"483 1 31 1 0", 483, {{1, 31, 1, 0}}},
        {"483 1 31 7", 483, {{1, 31, 7, 0}}},
        {"90 1 2 3 4 5 6", 90, {{1, 2, 3, 4}}},
        {"  91\t5   6", 91, {{5, 6, 0, 0}}},
        {"92 5 6 # a note", 92, {{5, 6, 0, 0}}},
        {"93 300 256", 93, {{44, 0, 0, 0}}},
        {"94 -1 +7", 94, {{255, 7, 0, 0}}},
        {"-1 2 3", 0xFFFFFFFFu, {{2, 3, 0, 0}}},
        {"95 1 2\r", 95, {{1, 2, 0, 0}}},
        {"# 96 1 2", 96, {}},
        {"\r97 1 2", 97, {}},
        {"132 19", 132, {}},
        {"98,1,2", 98, {}},
        {"99 a 2", 99, {}},
    };
    for (const Case& Row : aCases)
    {
        SCOPED_TRACE(Row.m_szLine);
        CVehicleColours Table;
        ReadText(Table, Row.m_szLine);
        EXPECT_EQ(ColoursOf(Table, Row.m_uiModel), Row.m_Expected);
    }
}

TEST(VehicleColours, BadLinesAreReportedByLineNumberAndSkipped)
{
    CCapturedLog Log;
    CVehicleColours Table;
    // The bad line '132 19' is the fourth, counting the comment and the blank line. The CRLF line
    // before it still parses, and the line after it is still read.
    ReadText(Table, "# header\n\n132 19 73\r\n132 19\n132 4 5\n");
    EXPECT_EQ(ColoursOf(Table, 132), (Colours{{19, 73, 0, 0}, {4, 5, 0, 0}}));
    std::string strLog = Log.GetText();
    EXPECT_NE(strLog.find("vehiclecolours.conf[4] - bad syntax '132 19'"), std::string::npos) << strLog;
    // Searching again past the first hit proves that only one line was reported as bad.
    EXPECT_EQ(strLog.find("bad syntax", strLog.find("bad syntax") + 1), std::string::npos) << strLog;
}

TEST(VehicleColours, ModelsKeepTableOrderAndLongLinesDoNotEndTheTable)
{
    CVehicleColours Table;
    // A 302-character comment line; reading must carry on past it to the later 400 lines.
    std::string strLongComment = "# " + std::string(300, 'x');
    ReadText(Table, "400 1 1\n401 2 2\n" + strLongComment + "\n400 3 3\n400 1 1\n");
    // Definitions keep file order across other models, and the repeated 1 1 line is kept twice
    // rather than merged.
    EXPECT_EQ(ColoursOf(Table, 400), (Colours{{1, 1, 0, 0}, {3, 3, 0, 0}, {1, 1, 0, 0}}));
    EXPECT_EQ(ColoursOf(Table, 401), (Colours{{2, 2, 0, 0}}));

    // An unknown model gets an empty list, the same one every time.
    CVehicleColours::tDefinitionList& Empty = Table.FindDefinitions(402);
    EXPECT_TRUE(Empty.empty());
    EXPECT_EQ(&Empty, &Table.FindDefinitions(402));

    Table.Clear();
    EXPECT_TRUE(Table.FindDefinitions(400).empty());
}

TEST(VehicleColours, EachGameLoadsItsOwnTable)
{
    CFakeFiles Files;
    Files.m_Files = {{"/vehiclecolours.conf", "1 1 1\n"},
                     {"/vehiclecolours_vc.conf", "2 2 2\n"},
                     {"/vehiclecolours_sa.conf", "3 3 3\n"},
                     {"/vehiclecolours_iv.conf", "5 5 5\n"}};
    // Each file's model and colours equal the game id, so a game that loaded another game's file
    // would find nothing under its own id. Games 1, 2, 3 and 5 read the base, _vc, _sa and _iv
    // files in turn.
    for (int iGame : {1, 2, 3, 5})
    {
        SCOPED_TRACE(iGame);
        CVehicleColours Table;
        ASSERT_TRUE(Table.Load(&Files, iGame));
        uint32_t uiValue = static_cast<uint32_t>(iGame);
        EXPECT_EQ(ColoursOf(Table, uiValue), (Colours{{uiValue, uiValue, 0, 0}}));
    }
}

TEST(VehicleColours, MissingTableFailsTheLoad)
{
    CFakeFiles Files;
    Files.m_Files = {{"/vehiclecolours.conf", "1 1 1\n"}};
    // Only the base file exists, so game 2 lacks its own file, and game 7 has no file name at all,
    // as the null from GetTableFileName below shows. Each failure must log the same message.
    for (int iGame : {0, 2, 4, 7, 10})
    {
        SCOPED_TRACE(iGame);
        CCapturedLog Log;
        CVehicleColours Table;
        EXPECT_FALSE(Table.Load(&Files, iGame));
        EXPECT_NE(Log.GetText().find("Failed to load vehicle colours!"), std::string::npos);
    }
    EXPECT_EQ(CVehicleColours::GetTableFileName(7), nullptr);
}
