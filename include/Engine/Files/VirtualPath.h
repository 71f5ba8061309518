/*
 * Virtual paths that stay where they are mounted. Scripts and configuration
 * name files by virtual paths; before one reaches a real directory its "." and
 * ".." components are resolved, so a path can step back inside its mount but
 * never above it.
 */
#pragma once

#include <string>
#include <string_view>

namespace Lumen3D
{

/// Resolves "." and ".." and drops empty components ("/a//./b/../c" gives "a/c", the root gives "");
/// false when the path steps above its root or holds a NUL byte. Only "/" separates components.
bool NormaliseVirtualPath(std::string_view Path, std::string& strNormalised);

} // namespace Lumen3D
