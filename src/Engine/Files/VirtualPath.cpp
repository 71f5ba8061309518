/*
 * Resolving "." and ".." in virtual paths. A backslash is an ordinary byte of a
 * name here, as it is to the file functions underneath, so "..\x" names a file
 * inside the mount and cannot lead out of it.
 */
#include "Engine/Files/VirtualPath.h"

#include <vector>

namespace Lumen3D
{

bool NormaliseVirtualPath(std::string_view Path, std::string& strNormalised)
{
    // The C file functions would end the path at the NUL, so what was checked is not what
    // would be opened ("a.txt\0/../../x" checks as one thing and opens as "a.txt").
    if (Path.find('\0') != std::string_view::npos)
        return false;
    std::vector<std::string_view> Components;
    while (!Path.empty())
    {
        const size_t uiSlash = Path.find('/');
        const std::string_view Component = Path.substr(0, uiSlash);
        Path.remove_prefix(uiSlash == std::string_view::npos ? Path.size() : uiSlash + 1);
        if (Component.empty() || Component == ".")
            continue;
        if (Component == "..")
        {
            if (Components.empty())
                return false; // above the root
            Components.pop_back();
            continue;
        }
        Components.push_back(Component);
    }
    std::string strResult;
    for (const std::string_view Component : Components)
    {
        if (!strResult.empty())
            strResult += '/';
        strResult += Component;
    }
    strNormalised = std::move(strResult);
    return true;
}

} // namespace Lumen3D
