/*
 * Reading the colour tables. A line is a model id followed by two or four
 * colour ids, read with the pattern "%d %d %d %d %d": numbers separated by any
 * white space, anything after the fifth number ignored.
 */
#include "Server/VehicleColours.h"

#include "Engine/Core/Context.h"
#include "Engine/Files/VirtualFileMgr.h"
#include "Engine/Streams/TextReader.h"

#include <string>

namespace Lumen3D
{

namespace
{

struct TableEntry
{
    int m_iGame;
    const char* m_szFileName;
};

constexpr TableEntry g_aTables[] = {
    {1, "/vehiclecolours.conf"},
    {2, "/vehiclecolours_vc.conf"},
    {3, "/vehiclecolours_sa.conf"},
    {5, "/vehiclecolours_iv.conf"},
};

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads up to iMax decimal integers as scanf's "%d %d ..." would and returns
// how many it got. Values wrap to 32 bits instead of overflowing.
int ScanIntegers(const std::string& strLine, int32_t* piValues, int iMax)
{
    size_t uiPosition = 0;
    int iCount = 0;
    while (iCount < iMax)
    {
        while (uiPosition < strLine.size() && IsSpace(strLine[uiPosition]))
            ++uiPosition;
        bool bNegative = false;
        if (uiPosition < strLine.size() && (strLine[uiPosition] == '-' || strLine[uiPosition] == '+'))
            bNegative = strLine[uiPosition++] == '-';
        size_t uiDigitsStart = uiPosition;
        uint32_t uiValue = 0;
        while (uiPosition < strLine.size() && strLine[uiPosition] >= '0' && strLine[uiPosition] <= '9')
            uiValue = uiValue * 10 + static_cast<uint32_t>(strLine[uiPosition++] - '0');
        if (uiPosition == uiDigitsStart)
            break;
        piValues[iCount++] = static_cast<int32_t>(bNegative ? 0u - uiValue : uiValue);
    }
    return iCount;
}

} // namespace

const char* CVehicleColours::GetTableFileName(int iGame)
{
    for (const TableEntry& Table : g_aTables)
    {
        if (Table.m_iGame == iGame)
            return Table.m_szFileName;
    }
    return nullptr;
}

bool CVehicleColours::Load(CVirtualFileMgr* pFileSystem, int iGame)
{
    const char* szFileName = GetTableFileName(iGame);
    Strong<Stream> pStream = (szFileName && pFileSystem) ? pFileSystem->Open(szFileName, false) : nullptr;
    if (!pStream)
    {
        if (Context* pContext = GetContext())
            pContext->LogError("Failed to load vehicle colours!");
        return false;
    }
    Read(pStream.Get());
    return true;
}

void CVehicleColours::Read(Stream* pStream)
{
    CTextReader Reader(pStream);
    std::string strLine;
    int iLine = 0;
    while (Reader.ReadLine(strLine))
    {
        ++iLine;
        // The reader has already taken the line end off, so a lone CR or LF shows up as an empty line.
        if (strLine.empty() || strLine[0] == '#' || strLine[0] == '\r' || strLine[0] == '\n')
            continue;
        int32_t aiValues[5] = {};
        if (ScanIntegers(strLine, aiValues, 5) < 3)
        {
            if (Context* pContext = GetContext())
                pContext->LogWarn("vehiclecolours.conf[%d] - bad syntax '%s'", iLine, strLine.c_str());
            continue;
        }
        // Colour ids travel to the clients as single bytes.
        Definition NewDefinition;
        for (int i = 0; i < 4; ++i)
            NewDefinition.m_uiColours[i] = static_cast<uint32_t>(aiValues[i + 1]) & 0xFFu;
        FindDefinitions(static_cast<uint32_t>(aiValues[0])).push_back(NewDefinition);
    }
}

CVehicleColours::Definition CVehicleColours::PickDefinition(uint32_t uiModel, uint32_t uiRandom) const
{
    auto it = m_Definitions.find(uiModel);
    if (it == m_Definitions.end() || it->second.empty())
        return Definition{};
    return it->second[uiRandom % it->second.size()];
}

} // namespace Lumen3D
