// The script class "Matrix4x4": a boxed 4x4 matrix whose elements are the
// properties m11..m44, with builders for the usual transforms, products,
// inversion and point transformation. Matrix arguments are matrix values only.
#include "Engine/Objects/ObjectValue.h"
#include "ScriptLibraryHelpers.h"

#include <utility>

namespace Lumen3D
{

namespace
{

using CMatrixObject = CObjectValue<CMatrix4x4>;

CMatrix4x4* GetThisMatrix(CNativeState* pState, void* pUserData)
{
    auto* pObject =
        GetThisAs<CMatrixObject>(pState, pUserData, WELLKNOWN_MATRIX4X4);
    // Null when `this` is not a matrix of the Matrix4x4 class; GetThisAs has then already reported
    // the error.
    return pObject ? &pObject->m_Value : nullptr;
}

bool MatrixConstruct(CNativeState* pState, int, void* pUserData)
{
    // A new matrix starts as the identity, and ReturnNewObject hands its creating reference over
    // to the results.
    auto* pObject = new CMatrixObject(CMatrix4x4::Identity());
    pObject->SetReflectedClass(LibraryClass(pUserData, WELLKNOWN_MATRIX4X4));
    return ReturnNewObject(pState, pObject);
}

template <int INDEX> bool MatrixGetElement(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    if (!pThis)
        return false;
    // INDEX follows ELEMENT_NAMES, so element (R, C) is at (R-1)*4 + (C-1); for example, m23 is
    // m[6].
    pState->m_RVal.AddNumber(pThis->m[INDEX]);
    return true;
}

template <int INDEX> bool MatrixSetElement(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    float fValue;
    // Both checks happen before the write, so a bad value leaves the element as it was.
    if (!pThis || !pState->CheckNumber(0, fValue))
        return false;
    pThis->m[INDEX] = fValue;
    return true;
}

bool MatrixSetIdentity(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    if (!pThis)
        return false;
    *pThis = CMatrix4x4::Identity();
    return true;
}

// The builders that take one vector: setTranslate, setScale, setRotate.
template <CMatrix4x4 (*BUILD)(const CVector3D&)> bool MatrixSetFromVector(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    CVector3D vec;
    if (!pThis || !pState->CheckVector3D(0, vec))
        return false;
    *pThis = BUILD(vec);
    return true;
}

// The builders that take one angle: setRotateX, setRotateY, setRotateZ.
template <CMatrix4x4 (*BUILD)(float)> bool MatrixSetFromAngle(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    float fAngle;
    if (!pThis || !pState->CheckNumber(0, fAngle))
        return false;
    *pThis = BUILD(fAngle);
    return true;
}

// Multiplies the matrix arguments from iFirst on into the product, in order; at
// least one is required. The product is only stored once every argument checked.
bool MultiplyArguments(CNativeState* pState, int iArgumentCount, int iFirst, CMatrix4x4& Product)
{
    // The `i == iFirst` term forces one pass even with too few arguments, so a missing matrix
    // fails the check. For example, multiply() with no arguments checks index 0 and errors.
    for (int i = iFirst; i < iArgumentCount || i == iFirst; ++i)
    {
        CMatrix4x4 Factor;
        if (!pState->CheckMatrix4x4(i, Factor))
            return false;
        // Factors multiply on the right in argument order, and order matters: setMultiply(A, B, C)
        // yields (A * B) * C.
        Product = Product * Factor;
    }
    return true;
}

// setMultiply (A, B, ...): this = A * B * ...
bool MatrixSetMultiply(CNativeState* pState, int iArgumentCount, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    CMatrix4x4 Product;
    // The product is built in a local, so if any argument fails, `this` is left unchanged.
    if (!pThis || !pState->CheckMatrix4x4(0, Product) || !MultiplyArguments(pState, iArgumentCount, 1, Product))
        return false;
    *pThis = Product;
    return true;
}

// multiply (M, ...): this = this * M * ...
bool MatrixMultiply(CNativeState* pState, int iArgumentCount, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    if (!pThis)
        return false;
    // Works on a copy of `this`, so a failing factor leaves the matrix as it was.
    CMatrix4x4 Product = *pThis;
    if (!MultiplyArguments(pState, iArgumentCount, 0, Product))
        return false;
    *pThis = Product;
    return true;
}

// setInverse (M): this = M^-1 and answers 1 / det M; a singular M answers null and changes nothing.
bool MatrixSetInverse(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    CMatrix4x4 Source;
    if (!pThis || !pState->CheckMatrix4x4(0, Source))
        return false;
    CMatrix4x4 Inverse;
    float fDeterminant;
    if (!Source.Inverse(Inverse, fDeterminant))
    {
        pState->m_RVal.AddNull();
        // A singular source is not a script error: the call succeeds with a null result.
        return true;
    }
    *pThis = Inverse;
    pState->m_RVal.AddNumber(1.0f / fDeterminant);
    return true;
}

bool MatrixTransformCoordinate(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    CVector3D vec;
    if (!pThis || !pState->CheckVector3D(0, vec))
        return false;
    // Answers a new vector and leaves the matrix untouched.
    pState->m_RVal.AddVector3D(pThis->TransformCoordinate(vec));
    return true;
}

bool MatrixGetElementAt(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    uint32_t uiIndex;
    if (!pThis || !pState->CheckNumber(0, uiIndex))
        return false;
    // Valid indices are 0..15, so getElement(6) is the same element as property m23.
    if (uiIndex > 15)
        return pState->Error("invalid index");
    pState->m_RVal.AddNumber(pThis->m[uiIndex]);
    return true;
}

bool MatrixSetElementAt(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    uint32_t uiIndex;
    float fValue;
    if (!pThis || !pState->CheckNumber(0, uiIndex) || !pState->CheckNumber(1, fValue))
        return false;
    if (uiIndex > 15)
        return pState->Error("invalid index");
    pThis->m[uiIndex] = fValue;
    return true;
}

// getVector3 (row): the first three elements of a row.
bool MatrixGetVector3(CNativeState* pState, int, void* pUserData)
{
    CMatrix4x4* pThis = GetThisMatrix(pState, pUserData);
    uint32_t uiRow;
    if (!pThis || !pState->CheckNumber(0, uiRow))
        return false;
    if (uiRow > 3)
        return pState->Error("invalid index");
    // Row r starts at r*4, so row 3 gives m[12], m[13] and m[14] (m41, m42, m43), and the fourth
    // column is left out.
    const float* pRow = &pThis->m[uiRow * 4];
    pState->m_RVal.AddVector3D({pRow[0], pRow[1], pRow[2]});
    return true;
}

// mRC names element (R, C), counted from 1.
constexpr const char* ELEMENT_NAMES[16] = {"m11", "m12", "m13", "m14", "m21", "m22", "m23", "m24",
                                           "m31", "m32", "m33", "m34", "m41", "m42", "m43", "m44"};

template <int... INDEX> void RegisterElementProperties(ReflectedClass* pClass, void* pUserData,
                                                        std::integer_sequence<int, INDEX...>)
{
    (pClass->AddProperty(pUserData, ELEMENT_NAMES[INDEX], ARGUMENT_FLOAT, MatrixGetElement<INDEX>,
                         MatrixSetElement<INDEX>),
     ...);
}

} // namespace

void RegisterMatrixClass(CScripting* pScripting)
{
    // The class is made in the root with no base. NewClass puts it in the Matrix4x4 well-known
    // slot when FindWellKnownClass recognises the name, and GetThisMatrix looks it up there.
    ReflectedClass* pClass = pScripting->GetRoot()->NewClass(GetWellKnownClassName(WELLKNOWN_MATRIX4X4), nullptr);
    pClass->RegisterConstructor("t", MatrixConstruct, pScripting);
    // make_integer_sequence<int, 16> gives indices 0..15, one per element name.
    RegisterElementProperties(pClass, pScripting, std::make_integer_sequence<int, 16>());
    pClass->RegisterFunction("setIdentity", "t", MatrixSetIdentity, pScripting);
    pClass->RegisterFunction("setTranslate", "tv", MatrixSetFromVector<CMatrix4x4::Translation>, pScripting);
    pClass->RegisterFunction("setScale", "tv", MatrixSetFromVector<CMatrix4x4::Scale>, pScripting);
    pClass->RegisterFunction("setRotateX", "tf", MatrixSetFromAngle<CMatrix4x4::RotationX>, pScripting);
    pClass->RegisterFunction("setRotateY", "tf", MatrixSetFromAngle<CMatrix4x4::RotationY>, pScripting);
    pClass->RegisterFunction("setRotateZ", "tf", MatrixSetFromAngle<CMatrix4x4::RotationZ>, pScripting);
    pClass->RegisterFunction("setRotate", "tv", MatrixSetFromVector<CMatrix4x4::Rotation>, pScripting);
    // CountRequiredArguments counts 2 for "txx*", since it skips 't' and stops at '*', and
    // MultiplyArguments independently insists on the second matrix.
    pClass->RegisterFunction("setMultiply", "txx*", MatrixSetMultiply, pScripting);
    pClass->RegisterFunction("multiply", "tx*", MatrixMultiply, pScripting);
    pClass->RegisterFunction("setInverse", "tx", MatrixSetInverse, pScripting);
    pClass->RegisterFunction("transformCoordinate", "tv", MatrixTransformCoordinate, pScripting);
    pClass->RegisterFunction("getElement", "ti", MatrixGetElementAt, pScripting);
    // "tif" takes an integer index and a float value.
    pClass->RegisterFunction("setElement", "tif", MatrixSetElementAt, pScripting);
    // Rows, like getElement's index, are counted from 0.
    pClass->RegisterFunction("getVector3", "ti", MatrixGetVector3, pScripting);
}

} // namespace Lumen3D
