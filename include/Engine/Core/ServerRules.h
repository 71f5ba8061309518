/*
 * Server rules: name/value pairs that describe the server to outsiders
 * (query answers, the server listing). Kept in order of first setting; names
 * are compared exactly.
 */
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Lumen3D
{

class CServerRules
{
public:
    using tRule = std::pair<std::string, std::string>;

    /// Replaces the value of the rule with exactly that name, or appends a new rule.
    void Set(std::string_view Name, std::string_view Value);
    /// The value of the rule with exactly that name, or null.
    const std::string* Find(std::string_view Name) const;

    size_t GetCount() const { return m_Rules.size(); }
    const tRule& Get(size_t uiIndex) const { return m_Rules[uiIndex]; }
    const std::vector<tRule>& GetRules() const { return m_Rules; }

private:
    std::vector<tRule> m_Rules;
};

} // namespace Lumen3D
