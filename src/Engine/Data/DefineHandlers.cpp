/*
 * The constant collection and the header types it accepts. The type table is
 * registered afresh for every header so that no header can change what the
 * next one may use.
 */
#include "Engine/Data/DefineHandlers.h"

#include "Engine/Core/Context.h"
#include "Engine/Core/Error.h"
#include "Engine/Data/SourceCodeParser.h"

namespace Lumen3D
{

namespace
{

struct TypeEntry
{
    const char* m_szName;
    size_t m_uiSize;
};

constexpr TypeEntry g_aHeaderTypes[] = {
    {"signed", 0},  {"unsigned", 0}, {"char", 1},    {"int8_t", 1},   {"uint8_t", 1},  {"Sint8", 1},
    {"Uint8", 1},   {"short", 2},    {"int16_t", 2}, {"uint16_t", 2}, {"Sint16", 2},   {"Uint16", 2},
    {"int", 4},     {"int32_t", 4},  {"uint32_t", 4}, {"Sint32", 4},  {"Uint32", 4},   {"long", 8},
    {"int64_t", 8}, {"uint64_t", 8}, {"Sint64", 8},  {"Uint64", 8},
};

} // namespace

void CDefineHandlers::Define(const char* szName, int32_t iValue)
{
    m_Definitions.push_back({szName, DEFINITION_SIGNED, static_cast<uint32_t>(iValue)});
}

void CDefineHandlers::Define(const char* szName, uint32_t uiValue)
{
    m_Definitions.push_back({szName, DEFINITION_UNSIGNED, uiValue});
}

bool CDefineHandlers::Process(Stream* pStream, const char* szFileName)
{
    CSourceCodeParser Parser;
    for (const TypeEntry& Type : g_aHeaderTypes)
        Parser.RegisterType(Type.m_szName, Type.m_uiSize);
    if (Parser.Parse(pStream, szFileName, *this))
        return true;
    if (Context* pContext = GetContext())
        pContext->LogError("%s", GetLastErrorText());
    return false;
}

const CDefineHandlers::Definition* CDefineHandlers::Find(std::string_view Name) const
{
    for (auto it = m_Definitions.rbegin(); it != m_Definitions.rend(); ++it)
    {
        if (it->m_strName == Name)
            return &*it;
    }
    return nullptr;
}

} // namespace Lumen3D
