// CNativeStateImpl: one call of a module function as the module sees it. It
// lives on the stack of the call adaptor for exactly that call, so its count
// never frees it; a module must not keep it past the call.
#pragma once

#include "AdapterSupport.h"

namespace Lumen3D
{
class CNativeState;
}

namespace Lumen3D::Interfaces
{

class CNativeStateImpl final : public INativeState
{
public:
    // Keeps the engine state pointer as given; nothing here checks it for null, and the defaulted
    // destructor never deletes it.
    explicit CNativeStateImpl(CNativeState* pState) : m_pState(pState) {}
    // Virtual so that deleting through the interface would run this destructor, though Release
    // below never deletes the object.
    virtual ~CNativeStateImpl() = default;
    // Copying is refused, so the one object on the adaptor's stack is the only view of the call
    // and of its count.
    CNativeStateImpl(const CNativeStateImpl&) = delete;
    CNativeStateImpl& operator=(const CNativeStateImpl&) = delete;

    int32_t GetInterface(const tUUID& Id, void** ppOut) override;
    // Returns the new count: the first AddRef on a fresh object gives 2.
    int32_t AddRef() override { return ++m_iAdapterRefs; }
    // Never goes below 1 and never deletes. After one AddRef gives 2, the first Release returns 1
    // and every later Release also returns 1, because the object dies with the adaptor's stack
    // frame.
    int32_t Release() override { return m_iAdapterRefs > 1 ? --m_iAdapterRefs : 1; }

    // Takes a printf-style format followed by its arguments.
    int32_t SetError(const char* szFormat, ...) override;
    int32_t GetArgument(int32_t iIndex, IArgument** ppOut) override;
    int32_t CheckBoolean(int32_t iIndex, bool* pbOut) override;
    int32_t CheckInt32(int32_t iIndex, int32_t* piOut) override;
    int32_t CheckUInt32(int32_t iIndex, uint32_t* puiOut) override;
    int32_t CheckInt64(int32_t iIndex, int64_t* piOut) override;
    int32_t CheckUInt64(int32_t iIndex, uint64_t* puiOut) override;
    int32_t CheckSingle(int32_t iIndex, float* pfOut) override;
    int32_t CheckDouble(int32_t iIndex, double* pdOut) override;
    const char* CheckString(int32_t iIndex, size_t* puiLength) override;
    int32_t CheckVector2D(int32_t iIndex, tVector2D* pOut) override;
    int32_t CheckVector3D(int32_t iIndex, tVector3D* pOut) override;
    int32_t CheckVector4D(int32_t iIndex, tVector4D* pOut) override;
    int32_t CheckMatrix4x4(int32_t iIndex, tMatrix4x4* pOut) override;
    int32_t CheckClass(IReflectedClass* pClass, int32_t iIndex, bool bAllowNull, IBaseObject** ppOut) override;
    int32_t CheckObject(int32_t iIndex, IBaseObject** ppOut) override;
    int32_t CheckFunction(int32_t iIndex, IFunction** ppOut) override;
    int32_t CheckStream(int32_t iIndex, IStream** ppOut) override;
    int32_t CheckThis(IBaseObject** ppOut, IReflectedClass* pClass) override;
    int32_t GetThis(IBaseObject** ppOut, IReflectedClass* pClass) override;
    int32_t Return(IArgument* pValue) override;
    int32_t ReturnNull() override;
    int32_t ReturnUndefined() override;
    int32_t ReturnBoolean(bool bValue) override;
    int32_t ReturnString(const char* pText, size_t uiLength) override;
    int32_t ReturnStringZ(const char* szText) override;
    int32_t ReturnInt32(int32_t iValue) override;
    int32_t ReturnUInt32(uint32_t uiValue) override;
    int32_t ReturnInt64(int64_t iValue) override;
    int32_t ReturnUInt64(uint64_t uiValue) override;
    int32_t ReturnSingle(float fValue) override;
    int32_t ReturnDouble(double dValue) override;
    int32_t ReturnVector2D(const tVector2D& vec) override;
    int32_t ReturnVector3D(const tVector3D& vec) override;
    int32_t ReturnVector4D(const tVector4D& vec) override;
    int32_t ReturnMatrix4x4(const tMatrix4x4& mat) override;
    int32_t ReturnObject(IBaseObject* pObject) override;
    int32_t ReturnStream(IStream* pStream) override;

private:
    template <typename T> int32_t CheckNumber(int32_t iIndex, T* pOut);
    /// RESULT_NO_VALUE once the call has its one result.
    bool HasResult() const;

    // The engine state of this one call, borrowed for the object's lifetime.
    CNativeState* m_pState;
    // Starts at 1, which is also the floor that Release keeps.
    int32_t m_iAdapterRefs = 1;
};

} // namespace Lumen3D::Interfaces
