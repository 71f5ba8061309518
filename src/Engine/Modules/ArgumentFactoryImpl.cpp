// New script values for modules. Numbers keep their width: 32-bit integers
// become integers, 64-bit ones long integers, unsigned ones the signed kind of
// the next width up where it holds them.
#include "ArgumentFactoryImpl.h"

#include "ArgumentImpl.h"
#include "BaseObjectImpl.h"
#include "Engine/Objects/BaseObject.h"
#include "Engine/Script/ArgumentArray.h"
#include "Engine/Script/ArgumentMap.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Script/NativeFunction.h"
#include "ScriptingImpl.h"

#include <cstring>

namespace Lumen3D::Interfaces
{

namespace
{

// Takes over the one reference the caller holds on pValue; with no out pointer that reference is
// released so the new value is not leaked, and a null value, such as CreateVector4D passes,
// reports RESULT_NO_VALUE. Adopt leaves the adapter with one reference, which belongs to the
// receiver.
int32_t Made(IArgument** ppOut, CArgument* pValue)
{
    if (ppOut == nullptr)
    {
        if (pValue)
            pValue->Release();
        return RESULT_NULL_POINTER;
    }
    if (pValue == nullptr)
        return RESULT_NO_VALUE;
    *ppOut = static_cast<IArgument*>(CArgumentImpl::Adopt(pValue));
    return RESULT_OK;
}

} // namespace

int32_t CArgumentFactoryImpl::GetInterface(const tUUID& Id, void** ppOut)
{
    if (ppOut == nullptr)
        return RESULT_NULL_POINTER;
    // HandOut adds a reference, so the module must also release the factory pointer it gets here.
    if (Id == IArgumentFactory::IID)
        return HandOut(ppOut, this);
    return RESULT_NOT_FOUND;
}

int32_t CArgumentFactoryImpl::CreateNull(IArgument** ppOut)
{
    // Null and undefined are built from their tags by CArgument::Create rather than by a
    // constructor.
    return Made(ppOut, CArgument::Create(ARGUMENT_NIL));
}

int32_t CArgumentFactoryImpl::CreateBoolean(IArgument** ppOut, bool bValue)
{
    return Made(ppOut, new CArgumentBoolean(bValue));
}

int32_t CArgumentFactoryImpl::CreateString(IArgument** ppOut, const char* pText, size_t uiLength)
{
    if (pText == nullptr && uiLength != 0)
        return RESULT_NULL_POINTER;
    // A null pText with length 0 becomes the empty string; a null pText with any other length was
    // refused above.
    return Made(ppOut, new CArgumentString(std::string_view(pText ? pText : "", pText ? uiLength : 0)));
}

int32_t CArgumentFactoryImpl::CreateStringZ(IArgument** ppOut, const char* szText)
{
    if (szText == nullptr)
        return RESULT_NULL_POINTER;
    // The length comes from strlen, so text after an embedded zero byte is lost; CreateString
    // takes an explicit length.
    return CreateString(ppOut, szText, std::strlen(szText));
}

int32_t CArgumentFactoryImpl::CreateObject(IArgument** ppOut, IBaseObject* pObject)
{
    // Any pointer that ObjectOf cannot map to an engine object, null included, is refused here.
    CBaseObject* pEngineObject = CBaseObjectImpl::ObjectOf(pObject);
    if (pEngineObject == nullptr)
        return RESULT_NULL_POINTER;
    return Made(ppOut, pEngineObject->CreateArgument());
}

int32_t CArgumentFactoryImpl::CreateVector2D(IArgument** ppOut, const tVector2D& vec)
{
    return Made(ppOut, new CArgumentVector2D(CVector2D{vec.x, vec.y}));
}

int32_t CArgumentFactoryImpl::CreateVector3D(IArgument** ppOut, const tVector3D& vec)
{
    return Made(ppOut, new CArgumentVector3D(CVector3D{vec.x, vec.y, vec.z}));
}

int32_t CArgumentFactoryImpl::CreateVector4D(IArgument** ppOut, const tVector4D&)
{
    // The engine has no four-component value (its tag is reserved).
    return Made(ppOut, nullptr);
}

int32_t CArgumentFactoryImpl::CreateMatrix4x4(IArgument** ppOut, const tMatrix4x4& mat)
{
    CMatrix4x4 Matrix;
    // Copies the elements index for index, sized by the engine matrix.
    std::memcpy(Matrix.m, mat.m, sizeof(Matrix.m));
    return Made(ppOut, new CArgumentMatrix4x4(Matrix));
}

int32_t CArgumentFactoryImpl::CreateInt32(IArgument** ppOut, int32_t iValue)
{
    return Made(ppOut, new CArgumentInteger(iValue));
}

int32_t CArgumentFactoryImpl::CreateUInt32(IArgument** ppOut, uint32_t uiValue)
{
    // Every uint32_t fits in int64_t, so 4000000000, which is beyond the int32_t range, is stored
    // exactly as a long integer.
    return Made(ppOut, new CArgumentLongInteger(static_cast<int64_t>(uiValue)));
}

int32_t CArgumentFactoryImpl::CreateInt64(IArgument** ppOut, int64_t iValue)
{
    return Made(ppOut, new CArgumentLongInteger(iValue));
}

int32_t CArgumentFactoryImpl::CreateUInt64(IArgument** ppOut, uint64_t uiValue)
{
    // Beyond the signed range the bits are kept, so ToUInt64 gives the value back.
    return Made(ppOut, new CArgumentLongInteger(static_cast<int64_t>(uiValue)));
}

int32_t CArgumentFactoryImpl::CreateSingle(IArgument** ppOut, float fValue)
{
    return Made(ppOut, new CArgumentFloat(fValue));
}

int32_t CArgumentFactoryImpl::CreateDouble(IArgument** ppOut, double dValue)
{
    return Made(ppOut, new CArgumentDouble(dValue));
}

int32_t CArgumentFactoryImpl::CreateArray(IArgument** ppOut)
{
    return Made(ppOut, new CArgumentArray());
}

int32_t CArgumentFactoryImpl::CreateDictionary(IArgument** ppOut)
{
    return Made(ppOut, new CArgumentMap());
}

int32_t CArgumentFactoryImpl::CreateUndefined(IArgument** ppOut)
{
    return Made(ppOut, CArgument::Create(ARGUMENT_UNDEFINED));
}

int32_t CArgumentFactoryImpl::CreateFunction(IArgument** ppOut, IScripting* pScripting, tModuleFunction pfnFunction,
                                             void* pUserData)
{
    CScripting* pEngineScripting = CScriptingImpl::ScriptingOf(pScripting);
    // A scripting pointer the engine cannot map, or a missing callback, is refused before anything
    // is allocated.
    if (pEngineScripting == nullptr || pfnFunction == nullptr)
        return RESULT_NULL_POINTER;
    Strong<CFunction> pFunction =
        Strong<CFunction>::Adopt(new CNativeFunction(pEngineScripting, ScriptFunction("", "", pfnFunction), pUserData));
    return Made(ppOut, new CArgumentFunction(pFunction.Get()));
}

} // namespace Lumen3D::Interfaces
