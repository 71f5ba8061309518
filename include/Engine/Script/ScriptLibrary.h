// The built-in script library every script sees in the root namespace: the
// functions toColour, inPoly and collectAllGarbage, the functions of the
// namespace "reflection", and the classes "Stream", "TextReader",
// "Matrix4x4", "Vec2" and "Vec3". Every native here takes the scripting
// system as its user data.
#pragma once

namespace Lumen3D
{

class CScripting;

/// toColour, collectAllGarbage and inPoly in the root namespace.
void RegisterLibraryFunctions(CScripting* pScripting);
/// clone, move, tostring, createFunction and call in the namespace "reflection".
void RegisterReflectionFunctions(CScripting* pScripting);
/// The classes "Stream", "TextReader", "Matrix4x4", "Vec2" and "Vec3" in the root namespace.
void RegisterLibraryClasses(CScripting* pScripting);

/// The crossing-number test of a point against a polygon of at most 128 vertices.
bool IsPointInPolygon(float fX, float fY, const float* pfVertices, int iVertexCount);

} // namespace Lumen3D
