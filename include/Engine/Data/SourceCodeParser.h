/*
 * CSourceCodeParser: reads a C-style header made only of enumerations and
 * hands every enumerator to the define handlers as a signed 32-bit constant.
 * Anything else in the file is an error that stops the parse where it stands.
 */
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace Lumen3D
{

class CDefineHandlers;
class Stream;

class CSourceCodeParser
{
public:
    /// Makes a type name acceptable as an enumeration's underlying type; size 0 marks a modifier such as "unsigned".
    void RegisterType(const char* szName, size_t uiSize);

    /// Parses the stream's text; false with "file(line): reason" in the last-error text.
    bool Parse(Stream* pStream, const char* szFileName, CDefineHandlers& Handlers);

    /// The registered size of a type name, or -1 when it is unknown.
    int GetTypeSize(const std::string& strName) const;

private:
    std::unordered_map<std::string, size_t> m_Types;
};

} // namespace Lumen3D
