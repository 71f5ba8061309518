/*
 * Console variables: name/value settings replicated to every game client
 * (packet 30). Names are case-insensitive through their CRC-32 key; variables
 * set by the configuration file are read-only for scripts.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Lumen3D
{

class Stream;

struct CCVar
{
    uint32_t m_uiKey = 0;
    std::string m_strName; // spelling of its first creation
    std::string m_strValue;
    bool m_bReadOnly = false; // only the configuration sets it
};

class CVarSystem
{
public:
    /// Creates the variable or replaces its value; an existing variable keeps its name and flag.
    bool Set(std::string_view Name, std::string_view Value);
    /// The variable of that name (any letter case), or null.
    CCVar* Find(std::string_view Name) const;
    size_t GetCount() const { return m_Vars.size(); }

    /// Writes packet 30's body: the count, then each variable as a sized block of name and value.
    bool WritePacket(Stream* pStream) const;

    /// Calls Fn for every variable, in the table's own order.
    template <typename F> void ForEach(F Fn) const
    {
        for (const auto& Entry : m_Vars)
            Fn(*Entry.second);
    }

private:
    std::unordered_map<uint32_t, std::unique_ptr<CCVar>> m_Vars;
};

} // namespace Lumen3D
