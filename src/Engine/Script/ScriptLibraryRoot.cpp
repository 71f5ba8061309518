// The library's plain functions: colour packing, the point-in-polygon test,
// garbage collection across VMs, and the reflection namespace's functions
// that make callables into objects and call them.
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/Reflection.h"
#include "Engine/Script/ScriptLibrary.h"
#include "ScriptLibraryHelpers.h"

#include <algorithm>
#include <cmath>

namespace Lumen3D
{

namespace
{

constexpr int MAX_POLYGON_VERTICES = 128;

// toColour (r, g, b[, a]): the components packed as ARGB, alpha 255 by default.
bool FunctionToColour(CNativeState* pState, int iArgumentCount, void*)
{
    uint8_t r, g, b, a = 255;
    if (!pState->CheckNumber(0, r) || !pState->CheckNumber(1, g) || !pState->CheckNumber(2, b))
        return false;
    if (iArgumentCount >= 4 && !pState->CheckNumber(3, a))
        return false;
    uint32_t uiColour = (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    pState->m_RVal.AddNumber(static_cast<int32_t>(uiColour));
    return true;
}

// inPoly (point, vertices...).
bool FunctionInPoly(CNativeState* pState, int iArgumentCount, void*)
{
    CVector2D vecPoint;
    if (!pState->CheckVector2D(0, vecPoint))
        return false;
    int iVertexCount = std::max(iArgumentCount - 1, 0);
    if (iVertexCount > MAX_POLYGON_VERTICES)
        return pState->Error("Too many points");
    float rgfVertices[MAX_POLYGON_VERTICES * 2];
    for (int i = 0; i < iVertexCount; ++i)
    {
        CVector2D vecVertex;
        if (!pState->CheckVector2D(i + 1, vecVertex))
            return false;
        rgfVertices[i * 2] = vecVertex.x;
        rgfVertices[i * 2 + 1] = vecVertex.y;
    }
    pState->m_RVal.AddBoolean(IsPointInPolygon(vecPoint.x, vecPoint.y, rgfVertices, iVertexCount));
    return true;
}

bool FunctionCollectAllGarbage(CNativeState*, int, void* pUserData)
{
    LibraryScripting(pUserData)->CollectGarbage();
    return true;
}

// reflection.createFunction (function): the callable as an object of class "Function".
bool FunctionCreateFunction(CNativeState* pState, int, void* pUserData)
{
    CFunction* pFunction = pState->CheckFunction(0);
    if (pFunction == nullptr)
        return false;
    pFunction->SetReflectedClass(LibraryScripting(pUserData)->GetFunctionClass());
    pState->m_RVal.Append(new CArgumentObject(pFunction));
    return true;
}

// reflection.call (function object, arguments...): the function's first result, if any.
bool FunctionCall(CNativeState* pState, int iArgumentCount, void* pUserData)
{
    CBaseObject* pObject;
    if (!pState->CheckClass(LibraryScripting(pUserData)->GetFunctionClass(), 0, false, &pObject))
        return false;
    CFunction* pFunction = dynamic_cast<CFunction*>(pObject);
    if (pFunction == nullptr)
        return pState->Error("Expected %s for argument %d", "Function", 1);
    CArgumentArray Arguments(iArgumentCount > 1 ? iArgumentCount - 1 : 0);
    for (int i = 1; i < iArgumentCount; ++i)
        Arguments.Add(pState->GetArgument(i));
    CReturnValue Results;
    // The callee reports its own failure where it happens; the caller only misses the result.
    Strong<CFunction> pKeepAlive(pFunction);
    pFunction->Call(Arguments, &Results);
    if (CArgument* pResult = Results.Get(0))
        pState->m_RVal.Add(pResult);
    return true;
}

} // namespace

bool IsPointInPolygon(float fX, float fY, const float* pfVertices, int iVertexCount)
{
    int iCrossings = 0;
    for (int i = 0; i < iVertexCount; ++i)
    {
        int j = (i + 1) % iVertexCount;
        float x1 = pfVertices[i * 2], y1 = pfVertices[i * 2 + 1];
        float x2 = pfVertices[j * 2], y2 = pfVertices[j * 2 + 1];
        if (std::min(x1, x2) < fX && fX <= std::max(x1, x2) && (fY < y1 || fY <= y2))
        {
            // A vertical edge gets a steep stand-in slope instead of a division by zero.
            float fSlope = std::fabs(x2 - x1) < 0.000001f ? 4294967296.0f : (y2 - y1) / (x2 - x1);
            if (fY <= y1 - x1 * fSlope + fSlope * fX)
                ++iCrossings;
        }
    }
    return (iCrossings & 1) != 0;
}

void RegisterLibraryFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pRoot = pScripting->GetRoot();
    pRoot->RegisterFunction("toColour", "iii|i", FunctionToColour, pScripting);
    pRoot->RegisterFunction("collectAllGarbage", "", FunctionCollectAllGarbage, pScripting);
    pRoot->RegisterFunction("inPoly", "z*", FunctionInPoly, pScripting);
}

void RegisterReflectionFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pReflection = pScripting->GetReflectionNamespace();
    pReflection->RegisterFunction("clone", "x", Reflection::FunctionClone, pScripting);
    pReflection->RegisterFunction("move", "xx", Reflection::FunctionMove, pScripting);
    pReflection->RegisterFunction("tostring", "x", Reflection::FunctionToString, pScripting);
    pReflection->RegisterFunction("createFunction", "c", FunctionCreateFunction, pScripting);
    pReflection->RegisterFunction("call", "x", FunctionCall, pScripting);
}

void RegisterLibraryClasses(CScripting* pScripting)
{
    RegisterStreamClass(pScripting);
    RegisterTextReaderClass(pScripting);
    RegisterMatrixClass(pScripting);
    RegisterVectorClasses(pScripting);
}

} // namespace Lumen3D
