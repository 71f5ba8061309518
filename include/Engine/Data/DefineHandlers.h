/*
 * CDefineHandlers: the collection of named integer constants every script
 * sees. The game's definition header fills most of it; the program adds its
 * own codes beside them. The list only grows, in the order things were defined.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Lumen3D
{

class Stream;

class CDefineHandlers
{
public:
    enum eDefinitionKind : uint8_t
    {
        DEFINITION_SIGNED = 0,
        DEFINITION_UNSIGNED = 1,
    };

    struct Definition
    {
        std::string m_strName;
        eDefinitionKind m_eKind;
        uint32_t m_uiValue;

        /// The value read as a signed 32-bit number.
        int32_t GetSigned() const { return static_cast<int32_t>(m_uiValue); }
    };

    /// Appends a signed constant.
    void Define(const char* szName, int32_t iValue);
    /// Appends an unsigned constant.
    void Define(const char* szName, uint32_t uiValue);

    /// Parses a definition header and defines each enumerator; on failure the
    /// error is logged, left in the last-error text, and earlier definitions stay.
    bool Process(Stream* pStream, const char* szFileName);

    /// Every definition in the order it was made, repeated names included.
    const std::vector<Definition>& GetDefinitions() const { return m_Definitions; }
    /// The latest definition of a name, or null.
    const Definition* Find(std::string_view Name) const;

private:
    std::vector<Definition> m_Definitions;
};

} // namespace Lumen3D
