// The list of script values: storage, the adding operations and its encoding
// (a count byte, then each element as its tag byte and payload).
#include "Engine/Script/ArgumentArray.h"

#include "ArgumentCodec.h"
#include "Engine/Core/Context.h"
#include "Engine/Objects/BaseObject.h"
#include "Engine/Script/ArgumentDecodeBudget.h"
#include "Engine/Script/ArgumentObject.h"
#include "Engine/Script/ArgumentString.h"
#include "Engine/Script/ArgumentValues.h"
#include "Engine/Streams/Stream.h"

#include <algorithm>
#include <cstring>

namespace Lumen3D
{

// The array starts on the inline buffer. Reserve moves it to the heap only when the asked capacity
// exceeds the current one.
CArgumentArray::CArgumentArray(size_t uiCapacity) : CArgument(ARGUMENT_ARRAY), m_ppElements(m_Inline)
{
    Reserve(uiCapacity);
}

CArgumentArray::~CArgumentArray()
{
    // Elements are released before the storage goes. The inline buffer is part of the object and
    // is never passed to delete[].
    Clear();
    if (m_ppElements != m_Inline)
        delete[] m_ppElements;
}

void CArgumentArray::Reserve(size_t uiCapacity)
{
    // Capacity only grows; asking for the same or less does nothing.
    if (uiCapacity <= m_uiCapacity)
        return;
    CArgument** ppElements = new CArgument*[uiCapacity];
    // Only pointers are copied, so ownership of the elements moves with them to the new block.
    std::copy(m_ppElements, m_ppElements + m_uiCount, ppElements);
    if (m_ppElements != m_Inline)
        delete[] m_ppElements;
    m_ppElements = ppElements;
    m_uiCapacity = static_cast<uint32_t>(uiCapacity);
}

void CArgumentArray::Append(CArgument* pValue)
{
    // A null becomes a nil value, so every slot holds a value and Clear can release each one
    // without a check.
    if (pValue == nullptr)
        pValue = CArgument::Create(ARGUMENT_NIL);
    if (m_uiCount == m_uiCapacity)
        Reserve(static_cast<size_t>(m_uiCapacity) * 2);
    m_ppElements[m_uiCount++] = pValue;
}

void CArgumentArray::AddNull()
{
    Append(CArgument::Create(ARGUMENT_NIL));
}

void CArgumentArray::AddUndefined()
{
    Append(CArgument::Create(ARGUMENT_UNDEFINED));
}

void CArgumentArray::AddBoolean(bool bValue)
{
    Append(new CArgumentBoolean(bValue));
}

void CArgumentArray::AddString(const char* szText)
{
    // A null string is passed on with length 0.
    AddString(szText, szText ? strlen(szText) : 0);
}

void CArgumentArray::AddString(const char* pData, size_t uiLength)
{
    Append(new CArgumentString(pData, uiLength));
}

void CArgumentArray::AddNumber(int32_t iValue)
{
    Append(new CArgumentInteger(iValue));
}

void CArgumentArray::AddNumber(int64_t iValue)
{
    Append(new CArgumentLongInteger(iValue));
}

void CArgumentArray::AddNumber(float fValue)
{
    Append(new CArgumentFloat(fValue));
}

void CArgumentArray::AddNumber(double dValue)
{
    Append(new CArgumentDouble(dValue));
}

void CArgumentArray::AddVector2D(const CVector2D& vec)
{
    Append(new CArgumentVector2D(vec));
}

void CArgumentArray::AddVector3D(const CVector3D& vec)
{
    Append(new CArgumentVector3D(vec));
}

void CArgumentArray::AddMatrix4x4(const CMatrix4x4& mat)
{
    Append(new CArgumentMatrix4x4(mat));
}

void CArgumentArray::AddBytes(const void* pData, size_t uiLength)
{
    Append(new CArgumentBytes(pData, uiLength));
}

void CArgumentArray::AddObject(CBaseObject* pObject)
{
    // A null object becomes a nil element through Append.
    Append(pObject ? pObject->CreateArgument() : nullptr);
}

void CArgumentArray::Add(const CArgument* pValue)
{
    // The array holds its own copy. When the value is null or its Clone gives null, undefined is
    // stored instead, so the count still rises by one.
    CArgument* pClone = pValue ? pValue->Clone() : nullptr;
    Append(pClone ? pClone : CArgument::Create(ARGUMENT_UNDEFINED));
}

void CArgumentArray::Move(CArgumentArray& Destination)
{
    if (&Destination == this)
        return;
    // The destination's own elements are released first, so it ends up holding only this array's
    // elements.
    Destination.Clear();
    // A heap block is handed over whole and this array falls back to its inline buffer. An inline
    // array has its pointers copied instead.
    if (m_ppElements != m_Inline)
    {
        // Hand over the whole heap block rather than copying it.
        if (Destination.m_ppElements != Destination.m_Inline)
            delete[] Destination.m_ppElements;
        Destination.m_ppElements = m_ppElements;
        Destination.m_uiCapacity = m_uiCapacity;
        Destination.m_uiCount = m_uiCount;
        m_ppElements = m_Inline;
        m_uiCapacity = INLINE_CAPACITY;
    }
    else
    {
        Destination.Reserve(m_uiCount);
        std::copy(m_ppElements, m_ppElements + m_uiCount, Destination.m_ppElements);
        Destination.m_uiCount = m_uiCount;
    }
    // The elements now belong to the destination, so the count is reset here without releasing
    // them.
    m_uiCount = 0;
}

void CArgumentArray::Clear()
{
    // Elements are detached before they are released, so a destructor that
    // reaches back into this array finds it consistent.
    while (m_uiCount > 0)
    {
        // Elements are released from the last one down, and the count is decremented before each
        // Release.
        CArgument* pValue = m_ppElements[--m_uiCount];
        pValue->Release();
    }
}

bool CArgumentArray::Read(Stream* pStream)
{
    CArgumentDepthGuard Depth;
    // Nesting that is too deep fails before any byte is read.
    if (!Depth.IsAllowed())
        return false;
    // Each element is charged its slot cost plus its tag's decoded cost before the value is made;
    // a refused charge fails the read.
    CArgumentDecodeBudget Budget(pStream);

    uint8_t ucCount;
    // A stream with no count byte at all reads as an empty array and counts as success.
    if (pStream->Read(&ucCount, 1) != 1)
    {
        Clear();
        return true;
    }
    Clear();
    // At most 255 slots are reserved, the range of the count byte.
    Reserve(ucCount);
    for (uint32_t i = 0; i < ucCount; ++i)
    {
        uint8_t ucType;
        if (pStream->Read(&ucType, 1) != 1)
            return false;
        // Refused before anything is made: more than the input can pay for.
        if (!Budget.Charge(ARGUMENT_ARRAY_SLOT_COST + GetDecodedValueCost(ucType)))
            return false;
        // The value gets this array's resolver, so nested net objects resolve the same way as the
        // array's own.
        CArgument* pValue = CreateArgumentForRead(ucType, GetResolver());
        if (pValue == nullptr)
        {
            if (Context* pContext = GetContext())
                pContext->LogWarn("CArgument::Create(%s) - Failed. (Argument %u of %u)",
                                  GetArgumentTypeEnumName(ucType), i + 1, static_cast<unsigned>(ucCount));
            return false;
        }
        if (!pValue->Read(pStream))
        {
            if (Context* pContext = GetContext())
                pContext->LogWarn("CArgument::Create(%s)->Read(pStream) - Failed. (Argument %u of %u)",
                                  GetArgumentTypeEnumName(ucType), i + 1, static_cast<unsigned>(ucCount));
            pValue->Release();
            return false;
        }
        // Elements appended before a later failure stay in the array until the next Clear or the
        // destructor.
        Append(pValue);
    }
    return true;
}

bool CArgumentArray::GetSize(size_t& uiSize) const
{
    CArgumentDepthGuard Depth;
    if (!Depth.IsAllowed() || m_uiCount > ARGUMENT_MAX_ARRAY_ELEMENTS)
        return false;
    // The size is one byte for the count, then one tag byte plus the payload for each element. For
    // example, [nil, nil] gives 1 + 1 + 1 = 3, since nil has no payload.
    size_t uiTotal = 1;
    for (const CArgument* pValue : *this)
    {
        size_t uiElement = 0;
        // An element without encoding counts only its tag, as Write emits only that.
        uiTotal += 1 + (pValue->GetSize(uiElement) ? uiElement : 0);
    }
    uiSize = uiTotal;
    return true;
}

bool CArgumentArray::Write(Stream* pStream) const
{
    CArgumentDepthGuard Depth;
    // Refused before anything is written, so no count ever disagrees with what follows.
    if (!Depth.IsAllowed() || m_uiCount > ARGUMENT_MAX_ARRAY_ELEMENTS)
        return false;
    uint8_t ucCount = static_cast<uint8_t>(m_uiCount);
    if (pStream->Write(&ucCount, 1) != 1)
        return false;
    for (const CArgument* pValue : *this)
    {
        uint8_t ucType = pValue->GetType();
        // Each element is written as its tag byte followed by its own payload; the first failed
        // write stops with false.
        if (pStream->Write(&ucType, 1) != 1 || !pValue->Write(pStream))
            return false;
    }
    return true;
}

CArgument* CArgumentArray::Clone() const
{
    // The clone is sized for the element count up front and keeps the same resolver. Elements that
    // cannot be cloned become undefined through Add.
    CArgumentArray* pClone = new CArgumentArray(m_uiCount);
    pClone->SetResolver(GetResolver());
    for (const CArgument* pValue : *this)
        pClone->Add(pValue);
    return pClone;
}

} // namespace Lumen3D
