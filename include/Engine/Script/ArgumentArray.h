// CArgumentArray: the ordered list of script values that carries the arguments
// and results of every native call, event and network event, and CReturnValue,
// the same list used to collect a native call's results. The first few
// elements live inside the array, so a short argument list costs no allocation
// beyond its values.
#pragma once

#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/Vector.h"
#include "Engine/Script/Argument.h"

namespace Lumen3D
{

class CArgumentArray : public CArgument
{
public:
    static constexpr uint32_t INLINE_CAPACITY = 4;

    /// An empty array with room reserved for uiCapacity elements.
    explicit CArgumentArray(size_t uiCapacity = 0);
    ~CArgumentArray() override;
    CArgumentArray(const CArgumentArray&) = delete;
    CArgumentArray& operator=(const CArgumentArray&) = delete;

    /// Reads a count byte and that many tagged values; values read before a failure stay.
    bool Read(Stream* pStream) override;
    /// False when the array has more elements than the count byte can say, or nests too deep.
    bool GetSize(size_t& uiSize) const override;
    /// The count byte, then each element's tag and payload; stops at the first that fails.
    bool Write(Stream* pStream) const override;
    /// A deep copy through each element's Clone.
    CArgument* Clone() const override;

    size_t GetCount() const { return m_uiCount; }
    /// The element at the index (borrowed), or null beyond the end.
    CArgument* Get(size_t uiIndex) const { return uiIndex < m_uiCount ? m_ppElements[uiIndex] : nullptr; }
    CArgument* const* begin() const { return m_ppElements; }
    CArgument* const* end() const { return m_ppElements + m_uiCount; }

    /// Makes room for at least uiCapacity elements.
    void Reserve(size_t uiCapacity);
    /// Appends a value, taking over the caller's reference; a null pointer appends a null value.
    void Append(CArgument* pValue);

    // The adding operations append a new value of the matching kind: an int32
    // makes an integer, an int64 a long integer, a float and a double their kinds.
    void AddNull();
    void AddUndefined();
    void AddBoolean(bool bValue);
    /// A zero-terminated text (null appends the empty string).
    void AddString(const char* szText);
    void AddString(const char* pData, size_t uiLength);
    void AddNumber(int32_t iValue);
    void AddNumber(int64_t iValue);
    void AddNumber(float fValue);
    void AddNumber(double dValue);
    void AddVector2D(const CVector2D& vec);
    void AddVector3D(const CVector3D& vec);
    void AddMatrix4x4(const CMatrix4x4& mat);
    void AddBytes(const void* pData, size_t uiLength);
    /// The object's own value (CreateArgument), or a null value for no object.
    void AddObject(CBaseObject* pObject);
    /// A copy made by the value's Clone; an undefined value when it cannot be copied.
    void Add(const CArgument* pValue);

    /// Hands every element, in order, to the destination after releasing its old ones.
    void Move(CArgumentArray& Destination);
    /// Releases every element.
    void Clear();

private:
    CArgument** m_ppElements;
    uint32_t m_uiCount = 0;
    uint32_t m_uiCapacity = INLINE_CAPACITY;
    CArgument* m_Inline[INLINE_CAPACITY];
};

/// The results of a native call; only the first one reaches a script.
class CReturnValue final : public CArgumentArray
{
public:
    CReturnValue() : CArgumentArray(1) {}
};

} // namespace Lumen3D
