// Key lookup and the value types of the configuration file.
#include "Server/ServerConfiguration.h"

#include "Engine/Data/ElementChunk.h"

#include <cstdlib>

namespace Lumen3D
{

const CElementChunk* CServerConfiguration::FindKey(std::string_view Name) const
{
    return m_pRoot ? m_pRoot->FindElement(Name) : nullptr;
}

bool CServerConfiguration::GetText(std::string_view Name, std::string& strText) const
{
    const CElementChunk* pKey = FindKey(Name);
    if (pKey == nullptr)
        return false;
    std::string_view Text = pKey->GetText();
    Text = Text.substr(0, Text.find('\0'));
    if (Text.empty())
        return false;
    strText = Text;
    return true;
}

std::string CServerConfiguration::GetTextValue(std::string_view Name, std::string_view Default,
                                               size_t uiMaxLength) const
{
    std::string strText;
    if (!GetText(Name, strText))
        strText = Default;
    if (strText.size() > uiMaxLength)
        strText.resize(uiMaxLength);
    return strText;
}

bool CServerConfiguration::ParseBoolean(std::string_view Text, bool& bValue)
{
    if (Text == "true" || Text == "1")
        bValue = true;
    else if (Text == "false" || Text == "0")
        bValue = false;
    else
        return false;
    return true;
}

bool CServerConfiguration::GetBoolValue(std::string_view Name, bool bDefault) const
{
    std::string strText;
    bool bValue;
    if (!GetText(Name, strText) || !ParseBoolean(strText, bValue))
        return bDefault;
    return bValue;
}

long CServerConfiguration::GetIntegerValue(std::string_view Name, long iDefault) const
{
    std::string strText;
    if (!GetText(Name, strText))
        return iDefault;
    return strtol(strText.c_str(), nullptr, 10);
}

float CServerConfiguration::GetFloatValue(std::string_view Name, float fDefault) const
{
    std::string strText;
    if (!GetText(Name, strText))
        return fDefault;
    return strtof(strText.c_str(), nullptr);
}

} // namespace Lumen3D
