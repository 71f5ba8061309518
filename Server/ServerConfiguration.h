/*
 * CServerConfiguration: typed reading of the configuration file's keys. The
 * keys are the root element's direct children, found without regard to case;
 * when a key occurs twice the first occurrence counts, and a key without text
 * takes its default, as does a boolean that is not exactly "true", "1",
 * "false" or "0".
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Lumen3D
{

class CElementChunk;

class CServerConfiguration
{
public:
    /// Fixed-size text fields keep at most this many characters.
    static constexpr size_t TEXT_FIELD_LENGTH = 63;

    /// Wraps a loaded root element, which must outlive the wrapper.
    explicit CServerConfiguration(const CElementChunk* pRoot) : m_pRoot(pRoot) {}

    const CElementChunk* GetRoot() const { return m_pRoot; }

    /// The first key element of that name, or null.
    const CElementChunk* FindKey(std::string_view Name) const;
    /// The key's text up to its first zero byte; false when the key is absent or has no text.
    bool GetText(std::string_view Name, std::string& strText) const;

    /// The key's text cut to uiMaxLength characters, or the default.
    std::string GetTextValue(std::string_view Name, std::string_view Default,
                             size_t uiMaxLength = TEXT_FIELD_LENGTH) const;
    /// The key's boolean, or the default for absent keys and texts that are not a boolean.
    bool GetBoolValue(std::string_view Name, bool bDefault) const;
    /// strtol base 10 of the key's text (0 for text that is not a number), or the default.
    long GetIntegerValue(std::string_view Name, long iDefault) const;
    /// strtof of the key's text, or the default.
    float GetFloatValue(std::string_view Name, float fDefault) const;

    /// Exactly "true" or "1" is true, exactly "false" or "0" is false; false for anything else.
    static bool ParseBoolean(std::string_view Text, bool& bValue);

private:
    const CElementChunk* m_pRoot;
};

} // namespace Lumen3D
