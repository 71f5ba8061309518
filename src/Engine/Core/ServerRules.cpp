// The ordered rule list; a rule is never removed once set.
#include "Engine/Core/ServerRules.h"

#include <algorithm>

namespace Lumen3D
{

void CServerRules::Set(std::string_view Name, std::string_view Value)
{
    auto it = std::find_if(m_Rules.begin(), m_Rules.end(), [&](const tRule& Rule) { return Rule.first == Name; });
    if (it != m_Rules.end())
        it->second = Value;
    else
        m_Rules.emplace_back(Name, Value);
}

const std::string* CServerRules::Find(std::string_view Name) const
{
    auto it = std::find_if(m_Rules.begin(), m_Rules.end(), [&](const tRule& Rule) { return Rule.first == Name; });
    return it != m_Rules.end() ? &it->second : nullptr;
}

} // namespace Lumen3D
